// Runs the installed session program secs-demo for real: the session of both
// roles in one process over HSMS and over SECS-I with its options, bad usage
// (exit 2, one line and a pointer to --help), --help, a refused --connect,
// the HSMS equipment alone (--listen) in a child process that a host device
// of this test process selects, talks to and ends by Separate.req or by
// SIGTERM, and the two SECS-I roles in two processes on a null modem.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Hsms.h"
#include "Messages.h"
#include "NullModem.h"
#include "RawHsmsPeer.h"
#include "RuntimeHelpers.h"

namespace {

const std::string kProgram = std::string(SECS_BINARY_DIR) + "/tools/secs-demo";
const int kRunLimitMs = 20000;   // a session of a few seconds at most; this much means it hangs

// secs-demo as a child process (ChildProcess.h).
class DemoProcess : public ChildProcess {
public:
    explicit DemoProcess(const std::vector<std::string>& arguments) : ChildProcess(kProgram, arguments) {}
};

ToolRun run(const std::vector<std::string>& arguments)
{
    return runProgram(kProgram, arguments, kRunLimitMs);
}

// Sends a primary and takes what comes back within the receive limit: the
// reply, or null when the send failed or nothing came.
MessagePtr replyTo(ZS2Device& device, ZS2Message* primary)
{
    if (device.send(primary) <= 0)
        return nullptr;
    ZS2MessageInfo info;
    receiveSoon(device, info);
    return taken(info);
}

}  // namespace

TEST(SecsDemoTool, SessionsRunEveryExchangeAndExitZero)
{
    struct Row {
        std::vector<std::string> arguments;
        std::vector<std::string> lines;   // in this order in the output
        const char* inErrors;             // logged on standard error, or null
        const char* notInErrors;          // never logged there, or null
        std::vector<std::string> absent;  // never in the output
    };
    const Row rows[] = {
        {{},
         {"listening on 127.0.0.1:", "connecting to 127.0.0.1:", "selected, device id 1, T3 1000 ms",
          "H->E MESSAGE {0x10002 WAIT} S1F13  { }\n",
          "E->H MESSAGE {0x10002} S1F14  { :COMMACK: 0x00 { :MDLN: \"TOOL-1\" :SOFTREV: \"1.0.3\"} }\n",
          "     S1F13 answered by S1F14: COMMACK 0, communication established\n",
          "S1F1\n", "S1F2  { :MDLN: \"TOOL-1\" :SOFTREV: \"1.0.3\"}\n", "     S1F1 answered by S1F2",
          "H->E MESSAGE {0x10004 WAIT} S2F41  { :RCMD: \"START\" { { :CPNAME: \"LOTID\" :CPVAL: \"LOT-0001\"}  "
          "{ :CPNAME: \"RECIPE\" :CPVAL: \"ETCH-5\"} } }\n",
          "E->H MESSAGE {0x10004} S2F42  { :HCACK: 0x00 { } }\n", "     S2F41 answered by S2F42: HCACK 0",
          "E->H MESSAGE {0x10005 WAIT} S6F11  { :DATAID: 1 :CEID: 4001 { { :RPTID: 100 { :V: \"LOT-0001\" "
          ":V: 500 :V: true} } } }\n",
          "H->E MESSAGE {0x10005} S6F12  :ACKC6: 0x00\n", "     S6F11 answered by S6F12: ACKC6 0",
          "H->E Linktest.req\n", "WAIT} S2F17\n", "     S2F17 left unanswered",
          "     S2F17: no reply within T3 (1000 ms), result -3\n", "     Linktest.req answered by Linktest.rsp\n",
          "H->E Separate.req\n", "     separated: the equipment closed the connection\n", "session complete\n"},
         nullptr, "start session.", {}},
        {{"--t3", "200", "--device-id", "5"},
         {"selected, device id 5, T3 200 ms", "S2F17: no reply within T3 (200 ms), result -3", "session complete"},
         nullptr, nullptr, {}},
        {{"--hex", "--t3", "200"}, {"session complete"}, "HEXDUMP", nullptr, {}},
        {{"--verbose", "--t3", "200"}, {"session complete"}, "start session.", nullptr, {}},
        {{"--xml", std::string(SECS_SOURCE_DIR) + "/examples/secs.xml", "--t3", "200"}, {"session complete"},
         nullptr, nullptr, {}},
        // SECS-I over the demo's own null modem: no select, linktest or
        // Separate.req, and so no control transaction taking an id.
        {{"--protocol", "secs1"},
         {"line /dev/pts/", " <-> /dev/pts/", ", 9600 bit/s, device id 1, T3 1000 ms\n",
          "H->E MESSAGE {0x10001 WAIT} S1F13  { }\n",
          "E->H MESSAGE {0x10001} S1F14  { :COMMACK: 0x00 { :MDLN: \"TOOL-1\" :SOFTREV: \"1.0.3\"} }\n",
          "     S1F13 answered by S1F14: COMMACK 0, communication established\n",
          "H->E MESSAGE {0x10002 WAIT} S1F1\n", "E->H MESSAGE {0x10002} S1F2  { :MDLN: \"TOOL-1\"",
          "     S1F1 answered by S1F2", "H->E MESSAGE {0x10003 WAIT} S2F41  { :RCMD: \"START\"",
          "E->H MESSAGE {0x10003} S2F42  { :HCACK: 0x00 { } }\n", "     S2F41 answered by S2F42: HCACK 0",
          "E->H MESSAGE {0x10004 WAIT} S6F11  { :DATAID: 1 :CEID: 4001", "H->E MESSAGE {0x10004} S6F12  :ACKC6: 0x00\n",
          "     S6F11 answered by S6F12: ACKC6 0", "H->E MESSAGE {0x10005 WAIT} S2F17\n",
          "     S2F17 left unanswered", "     S2F17: no reply within T3 (1000 ms), result -3\n", "session complete\n"},
         nullptr, "start.", {"selected", "listening", "Linktest", "Separate"}},
        // The null modem paced at a real line's rate.
        {{"--baud", "38400", "--device-id", "5", "--hex"},
         {", 38400 bit/s, device id 5, T3 1000 ms\n", "S2F17: no reply within T3", "session complete\n"},
         "HEXDUMP", nullptr, {}},
    };
    for (const Row& row : rows) {
        std::string name;
        for (const std::string& a : row.arguments)
            name += a + " ";
        SCOPED_TRACE("secs-demo " + name);
        ToolRun demo = run(row.arguments);
        EXPECT_EQ(0, demo.status) << demo.err;
        EXPECT_EQ("", firstMissing(demo.out, row.lines)) << demo.out;
        EXPECT_EQ(std::string::npos, demo.err.find("secs-demo:")) << demo.err;
        if (row.inErrors) {
            EXPECT_NE(std::string::npos, demo.err.find(row.inErrors));
        }
        if (row.notInErrors) {
            EXPECT_EQ(std::string::npos, demo.err.find(row.notInErrors)) << demo.err;
        }
        for (const std::string& text : row.absent) {
            EXPECT_EQ(std::string::npos, demo.out.find(text)) << text;
        }
    }
}

TEST(SecsDemoTool, BadUsageExitsTwo)
{
    const std::vector<std::string> rows[] = {
        {"--bogus"},
        {"extra"},
        {"--listen"},
        {"--listen", "70000"},
        {"--connect", "127.0.0.1"},
        {"--connect", ":5000"},
        {"--connect", "127.0.0.1:0"},
        {"--listen", "0", "--connect", "127.0.0.1:5000"},
        {"--device-id", "32768"},
        {"--t3", "0"},
        {"--t3", "1s"},
        {"--xml", "/nonexistent/secs.xml"},
        {"--baud", "14400"},
        {"--port", "/dev/ttyS0"},
        {"--role", "host"},
        {"--port", "/dev/ttyS0", "--role", "host", "--listen", "5000"},
        {"--protocol", "hsms", "--port", "/dev/ttyS0", "--role", "host"},
        {"--protocol", "secs1", "--connect", "127.0.0.1:5000"},
        {"--port", "/dev/ttyS0", "--role", "operator"},
        {"--protocol", "secs2"},
        {"--port", "/dev/ttyUSB-long0", "--role", "host"},   // 16 characters
    };
    for (const std::vector<std::string>& arguments : rows) {
        SCOPED_TRACE(arguments.front());
        ToolRun demo = run(arguments);
        EXPECT_EQ(2, demo.status);
        // What is wrong on one line, then where the usage is; not the whole usage.
        const size_t end = demo.err.find('\n');
        ASSERT_NE(std::string::npos, end) << demo.err;
        EXPECT_EQ(0u, demo.err.find("secs-demo: ")) << demo.err;
        EXPECT_EQ("try 'secs-demo --help' for the usage\n", demo.err.substr(end + 1));
        EXPECT_EQ("", demo.out);
    }
}

TEST(SecsDemoTool, HelpPrintsTheWholeUsageAndExitsZero)
{
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        ToolRun demo = run({option});
        EXPECT_EQ(0, demo.status);
        EXPECT_EQ("", demo.err);
        EXPECT_EQ("", firstMissing(demo.out, {"usage: secs-demo [--protocol hsms]", "  --connect HOST:PORT",
                                              "  --xml FILE"}))
            << demo.out;
    }
}

// The host alone against an address where nothing listens: the final error
// names the address and the refusal, not only the missing session.
TEST(SecsDemoTool, ConnectWhereNothingListensSaysTheConnectionWasRefused)
{
    RawHsmsPeer peer;
    const int port = peer.bind();   // bound, not listening: connections are refused
    ASSERT_NE(0, port);
    const std::string address = "127.0.0.1:" + std::to_string(port);
    ToolRun demo = run({"--connect", address});
    EXPECT_EQ(1, demo.status);
    EXPECT_EQ("secs-demo: no HSMS session selected within 10000 ms: connecting to " + address +
                  ": connection refused\n",
              demo.err);
    EXPECT_EQ("connecting to " + address + "\n", demo.out);
}

// The equipment in a child process; the host a device of this process.
TEST(SecsDemoTool, EquipmentInAnotherProcessAnswersUntilSeparatedOrTerminated)
{
    struct Row {
        const char* name;
        bool separate;            // Separate.req from the host; otherwise SIGTERM
        const char* lastLine;
    };
    const Row rows[] = {{"Separate.req", true, "separated by the host\n"}, {"SIGTERM", false, "interrupted\n"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DemoProcess equipment({"--listen", "127.0.0.1:0"});
        ASSERT_TRUE(equipment.started());
        const std::string first = equipment.readLine(kRunLimitMs);
        int port = 0;
        ASSERT_EQ(1, std::sscanf(first.c_str(), "listening on 127.0.0.1:%d", &port)) << first;

        ZS2Device host;
        SocketParameter settings = hsmsParameter(true, 0, port);
        ASSERT_EQ(0, host.initialize(&settings));
        ASSERT_TRUE(eventually([&] { return socketOf(host)->getStatus() == ZS2Socket::SELECTED; }));

        MessagePtr establish(ZS2Message::factory(0x010D));
        establish->add(new ZS2ListItem);
        MessagePtr s1f14 = replyTo(host, establish.get());
        ASSERT_TRUE(s1f14);
        EXPECT_EQ(0x010Eu, s1f14->sf());
        ZS2Atom* commack = s1f14->getAtom("COMMACK");
        ASSERT_TRUE(commack && commack->count() == 1);
        EXPECT_EQ(0, commack->bytes()[0]);

        MessagePtr s1f2 = replyTo(host, makeS1F1().get());
        ASSERT_TRUE(s1f2);
        EXPECT_EQ(0x0102u, s1f2->sf());
        ZS2Atom* model = s1f2->getAtom("MDLN");
        ASSERT_TRUE(model && model->text());
        EXPECT_EQ("TOOL-1", *model->text());

        if (row.separate)
            socketOf(host)->sendSeparateReq();
        else
            equipment.signal(SIGTERM);
        const std::string rest = equipment.readRest(kRunLimitMs);
        EXPECT_EQ(0, equipment.exitStatus()) << equipment.errors();
        EXPECT_EQ("", firstMissing(rest, {"selected\n", "S1F13  { }\n", "S1F14  { :COMMACK: 0x00 {", "S1F1\n",
                                          "S1F2  { :MDLN: \"TOOL-1\"", row.lastLine}))
            << rest;
    }
}

// The two SECS-I roles in two processes on the ends of a null modem of this
// test: the host runs its half and exits; the equipment serves until SIGTERM
// stops it, or until its end of the line is hung up, which is a failure.
TEST(SecsDemoTool, SecsIRolesInTwoProcessesOverANullModem)
{
    struct Row {
        const char* name;
        bool hangUp;              // hang up the equipment's end; otherwise SIGTERM
        int status;
        const char* lastLine;
    };
    const Row rows[] = {{"SIGTERM", false, 0, "interrupted\n"}, {"hang-up", true, 1, "port lost\n"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        secs_tools::NullModem modem;
        DemoProcess equipment({"--port", modem.endA(), "--role", "equipment"});
        ASSERT_TRUE(equipment.started());
        // Printed once the port is open: what the host sends from now on
        // reaches the equipment.
        EXPECT_EQ("line " + modem.endA() + ", 9600 bit/s, device id 1, T3 1000 ms", equipment.readLine(kRunLimitMs));

        ToolRun host = run({"--port", modem.endB(), "--role", "host"});
        EXPECT_EQ(0, host.status) << host.err;
        EXPECT_EQ("", firstMissing(host.out, {"line " + modem.endB() + ", 9600 bit/s, device id 1, T3 1000 ms\n",
                                              "H->E MESSAGE {0x10001 WAIT} S1F13  { }\n",
                                              "E->H MESSAGE {0x10001} S1F14  { :COMMACK: 0x00 {",
                                              "     S1F13 answered by S1F14: COMMACK 0",
                                              "H->E MESSAGE {0x10002 WAIT} S1F1\n",
                                              "E->H MESSAGE {0x10002} S1F2  { :MDLN: \"TOOL-1\"",
                                              "H->E MESSAGE {0x10003 WAIT} S2F41  {",
                                              "E->H MESSAGE {0x10003} S2F42  { :HCACK: 0x00 { } }\n",
                                              "E->H MESSAGE {0x10001 WAIT} S6F11  {",
                                              "H->E MESSAGE {0x10001} S6F12  :ACKC6: 0x00\n",
                                              "     S6F11 answered by S6F12: ACKC6 0\n",
                                              "H->E MESSAGE {0x10004 WAIT} S2F17\n",
                                              "     S2F17: no reply within T3 (1000 ms), result -3\n",
                                              "session complete\n"}))
            << host.out;

        if (row.hangUp)
            modem.hangUp(0);
        else
            equipment.signal(SIGTERM);
        const std::string rest = equipment.readRest(kRunLimitMs);
        EXPECT_EQ(row.status, equipment.exitStatus()) << equipment.errors();
        EXPECT_EQ("", firstMissing(rest, {"H->E MESSAGE {0x10001 WAIT} S1F13  { }\n",
                                          "E->H MESSAGE {0x10001} S1F14  { :COMMACK: 0x00 {",
                                          "H->E MESSAGE {0x10002 WAIT} S1F1\n",
                                          "E->H MESSAGE {0x10002} S1F2  { :MDLN: \"TOOL-1\"",
                                          "H->E MESSAGE {0x10003 WAIT} S2F41  {",
                                          "E->H MESSAGE {0x10003} S2F42  { :HCACK: 0x00 { } }\n",
                                          "E->H MESSAGE {0x10001 WAIT} S6F11  {",
                                          "H->E MESSAGE {0x10001} S6F12  :ACKC6: 0x00\n",
                                          "     S6F11 answered by S6F12: ACKC6 0, event report accepted\n",
                                          "H->E MESSAGE {0x10004 WAIT} S2F17\n",
                                          "     S2F17 left unanswered by the equipment\n", row.lastLine}))
            << rest;
    }
}
