// Pins the driver base: what initialize takes from the configuration record
// (ids, role, device, the hex-dump switch), the enable flag, the base bodies
// that are not implemented (their log text and failure values), and the debug
// dump of the base fields, one log record per field.
#include "ZS2Driver.h"

#include <gtest/gtest.h>

#include <ace/Log_Priority.h>

#include <string>
#include <vector>

#include "DeviceParameter.h"
#include "LogCapture.h"

namespace {

// The smallest concrete driver: every slot with a base body forwards to it;
// enable and disable only move the flag. Exposes the protected state.
class TestDriver : public ZS2Driver {
public:
    void dump() const override { ZS2Driver::dump(); }
    int initialize(DeviceParameter* parameter, ZS2Device* device) override
    {
        // Forwarding keeps the base behaviour under test while making the class concrete.
        return ZS2Driver::initialize(parameter, device);
    }
    int open() override { return ZS2Driver::open(); }
    int recv(char* buffer, int size) override { return ZS2Driver::recv(buffer, size); }
    int send(ZS2TransactionInfo* transaction) override { return ZS2Driver::send(transaction); }
    int close() override { return ZS2Driver::close(); }
    int recv_thread(void*) override { return 0; }
    bool canSend() const override { return ZS2Driver::canSend(); }
    ZS2OStream* makeLinktestMessage() override { return ZS2Driver::makeLinktestMessage(); }
    int enable() override
    {
        // The base class stores the inverted flag, so enabling means clearing it.
        setDisabled(false);
        return 0;
    }
    int disable() override
    {
        setDisabled(true);
        return 0;
    }
    int disconnect_endpoint() override { return 0; }

    // These accessors let the tests read what initialize stored without going through dump.
    bool hexDumping() const { return m_hexDump; }
    int sourceIdValue() const { return m_sourceId; }
    ZS2Device* device() const { return m_device; }
    using ZS2Driver::recvbuf;
    using ZS2Driver::sendbuf;
};

// Any distinct address stands for the device; the driver only stores it.
ZS2Device* fakeDevice()
{
    // Being static, the variable has one address for the whole run, so separate calls return equal
    // pointers that can be compared.
    static int place;
    return reinterpret_cast<ZS2Device*>(&place);
}

}  // namespace

// Pins the state before initialize: a driver is enabled from the start, takes the equipment role
// and has no buffers.
TEST(ZS2Driver, FreshDriverIsClosedEnabledAndEquipment)
{
    TestDriver driver;
    EXPECT_FALSE(driver.isOpened());
    EXPECT_TRUE(driver.isEnable());
    EXPECT_FALSE(driver.isHost());
    EXPECT_TRUE(driver.isEquipment());
    EXPECT_FALSE(driver.hexDumping());
    EXPECT_EQ(0, driver.deviceId());
    EXPECT_EQ(nullptr, driver.sendbuf());
    EXPECT_EQ(nullptr, driver.recvbuf());
}

TEST(ZS2Driver, InitializeTakesIdsDeviceAndRole)
{
    struct Row {
        int isHost;
        bool host;
    };
    // The role is an integer in the record, and anything but zero means host. The rows with 2 and
    // -1 would fail if the code compared with 1 or tested for a positive number.
    for (Row row : {Row{0, false}, Row{1, true}, Row{2, true}, Row{-1, true}}) {
        SocketParameter parameter;
        // The two ids differ, so a mix-up between them would be noticed.
        parameter.deviceId = 0x7ABC;
        parameter.sourceId = 0x1234;
        parameter.isHost = row.isHost;
        // A new driver for each row keeps the role of one row from carrying over into the next.
        TestDriver driver;
        EXPECT_EQ(0, driver.initialize(&parameter, fakeDevice()));
        EXPECT_EQ(0x7ABC, driver.deviceId());
        EXPECT_EQ(0x1234, driver.sourceIdValue());
        EXPECT_EQ(fakeDevice(), driver.device());
        EXPECT_EQ(row.host, driver.isHost()) << "isHost " << row.isHost;
        EXPECT_EQ(!row.host, driver.isEquipment()) << "isHost " << row.isHost;
    }
}

TEST(ZS2Driver, HexDumpSwitchOnlyTurnsTheDumpOn)
{
    SerialParameter off;
    TestDriver driver;
    driver.initialize(&off, fakeDevice());
    EXPECT_FALSE(driver.hexDumping());
    // Turned on by hand, so that the next initialize meets a flag it could wrongly clear.
    driver.hexDump(true);
    driver.initialize(&off, fakeDevice());
    EXPECT_TRUE(driver.hexDumping()) << "a zero switch leaves the flag as it was";

    SerialParameter on;
    // Any nonzero switch counts as on, not just 1.
    on.hexDump = 5;
    TestDriver other;
    other.initialize(&on, fakeDevice());
    EXPECT_TRUE(other.hexDumping());
    // Turning the dump off again takes this explicit call; a record with a zero switch does not do
    // it.
    other.hexDump(false);
    EXPECT_FALSE(other.hexDumping());
}

// isEnable reports the opposite of the flag that setDisabled writes, so each call below must flip
// its answer.
TEST(ZS2Driver, DisableClearsIsEnableAndEnableRestoresIt)
{
    TestDriver driver;
    EXPECT_TRUE(driver.isEnable());
    driver.disable();
    EXPECT_FALSE(driver.isEnable());
    driver.enable();
    EXPECT_TRUE(driver.isEnable());
}

TEST(ZS2Driver, UnimplementedBodiesReportAndFail)
{
    TestDriver driver;
    char buffer[16];
    // Pairs a method name with a call that returns true when the method gave its own failure
    // value: -1, false or null. The lambdas capture nothing, which lets them convert to plain
    // function pointers.
    struct Row {
        const char* name;
        bool (*call)(TestDriver&, char*);
    };
    const Row rows[] = {
        {"recv", [](TestDriver& d, char* b) { return d.recv(b, 16) == -1; }},
        {"send", [](TestDriver& d, char*) { return d.send(nullptr) == -1; }},
        {"canSend", [](TestDriver& d, char*) { return !d.canSend(); }},
        {"makeLinktestMessage", [](TestDriver& d, char*) { return d.makeLinktestMessage() == nullptr; }},
    };
    for (const Row& row : rows) {
        // A new capture for each row, so the comparison sees the text of this one call.
        LogCapture log;
        EXPECT_TRUE(row.call(driver, buffer)) << row.name;
        // The name in the row is also part of the expected text: "recv" gives "ZS2Driver::recv:
        // sorry, not yet implement !" and a newline. The log must hold that and nothing else.
        EXPECT_EQ("ZS2Driver::" + std::string(row.name) + ": sorry, not yet implement !\n", log.errors());
    }

    // open and close differ from the four above: their base bodies succeed and log nothing.
    LogCapture log;
    EXPECT_EQ(0, driver.open());
    EXPECT_EQ(0, driver.close());
    EXPECT_EQ("", log.errors());
}

TEST(ZS2Driver, DumpLogsTheBaseFields)
{
    // Without buffers, null pointers have to print as 0x0 and both sizes as 0.
    TestDriver bare;
    TestDriver withBuffers;
    withBuffers.sendbuf(reinterpret_cast<char*>(0x1000), 512);   // never dereferenced
    withBuffers.recvbuf(reinterpret_cast<char*>(0x2abc), 32000);
    struct Row {
        const TestDriver* driver;
        // One expected record for each entry, in the order logged, with the closing line last.
        std::vector<std::string> fields;
    };
    const Row rows[] = {
        {&bare, {"\nm_open = 0", "\nm_sendbuf = 0x0", "\nm_sendbufSize = 0", "\nm_recvbuf = 0x0",
                 "\nm_recvbufSize = 0", "====\n"}},
        {&withBuffers, {"\nm_open = 0", "\nm_sendbuf = 0x1000", "\nm_sendbufSize = 512",
                        "\nm_recvbuf = 0x2abc", "\nm_recvbufSize = 32000", "====\n"}},
    };
    for (const Row& row : rows) {
        LogCapture log;
        row.driver->dump();
        std::vector<LoggedRecord> records = log.records();
        // Six fields and a heading make seven records. Stopping here on a mismatch keeps the
        // indexing below within bounds.
        ASSERT_EQ(row.fields.size() + 1, records.size());
        for (const LoggedRecord& r : records)
            EXPECT_EQ(static_cast<unsigned long>(LM_DEBUG), r.priority);
        // A result of 0 means that the text begins with this heading. Only its start and its end
        // are pinned, not what stands between the parentheses.
        EXPECT_EQ(0u, records[0].text.find("\n====\n(")) << records[0].text;
        EXPECT_EQ(")\n", records[0].text.substr(records[0].text.size() - 2));
        // Record 0 is the heading, so field i is found in record i + 1.
        for (size_t i = 0; i < row.fields.size(); ++i)
            EXPECT_EQ(row.fields[i], records[i + 1].text) << i;
    }
}
