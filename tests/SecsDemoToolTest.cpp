// Runs the installed session program secs-demo for real: the session of both
// roles in one process over HSMS and over SECS-I with its options, bad usage
// (exit 2, one line and a pointer to --help), --help, a refused --connect,
// the HSMS equipment alone (--listen) as a simulator in a child process that
// serves two hosts in a row until SIGTERM and prints each message with its
// time and direction, its rules file (replies, sends, bad lines) and the
// stream 9 refusals of the runtime it prints, the host's load against it
// with both sides traced, and the two SECS-I roles in two processes on a
// null modem.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Hsms.h"
#include "Messages.h"
#include "NullModem.h"
#include "RawHsmsPeer.h"
#include "RuntimeHelpers.h"
#include "ZS2Session.h"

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
        {"--replies", "/nonexistent/rules", "--connect", "127.0.0.1:5000"},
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
        // The load and the trace.
        {"--connect", "127.0.0.1:5000", "--count", "0"},
        {"--connect", "127.0.0.1:5000", "--count", "100000001"},
        {"--connect", "127.0.0.1:5000", "--rate", "0"},
        {"--connect", "127.0.0.1:5000", "--count", "1", "--outstanding", "0"},
        {"--connect", "127.0.0.1:5000", "--count", "1", "--outstanding", "1025"},
        {"--connect", "127.0.0.1:5000", "--outstanding", "2"},
        {"--connect", "127.0.0.1:5000", "--message", "S1F1 W"},
        {"--connect", "127.0.0.1:5000", "--count", "1", "--message", "S1F2 <L>"},
        {"--connect", "127.0.0.1:5000", "--count", "1", "--message", "S1F1 W <L"},
        {"--listen", "0", "--count", "1"},
        {"--count", "1"},
        {"--trace", "/tmp/secs-demo-trace"},
        {"--listen", "0", "--trace", "/nonexistent/dir/trace"},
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

// The message lines of the simulator's output: a UTC timestamp to the
// millisecond, the direction, the message's name.
bool stampedMessageLine(const std::string& line)
{
    static const std::regex shape("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z (H->E|E->H) .*S\\d+F\\d+.*");
    return std::regex_match(line, shape);
}

// Reads the child's output up to the line that contains text: whether it came.
bool readUpTo(ChildProcess& child, const std::string& text, std::string& read)
{
    for (std::string line; (line = child.readLine(kRunLimitMs)) != "";) {
        read += line + "\n";
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

// A host of the library asks for S1F2 and separates.
void libraryHostSession(int port)
{
    ZS2Session host;
    SocketParameter settings = hsmsParameter(true, 0, port);
    ASSERT_EQ(0, host.initialize(&settings));
    ASSERT_TRUE(host.waitSelected(std::chrono::milliseconds(kRunLimitMs)));
    ZS2Answer s1f2 = host.request(*makeS1F1());
    ASSERT_TRUE(s1f2) << s1f2.reason;
    ZS2Atom* model = s1f2.message->getAtom("MDLN");
    ASSERT_TRUE(model && model->text());
    EXPECT_EQ("TOOL-1", *model->text());
    EXPECT_EQ(0, host.separate());
}

// A raw HSMS host selects and asks for S1F2 with system bytes of its own.
void rawHostSession(RawHsmsPeer& peer, int port)
{
    ASSERT_TRUE(peer.connect(port, kRunLimitMs));
    ASSERT_TRUE(peer.sendFrame({0xFF, 0xFF, 0, 0, 0, 0x01, 0, 0, 0x53, 0x01}));
    Frame answer;
    ASSERT_TRUE(peer.readFrame(answer, kRunLimitMs));
    EXPECT_EQ(Frame({0xFF, 0xFF, 0, 0, 0, 0x02, 0, 0, 0x53, 0x01}), answer);
    ASSERT_TRUE(peer.sendFrame(header(1, 1, 1, true, 0x00070009)));
    ASSERT_TRUE(peer.readFrame(answer, kRunLimitMs));
    ASSERT_LE(10u, answer.size());
    EXPECT_EQ(Frame({0, 1, 1, 2, 0, 0, 0, 0x07, 0, 0x09}), Frame(answer.begin(), answer.begin() + 10));
}

// The equipment in a child process serves a host of this process, then,
// after that host separated, a raw HSMS host, until SIGTERM ends it.
TEST(SecsDemoTool, SimulatorServesOneHostAfterAnotherUntilTerminated)
{
    struct Row {
        std::vector<std::string> options;
        const char* s1f2;   // how the equipment prints its S1F2
    };
    const Row rows[] = {
        {{}, " E->H S1F2\n<L[2]\n  <A \"TOOL-1\"> /* MDLN */\n  <A \"1.0.3\"> /* SOFTREV */\n>\n.\n"},
        {{"--plain"}, "} S1F2  { :MDLN: \"TOOL-1\" :SOFTREV: \"1.0.3\"}\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.s1f2);
        std::vector<std::string> arguments = {"--listen", "127.0.0.1:0"};
        arguments.insert(arguments.end(), row.options.begin(), row.options.end());
        DemoProcess equipment(arguments);
        ASSERT_TRUE(equipment.started());
        const std::string first = equipment.readLine(kRunLimitMs);
        int port = 0;
        ASSERT_EQ(1, std::sscanf(first.c_str(), "listening on 127.0.0.1:%d", &port)) << first;

        libraryHostSession(port);
        std::string output;
        ASSERT_TRUE(readUpTo(equipment, "host gone, listening again", output)) << output;
        RawHsmsPeer peer;
        rawHostSession(peer, port);
        ASSERT_TRUE(readUpTo(equipment, "S1F2", output)) << output;
        equipment.signal(SIGTERM);
        output += equipment.readRest(kRunLimitMs);
        EXPECT_EQ(0, equipment.exitStatus()) << equipment.errors();
        EXPECT_EQ("", firstMissing(output, {" H->E ", "S1F1", row.s1f2, " host gone, listening again\n", row.s1f2,
                                            " interrupted\n"}))
            << output;
        // The reading thread prints the selection, the dispatcher the
        // messages: in no fixed order with them.
        EXPECT_EQ("", firstMissing(output, {" selected\n", " selected\n"})) << output;
        std::istringstream lines(output);
        int messages = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.find("->") == std::string::npos)
                continue;
            EXPECT_TRUE(stampedMessageLine(line)) << line;
            ++messages;
        }
        EXPECT_EQ(4, messages) << output;
    }
}

namespace {

// A file of the test's own in /tmp, removed with the object.
class TempFile {
public:
    explicit TempFile(const std::string& name)
        : m_path("/tmp/" + name + "." + std::to_string(getpid()) + ".txt")
    {
        std::remove(m_path.c_str());
    }
    ~TempFile() { std::remove(m_path.c_str()); }
    const std::string& path() const { return m_path; }
    std::string text() const
    {
        std::ifstream in(m_path);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

private:
    std::string m_path;
};

// How many lines of text match the pattern.
int matching(const std::string& text, const std::string& pattern)
{
    const std::regex shape(pattern);
    std::istringstream lines(text);
    int n = 0;
    for (std::string line; std::getline(lines, line);)
        n += std::regex_match(line, shape) ? 1 : 0;
    return n;
}

}  // namespace

// The two SECS-I roles in two processes on the ends of a null modem of this
// test: the host runs its half and exits; the equipment serves until SIGTERM
// stops it, or until its end of the line is hung up, which is a failure. The
// host's trace holds its messages whole.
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

        TempFile hostTrace("secs-demo-secs1-trace");
        ToolRun host = run({"--port", modem.endB(), "--role", "host", "--trace", hostTrace.path()});
        EXPECT_EQ(0, host.status) << host.err;
        const std::string stamp = "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z ";
        const std::string rtt = "rtt \\d+\\.\\d{3} ms ";
        EXPECT_EQ(1, matching(hostTrace.text(), stamp + "H->E system 0x00010001 S1F13 W")) << hostTrace.text();
        EXPECT_EQ(1, matching(hostTrace.text(), stamp + "E->H system 0x00010001 " + rtt + "S1F14")) << hostTrace.text();
        EXPECT_EQ(1, matching(hostTrace.text(), stamp + "T3 time-out system 0x00010004 S2F17")) << hostTrace.text();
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

// The host's load against the simulator in a child process, both traced:
// the summary's lines (rate and latency by their shape, the outcomes
// exactly), the exit status and, in both traces, each primary and reply.
TEST(SecsDemoTool, LoadReportsRoundTripsLatencyAndEveryOutcome)
{
    TempFile equipmentTrace("secs-demo-equipment-trace");
    DemoProcess equipment({"--listen", "127.0.0.1:0", "--trace", equipmentTrace.path()});
    ASSERT_TRUE(equipment.started());
    int port = 0;
    const std::string first = equipment.readLine(kRunLimitMs);
    ASSERT_EQ(1, std::sscanf(first.c_str(), "listening on 127.0.0.1:%d", &port)) << first;
    const std::string peer = "127.0.0.1:" + std::to_string(port);

    struct Row {
        std::vector<std::string> options;
        int status;
        const char* sent;       // the first summary line up to " in "
        const char* outcomes;   // the last one
        const char* error;      // standard error
    };
    const Row rows[] = {
        {{"--count", "20", "--outstanding", "4"}, 0, "20 S1F1 W",
         "20 replies, 0 stream 9, 0 T3 time-outs, 0 link lost, 0 send failed, 0 undecodable, 0 not sent", ""},
        {{"--count", "5", "--rate", "100", "--message", "S1F13 W <L>"}, 0, "5 S1F13 W",
         "5 replies, 0 stream 9, 0 T3 time-outs, 0 link lost, 0 send failed, 0 undecodable, 0 not sent", ""},
        // The simulator leaves S2F17 unanswered.
        {{"--count", "3", "--outstanding", "3", "--message", "S2F17 W", "--t3", "100"}, 1, "3 S2F17 W",
         "0 replies, 0 stream 9, 3 T3 time-outs, 0 link lost, 0 send failed, 0 undecodable, 0 not sent",
         "secs-demo: 3 of 3 primaries got no reply\n"},
    };
    TempFile hostTrace("secs-demo-host-trace");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sent);
        std::vector<std::string> arguments = {"--connect", peer, "--trace", hostTrace.path()};
        arguments.insert(arguments.end(), row.options.begin(), row.options.end());
        ToolRun load = run(arguments);
        EXPECT_EQ(row.status, load.status) << load.err;
        EXPECT_EQ(row.error, load.err);
        std::istringstream lines(load.out);
        std::vector<std::string> out;
        for (std::string line; std::getline(lines, line);)
            out.push_back(line);
        ASSERT_EQ(5u, out.size()) << load.out;
        EXPECT_EQ("connecting to " + peer, out[0]);
        EXPECT_EQ(0u, out[1].find("selected, device id 1, T3 ")) << out[1];
        EXPECT_TRUE(std::regex_match(out[2], std::regex(std::string(row.sent) + " in \\d+\\.\\d{3} s: \\d+\\.\\d round trips/s")))
            << out[2];
        const char* latency = row.status == 0 ? "latency: p50 \\d+\\.\\d{3} ms, p99 \\d+\\.\\d{3} ms" : "latency: no replies";
        EXPECT_TRUE(std::regex_match(out[3], std::regex(latency))) << out[3];
        EXPECT_EQ(row.outcomes, out[4]);
    }
    equipment.signal(SIGTERM);
    equipment.readRest(kRunLimitMs);
    EXPECT_EQ(0, equipment.exitStatus()) << equipment.errors();

    const std::string stamp = "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z ";
    const std::string system = "system 0x0001[0-9A-F]{4} ";
    const std::string rtt = "rtt \\d+\\.\\d{3} ms ";
    for (const std::string& trace : {hostTrace.text(), equipmentTrace.text()}) {
        EXPECT_EQ(20, matching(trace, stamp + "H->E " + system + "S1F1 W\\.")) << trace;
        EXPECT_EQ(20, matching(trace, stamp + "E->H " + system + rtt + "S1F2")) << trace;
        EXPECT_EQ(5, matching(trace, stamp + "E->H " + system + rtt + "S1F14")) << trace;
        EXPECT_EQ(3, matching(trace, stamp + "H->E " + system + "S2F17 W\\.")) << trace;
        EXPECT_EQ(3, matching(trace, stamp + "H->E " + system + "Separate.req")) << trace;
    }
    EXPECT_EQ(3, matching(hostTrace.text(), stamp + "T3 time-out " + system + "S2F17")) << hostTrace.text();
}

namespace {

// A rules file for the simulator, removed with the object.
class RulesFile {
public:
    explicit RulesFile(const std::string& text)
    {
        char name[] = "/tmp/secs-demo-rules-XXXXXX";
        const int fd = mkstemp(name);
        m_name = name;
        if (fd >= 0) {
            EXPECT_EQ(static_cast<ssize_t>(text.size()), write(fd, text.data(), text.size()));
            ::close(fd);
        }
    }
    ~RulesFile() { std::remove(m_name.c_str()); }
    const std::string& name() const { return m_name; }

private:
    std::string m_name;
};

unsigned systemOf(const Frame& f)
{
    return (unsigned(f[6]) << 24) | (unsigned(f[7]) << 16) | (unsigned(f[8]) << 8) | f[9];
}

// A raw host that answers the equipment's S6F11 with S6F12 and keeps the
// equipment's primaries it read, as frames.
struct RawHost {
    // Reads up to the data message that fits: whether it came.
    template <class Fits>
    bool readUntil(Fits fits, Frame& found)
    {
        for (Frame frame; peer.readFrame(frame, kRunLimitMs);) {
            if (frame.size() < 10 || frame[4] != 0 || frame[5] != 0)
                continue;
            const bool primary = frame[3] % 2 == 1;
            if (primary)
                primaries.push_back(frame);
            if (primary && (frame[2] & 0x7F) == 6 && frame[3] == 11) {
                EXPECT_TRUE(peer.sendFrame(header(1, 6, 12, false, systemOf(frame)) + Frame{0x21, 0x01, 0x00}));
            }
            if (fits(frame)) {
                found = frame;
                return true;
            }
        }
        return false;
    }
    // Sends a primary with the wait bit and reads its reply's body.
    bool ask(int stream, int function, const Frame& body, unsigned system, Frame& replyBody)
    {
        Frame reply;
        if (!peer.sendFrame(header(1, stream, function, true, system) + body) ||
            !readUntil([&](const Frame& f) { return f[3] % 2 == 0 && systemOf(f) == system; }, reply))
            return false;
        replyBody.assign(reply.begin() + 10, reply.end());
        return true;
    }
    RawHsmsPeer peer;
    std::vector<Frame> primaries;
};

// The body of S2F41 with the remote command and no parameters.
Frame remoteCommand(const std::string& rcmd)
{
    Frame body{0x01, 0x02, 0x41, static_cast<unsigned char>(rcmd.size())};
    body.insert(body.end(), rcmd.begin(), rcmd.end());
    return body + Frame{0x01, 0x00};
}

}  // namespace

// The rules of a file: a reply by stream and function, by stream, function
// and an item's value, the built-in answers where no rule fits, a primary
// on selection and one at an interval; against a raw HSMS host.
TEST(SecsDemoTool, SimulatorRepliesAndSendsByItsRules)
{
    RulesFile rules("# a test's rules\n"
                    "\n"
                    "S1F3 -> S1F4 <L <U4 1> <A \"x\">>\n"
                    "S2F41 RCMD \"STOP\" -> S2F42 <L <B 0x02> <L>>\n"
                    "select S1F1\n"
                    "every 1 S6F11 W <L <U4 2> <U4 4002> <L>>\n");
    DemoProcess equipment({"--listen", "127.0.0.1:0", "--t3", "200", "--replies", rules.name()});
    ASSERT_TRUE(equipment.started());
    const std::string first = equipment.readLine(kRunLimitMs);
    int port = 0;
    ASSERT_EQ(1, std::sscanf(first.c_str(), "listening on 127.0.0.1:%d", &port)) << first;
    RawHost host;
    ASSERT_TRUE(host.peer.connect(port, kRunLimitMs));
    ASSERT_TRUE(host.peer.sendFrame({0xFF, 0xFF, 0, 0, 0, 0x01, 0, 0, 0x53, 0x01}));

    struct Row {
        const char* name;
        int stream, function;
        Frame body, reply;
    };
    const Row rows[] = {
        {"by stream and function", 1, 3, {0x01, 0x00},
         {0x01, 0x02, 0xB1, 0x04, 0, 0, 0, 1, 0x41, 0x01, 'x'}},
        {"by the item's value", 2, 41, remoteCommand("STOP"), {0x01, 0x02, 0x21, 0x01, 0x02, 0x01, 0x00}},
        {"no rule fits the value: built-in", 2, 41, remoteCommand("START"), {0x01, 0x02, 0x21, 0x01, 0x00, 0x01, 0x00}},
        {"no rule for it: built-in", 1, 1, {},
         {0x01, 0x02, 0x41, 0x06, 'T', 'O', 'O', 'L', '-', '1', 0x41, 0x05, '1', '.', '0', '.', '3'}},
    };
    unsigned system = 0x00AB0001;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Frame reply;
        ASSERT_TRUE(host.ask(row.stream, row.function, row.body, ++system, reply));
        EXPECT_EQ(row.reply, reply);
    }
    // What the runtime refuses by itself with stream 9, printed too; each
    // carries the refused message's header.
    struct Refused {
        const char* name;
        Frame message;
        int function;
    };
    const Refused refusals[] = {
        {"another device id", header(2, 1, 1, true, 0x00CD0001), 1},
        {"an unknown stream", header(1, 120, 1, true, 0x00CD0002), 3},
        {"an unknown function", header(1, 1, 99, true, 0x00CD0003), 5},
        {"a body that is no item", header(1, 1, 3, true, 0x00CD0004) + Frame{0xFF, 0x00}, 7},
    };
    for (const Refused& refused : refusals) {
        SCOPED_TRACE(refused.name);
        Frame s9;
        ASSERT_TRUE(host.peer.sendFrame(refused.message));
        ASSERT_TRUE(host.readUntil([&](const Frame& f) { return f[2] == 9 && f[3] == refused.function; }, s9));
        EXPECT_EQ(Frame({0x21, 0x0A}) + Frame(refused.message.begin(), refused.message.begin() + 10),
                  Frame(s9.begin() + 10, s9.end()));
    }
    // The interval's event report comes, and so had the selection's S1F1.
    Frame event;
    ASSERT_TRUE(host.readUntil(
        [](const Frame& f) { return f[3] == 11 && Frame(f.begin() + 10, f.end()) == Frame({0x01, 0x03, 0xB1, 0x04, 0, 0, 0, 2, 0xB1, 0x04, 0, 0, 0x0F, 0xA2, 0x01, 0x00}); },
        event));
    EXPECT_EQ(0x86, event[2]);
    // The selection's S1F1 is not always the first primary: the built-in
    // answer to S2F41 START sends its own S6F11 from another thread.
    EXPECT_TRUE(std::any_of(host.primaries.begin(), host.primaries.end(), [](const Frame& f) {
        return Frame(f.begin(), f.begin() + 4) == Frame({0, 1, 1, 1});
    }));

    equipment.signal(SIGTERM);
    const std::string output = equipment.readRest(kRunLimitMs);
    EXPECT_EQ(0, equipment.exitStatus()) << equipment.errors();
    EXPECT_EQ("", firstMissing(output, {" H->E S1F3 W", " E->H S1F4\n", " H->E S2F41 W",
                                        " E->H S2F42\n<L[2]\n  <B 0x02>", " E->H S6F11 W", " interrupted\n"}))
        << output;
    // Printed by other threads than the replies, so in no fixed order with them.
    for (const char* line : {" selected\n", " E->H S1F1.\n", " E->H S9F1\n", " E->H S9F3\n", " E->H S9F5\n",
                             " E->H S9F7\n"}) {
        EXPECT_NE(std::string::npos, output.find(line)) << line << output;
    }
}

// SIGTERM while the simulator's own S6F11 awaits a reply that will not
// come: closing the session ends the request at once, long before its T3
// of a minute would, and the simulator exits (its close once left the
// session open, so the exit waited for T3).
TEST(SecsDemoTool, SimulatorTerminatedDuringItsOwnRequestExitsBeforeT3)
{
    RulesFile rules("select S6F11 W <L <U4 3> <U4 4003> <L>>\n");
    DemoProcess equipment({"--listen", "127.0.0.1:0", "--t3", "60000", "--replies", rules.name()});
    ASSERT_TRUE(equipment.started());
    int port = 0;
    const std::string first = equipment.readLine(kRunLimitMs);
    ASSERT_EQ(1, std::sscanf(first.c_str(), "listening on 127.0.0.1:%d", &port)) << first;
    RawHsmsPeer host;
    ASSERT_TRUE(host.connect(port, kRunLimitMs));
    ASSERT_TRUE(host.sendFrame({0xFF, 0xFF, 0, 0, 0, 0x01, 0, 0, 0x53, 0x01}));
    Frame frame;
    do {
        ASSERT_TRUE(host.readFrame(frame, kRunLimitMs));
    } while (frame.size() < 10 || frame[3] != 11);
    equipment.signal(SIGTERM);
    const std::string rest = equipment.readRest(kRunLimitMs);
    EXPECT_EQ("", firstMissing(rest, {" interrupted\n", "     S6F11: the link was lost before the reply\n"})) << rest;
    EXPECT_EQ(0, equipment.exitStatus()) << equipment.errors();
}

// A rules file that cannot be read names the line and exits 2, before the
// equipment listens.
TEST(SecsDemoTool, BadRulesFileNamesTheLineAndExitsTwo)
{
    struct Row {
        const char* text;
        int line;
        const char* problem;
    };
    const Row rows[] = {
        {"# fine\nS1F3 S1F4 <L>\n", 2, "expected SxFy [ITEM VALUE] -> REPLY"},
        {"S1X3 -> S1F4 <L>\n", 1, "expected SxFy before ->"},
        {"\nS1F3 -> S1F4 <L <U1 256>>\n", 2, "out of range for U1"},
        {"S1F3 -> S1F6 <L>\n", 1, "the reply is not S1F4"},
        {"S2F41 RCMD START -> S2F42 <L <B 0> <L>>\n", 1, "a quoted text or a number"},
        {"select S1F2 <L>\n", 1, "S1F2 is no primary"},
        {"S1F1 ->\nevery 0 S1F1 W\n", 1, "the text holds no message"},
        {"every 0 S1F1 W\n", 1, "expected every SECONDS (1 or more)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        RulesFile rules(row.text);
        ToolRun demo = run({"--listen", "127.0.0.1:0", "--replies", rules.name()});
        EXPECT_EQ(2, demo.status);
        EXPECT_EQ(0u, demo.err.find("secs-demo: " + rules.name() + ":" + std::to_string(row.line) + ": ")) << demo.err;
        EXPECT_NE(std::string::npos, demo.err.find(row.problem)) << demo.err;
        EXPECT_EQ("", demo.out);
    }
}

// The example rules of the README are accepted.
TEST(SecsDemoTool, ExampleRulesFileIsAccepted)
{
    DemoProcess equipment(
        {"--listen", "127.0.0.1:0", "--replies", std::string(SECS_SOURCE_DIR) + "/examples/simulator.rules"});
    ASSERT_TRUE(equipment.started());
    EXPECT_EQ(0u, equipment.readLine(kRunLimitMs).find("listening on 127.0.0.1:"));
    equipment.signal(SIGTERM);
    EXPECT_NE(std::string::npos, equipment.readRest(kRunLimitMs).find(" interrupted\n"));
    EXPECT_EQ(0, equipment.exitStatus()) << equipment.errors();
}
