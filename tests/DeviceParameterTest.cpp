// Pins the defaults that the two configuration records get from their
// default construction: the common fields (with the protocol that selects
// the driver) and the link fields of HSMS and of SECS-I.
#include "DeviceParameter.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

namespace {

// One row of a defaults table. The value is copied into an int when the table is built, so numeric
// members of different types share one loop, and the name serves only to label a failure.
struct Field {
    const char* name;
    int actual;
    int expected;
};

}  // namespace

TEST(DeviceParameter, SocketDefaults)
{
    SocketParameter p;
    const Field rows[] = {
        {"deviceId", p.deviceId, 0},  {"sourceId", p.sourceId, 1}, {"protocol", p.protocol, 1},
        {"isHost", p.isHost, 0},      {"hexDump", p.hexDump, 0},   {"t3", p.t3, 45000},
        {"linktestTime", p.linktestTime, 0}, {"mode", p.mode, 0},  {"port", p.port, 5000},
        {"t5", p.t5, 10000},          {"t6", p.t6, 5000},          {"t7", p.t7, 10000},
        {"t8", p.t8, 5000},           {"reserved", p.reserved, 0},
    };
    // EXPECT rather than ASSERT lets the loop go on, so one run reports every wrong default.
    for (const Field& row : rows)
        EXPECT_EQ(row.expected, row.actual) << row.name;
    EXPECT_STREQ("secs.xml", p.xmlFile);
    EXPECT_STREQ("", p.reservedText);

    // The zeroed buffer and the length one short keep the last byte zero, so even a truncated host
    // name stays terminated.
    char host[256] = {};
    // The expected address depends on the machine: its host name, or "localhost" when the call
    // fails or yields an empty name.
    std::string expectedHost = gethostname(host, sizeof host - 1) == 0 && host[0] != '\0' ? host : "localhost";
    EXPECT_EQ(expectedHost, std::string(p.ipAddress));
}

TEST(DeviceParameter, SerialDefaults)
{
    SerialParameter p;
    // Among the common fields checked, only protocol differs from the socket defaults: 0 here, 1
    // there.
    const Field rows[] = {
        {"deviceId", p.deviceId, 0},      {"sourceId", p.sourceId, 1},    {"protocol", p.protocol, 0},
        {"isHost", p.isHost, 0},          {"hexDump", p.hexDump, 0},      {"t3", p.t3, 45000},
        {"linktestTime", p.linktestTime, 0}, {"baudRate", p.baudRate, 9600},
        {"dataBits", p.dataBits, 0},      {"stopBits", p.stopBits, 0},    {"t1", p.t1, 15},
        {"retryLimit", p.retryLimit, 3},  {"t2", p.t2, 10000},            {"t4", p.t4, 45000},
        {"interCharacterTimeout", p.interCharacterTimeout, 500},
    };
    for (const Field& row : rows)
        EXPECT_EQ(row.expected, row.actual) << row.name;
    EXPECT_STREQ("secs.xml", p.xmlFile);
    // Here port is text, unlike the socket record's number, so it is compared outside the int
    // table.
    EXPECT_STREQ("", p.port);
    EXPECT_STREQ("none", p.parity);
}
