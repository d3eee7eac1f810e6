// The trace of a device (ZS2Device::setTrace) over real TCP on 127.0.0.1
// against a raw HSMS equipment: the lines of a session with a reply, a T3
// time-out, a linktest and a link lost under a primary, as they are in the
// file once close() has returned; every frame of requests from several
// threads at once, none lost; a SECS-I session over a null modem, message by
// message; and the refusals of setTrace.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Hsms.h"
#include "LogCapture.h"
#include "RawHsmsPeer.h"
#include "RuntimeHelpers.h"
#include "SecsI.h"
#include "ZS2Build.h"
#include "ZS2MessageInfo.h"
#include "ZS2Session.h"

namespace {

// A file name in the test's temporary directory, removed with the object.
class TraceFile {
public:
    explicit TraceFile(const std::string& side = "device")
        : m_path(testing::TempDir() + "trace." + side + "." + std::to_string(getpid()) + ".txt")
    {
        std::remove(m_path.c_str());
    }
    ~TraceFile() { std::remove(m_path.c_str()); }
    const std::string& path() const { return m_path; }
    std::vector<std::string> lines() const { return linesOf(m_path); }
    static std::vector<std::string> linesOf(const std::string& path)
    {
        std::ifstream in(path);
        std::vector<std::string> all;
        for (std::string line; std::getline(in, line);)
            all.push_back(line);
        return all;
    }

private:
    std::string m_path;
};

unsigned systemOf(const Frame& f)
{
    return (unsigned(f[6]) << 24) | (unsigned(f[7]) << 16) | (unsigned(f[8]) << 8) | f[9];
}

std::string hex8(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Reads the next frame of the host: false when none came.
bool next(RawHsmsPeer& peer, Frame& frame)
{
    return peer.readFrame(frame, 5000) && frame.size() >= 10;
}

// A line of the trace: the timestamp, then `rest`, in which "RTT" stands
// for a round-trip time.
::testing::AssertionResult matches(const std::string& line, const std::string& rest)
{
    std::string pattern = "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z ";
    for (char c : rest)
        pattern += std::string(std::strchr("\\^$.|?*+()[]{}", c) && c ? "\\" : "") + c;
    pattern = std::regex_replace(pattern, std::regex("RTT"), "rtt \\d+\\.\\d{3} ms");
    if (std::regex_match(line, std::regex(pattern)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << line << "\" is not \"<time> " << rest << "\"";
}

}  // namespace

TEST(SessionTrace, RecordsEveryMessageAndOutcomeOfTheSession)
{
    TraceFile file;
    RawHsmsPeer peer;
    const int port = peer.listen();
    ASSERT_NE(0, port);
    SocketParameter settings = hsmsParameter(true, 0, port);
    settings.t3 = 1000;
    ZS2Device host;
    ASSERT_EQ(0, host.setTrace(file.path().c_str()));
    ASSERT_EQ(0, host.initialize(&settings));
    ASSERT_TRUE(peer.accept(5000));

    Frame select, s1f1, s2f17, linktest, s1f3;
    ASSERT_TRUE(next(peer, select));
    ASSERT_EQ(1, select[5]);
    ASSERT_TRUE(peer.sendFrame({0xFF, 0xFF, 0, 0, 0, 0x02, select[6], select[7], select[8], select[9]}));
    ASSERT_TRUE(eventually([&] { return socketOf(host)->getStatus() == ZS2Socket::SELECTED; }));

    // S1F1 answered by S1F2.
    ASSERT_LE(0, host.send(makeS1F1().get()));
    ASSERT_TRUE(next(peer, s1f1));
    const Frame body{0x01, 0x02, 0x41, 0x06, 'T', 'O', 'O', 'L', '-', '1', 0x41, 0x05, '1', '.', '0', '.', '3'};
    ASSERT_TRUE(peer.sendFrame(header(1, 1, 2, false, systemOf(s1f1)) + body));
    ZS2MessageInfo info;
    ASSERT_EQ(0, receiveSoon(host, info));
    EXPECT_EQ(0, info.getResult());
    delete info.getMessageAndClear();

    // S2F17 left unanswered: its T3 ends it.
    MessagePtr dateRequest(ZS2Message::factory(0x0211));
    ASSERT_LE(0, host.send(dateRequest.get()));
    ASSERT_TRUE(next(peer, s2f17));
    ASSERT_EQ(0, receiveSoon(host, info));
    EXPECT_EQ(ZS2MessageInfo::TIMEOUT, info.getResult());

    // A linktest, answered.
    socketOf(host)->sendLinktestReq();
    ASSERT_TRUE(next(peer, linktest));
    ASSERT_EQ(5, linktest[5]);
    ASSERT_TRUE(peer.sendFrame({0xFF, 0xFF, 0, 0, 0, 0x06, linktest[6], linktest[7], linktest[8], linktest[9]}));
    ASSERT_TRUE(eventually([&] { return openOfType(host, TT_CONTROL) == 0; }));

    // The equipment goes while S1F3 awaits its reply.
    MessagePtr statusRequest(ZS2Message::factory(0x0103));
    ASSERT_LE(0, host.send(statusRequest.get()));
    ASSERT_TRUE(next(peer, s1f3));
    peer.close();
    // The link's end stops a receive that waits; the record follows.
    ASSERT_TRUE(eventually([&] { return host.sense(info) == 0; }));
    EXPECT_EQ(ZS2MessageInfo::LINK_LOST, info.getResult());
    host.close(-1);

    const std::vector<std::string> expected = {
        "link connected",
        "H->E system " + hex8(systemOf(select)) + " Select.req",
        "E->H system " + hex8(systemOf(select)) + " RTT Select.rsp status 0",
        "link selected",
        "H->E system " + hex8(systemOf(s1f1)) + " S1F1 W.",
        "E->H system " + hex8(systemOf(s1f1)) + " RTT S1F2",
        "<L[2]",
        "  <A \"TOOL-1\"> /* MDLN */",
        "  <A \"1.0.3\"> /* SOFTREV */",
        ">",
        ".",
        "H->E system " + hex8(systemOf(s2f17)) + " S2F17 W.",
        "T3 time-out system " + hex8(systemOf(s2f17)) + " S2F17",
        "H->E system " + hex8(systemOf(linktest)) + " Linktest.req",
        "E->H system " + hex8(systemOf(linktest)) + " RTT Linktest.rsp",
        "H->E system " + hex8(systemOf(s1f3)) + " S1F3 W.",
        "link not connected",
        "link lost system " + hex8(systemOf(s1f3)) + " S1F3",
    };
    const std::vector<std::string> lines = file.lines();
    ASSERT_EQ(expected.size(), lines.size()) << ::testing::PrintToString(lines);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (expected[i][0] == '<' || expected[i][0] == ' ' || expected[i] == ">" || expected[i] == ".")
            EXPECT_EQ(expected[i], lines[i]);
        else
            EXPECT_TRUE(matches(lines[i], expected[i]));
    }
}

// The session's threads hand frames over while the writer takes them, from
// the sender thread and the reading thread of each side at once; close()
// returns with all of them in the file.
TEST(SessionTrace, EveryFrameOfConcurrentRequestsIsInTheFileAtClose)
{
    const int kThreads = 4;
    const int kEach = 50;
    TraceFile hostFile("host");
    TraceFile equipmentFile("equipment");
    ZS2Device equipment;
    ASSERT_EQ(0, equipment.setTrace(equipmentFile.path().c_str()));
    SocketParameter e = hsmsParameter(false, 2, 0);
    ASSERT_EQ(0, equipment.initialize(&e));
    Responder responder(equipment);
    ZS2Session host;
    ASSERT_EQ(0, host.setTrace(hostFile.path().c_str()));
    SocketParameter h = hsmsParameter(true, 0, socketOf(equipment)->localPort(5000));
    ASSERT_EQ(0, host.initialize(&h));
    ASSERT_TRUE(host.waitSelected(std::chrono::seconds(5)));

    std::vector<std::thread> requesters;
    std::atomic<int> replies{0};
    for (int t = 0; t < kThreads; ++t)
        requesters.emplace_back([&] {
            MessagePtr s1f1 = makeS1F1();
            for (int i = 0; i < kEach; ++i)
                replies += host.request(*s1f1) ? 1 : 0;
        });
    for (std::thread& requester : requesters)
        requester.join();
    ASSERT_EQ(kThreads * kEach, replies.load());
    host.close(-1);
    equipment.close(-1);

    const std::string system = " system 0x0001[0-9A-F]{4} ";
    const std::string rtt = "rtt \\d+\\.\\d{3} ms ";
    for (const std::string& path : {hostFile.path(), equipmentFile.path()}) {
        SCOPED_TRACE(path);
        std::ifstream in(path);
        int primaries = 0;
        int answers = 0;
        for (std::string line; std::getline(in, line);) {
            primaries += std::regex_match(line, std::regex(".{24} H->E" + system + "S1F1 W\\.")) ? 1 : 0;
            answers += std::regex_match(line, std::regex(".{24} E->H" + system + rtt + "S1F2")) ? 1 : 0;
        }
        EXPECT_EQ(kThreads * kEach, primaries);
        EXPECT_EQ(kThreads * kEach, answers);
    }
}

// Over SECS-I the trace holds whole messages, not blocks: a message of
// three blocks is one record, and a reply carries its round-trip time, on
// both ends of a null modem.
TEST(SessionTrace, RecordsSecsIMessagesWholeOnBothEnds)
{
    TraceFile hostFile("host");
    TraceFile equipmentFile("equipment");
    secs_tools::NullModem modem;
    ZS2Session equipment, host;
    equipment.handle(6, 11, [](const ZS2Message& m) { return ZS2Build::reply(m, ZS2Build::B(0)); });
    ASSERT_EQ(0, equipment.setTrace(equipmentFile.path().c_str()));
    ASSERT_EQ(0, host.setTrace(hostFile.path().c_str()));
    SerialParameter e = serialParameter(false, modem.endA());
    SerialParameter h = serialParameter(true, modem.endB());
    ASSERT_EQ(0, equipment.initialize(&e));
    ASSERT_EQ(0, host.initialize(&h));
    // A value of 600 characters: three blocks of at most 244 bytes.
    using namespace ZS2Build;
    MessagePtr report =
        message(0x060B, L(U4(1), U4(4001), L(L(U4(100), L(A(std::string(600, 'x')))))));
    const ZS2Answer answer = host.request(*report);
    ASSERT_EQ(ZS2Answer::REPLY, answer.outcome) << answer.reason;
    host.close(-1);
    equipment.close(-1);

    for (const std::string& path : {hostFile.path(), equipmentFile.path()}) {
        SCOPED_TRACE(path);
        std::vector<std::string> heads;
        for (const std::string& line : TraceFile::linesOf(path))
            if (line.find(" system ") != std::string::npos)
                heads.push_back(line);
        ASSERT_EQ(2u, heads.size()) << ::testing::PrintToString(heads);
        EXPECT_TRUE(matches(heads[0], "H->E system 0x00010001 S6F11 W"));
        EXPECT_TRUE(matches(heads[1], "E->H system 0x00010001 RTT S6F12"));
    }
}

TEST(SessionTrace, SetTraceRefusesAnUnwritableFileAndARunningDevice)
{
    LogCapture log;
    ZS2Device device;
    EXPECT_EQ(-1, device.setTrace("/nonexistent/dir/trace.txt"));
    EXPECT_NE(std::string::npos, log.errors().find("The trace file /nonexistent/dir/trace.txt cannot be opened: "))
        << log.errors();
    EXPECT_EQ(nullptr, device.trace());

    TraceFile file;
    SocketParameter settings = hsmsParameter(false, 2, 0);
    ASSERT_EQ(0, device.setTrace(file.path().c_str()));
    ASSERT_EQ(0, device.initialize(&settings));
    EXPECT_EQ(-1, device.setTrace(nullptr));
    EXPECT_NE(std::string::npos, log.errors().find("The trace is chosen before the device is initialized.\n"));
    EXPECT_NE(nullptr, device.trace());
}
