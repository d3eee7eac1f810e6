// Runs the example programs of examples/ as built: the HSMS equipment on a
// free port with the host against it (both exit 0, show each step of the
// session in SML and print nothing on standard error), and the vendor message, SML and encode/decode programs
// with their bytes checked against the SEMI E5 encoding; bad input exits 1.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace {

// The trailing slash lets a bare program name be appended directly.
const std::string kExamples = std::string(SECS_BINARY_DIR) + "/examples/";
const int kRunLimitMs = 20000;   // each run takes well under a second; this much means it hangs

}  // namespace

TEST(Examples, EquipmentServesTheHostOverHsmsAndBothExitZero)
{
    ChildProcess equipment(kExamples + "equipment", {"0"});
    ASSERT_TRUE(equipment.started());
    const std::string first = equipment.readLine(kRunLimitMs);
    int port = 0;
    ASSERT_EQ(1, std::sscanf(first.c_str(), "listening on 127.0.0.1:%d", &port)) << first;

    ToolRun host = runProgram(kExamples + "host", {"127.0.0.1", std::to_string(port)}, kRunLimitMs);
    EXPECT_EQ(0, host.status) << host.err;
    EXPECT_EQ("", host.err);   // a quiet log: no ACE notice, no debug text
    EXPECT_EQ("", firstMissing(host.out, {"selected 127.0.0.1:" + std::to_string(port) + "\n",
                                          "H->E S1F13 W\n<L[0]>\n.\n",
                                          "E->H S1F14\n<L[2]\n  <B 0x00> /* COMMACK */\n  <L[2]\n"
                                          "    <A \"TOOL-1\"> /* MDLN */\n",
                                          "H->E S2F41 W\n<L[2]\n  <A \"START\"> /* RCMD */\n",
                                          "      <A \"LOTID\"> /* CPNAME */\n      <A \"LOT-0001\"> /* CPVAL */\n",
                                          "      <A \"RECIPE\"> /* CPNAME */\n      <A \"ETCH-5\"> /* CPVAL */\n",
                                          "E->H S2F42\n<L[2]\n  <B 0x00> /* HCACK */\n  <L[0]>\n>\n.\n",
                                          "S2F42 HCACK 0\n",
                                          "E->H S6F11 W\n<L[3]\n  <U4 1> /* DATAID */\n  <U4 4001> /* CEID */\n",
                                          "      <U4 100> /* RPTID */\n", "        <A \"LOT-0001\"> /* V */\n",
                                          "S6F11 CEID 4001, lot LOT-0001\n",
                                          "H->E S6F12\n<B 0x00> /* ACKC6 */\n.\n", "H->E S1F1 W.\n",
                                          "E->H S1F2\n<L[2]\n  <A \"TOOL-1\"> /* MDLN */\n", "Separate.req\n"}))
        << host.out;

    const std::string rest = equipment.readRest(kRunLimitMs);
    EXPECT_EQ(0, equipment.exitStatus()) << equipment.errors();
    EXPECT_EQ("", firstMissing(rest, {"H->E S1F13 W\n", "E->H S1F14\n", "H->E S2F41 W\n",
                                      "command START, lot LOT-0001\n", "E->H S2F42\n", "E->H S6F11 W\n",
                                      "H->E S6F12\n<B 0x00> /* ACKC6 */\n.\n", "S6F12 ACKC6 0\n",
                                      "H->E S1F1 W.\n", "E->H S1F2\n", "separated by the host\n"}))
        << rest;
    EXPECT_EQ("", equipment.errors());
}

// Each example against the other role of secs-demo: the programs keep to
// the protocol, not merely to each other.
TEST(Examples, HostAndEquipmentRunAgainstSecsDemo)
{
    const std::string demo = std::string(SECS_BINARY_DIR) + "/tools/secs-demo";
    struct Row {
        const char* name;
        std::string listener;                // prints "listening on 127.0.0.1:PORT" first
        std::vector<std::string> listenerArguments;
        std::string connector;               // gets "127.0.0.1", PORT or "127.0.0.1:PORT"
        bool connectorIsDemo;
        const char* separated;               // the listener's line once the host separated
    };
    const Row rows[] = {
        {"example host, demo equipment", demo, {"--listen", "127.0.0.1:0", "--device-id", "0"}, kExamples + "host", false,
         "host gone, listening again"},
        {"demo host, example equipment", kExamples + "equipment", {"0"}, demo, true, "separated by the host"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ChildProcess listener(row.listener, row.listenerArguments);
        ASSERT_TRUE(listener.started());
        const std::string first = listener.readLine(kRunLimitMs);
        int port = 0;
        ASSERT_EQ(1, std::sscanf(first.c_str(), "listening on 127.0.0.1:%d", &port)) << first;
        const std::string address = "127.0.0.1:" + std::to_string(port);
        const std::vector<std::string> arguments =
            row.connectorIsDemo ? std::vector<std::string>{"--connect", address, "--device-id", "0"}
                                : std::vector<std::string>{"127.0.0.1", std::to_string(port)};
        ToolRun connector = runProgram(row.connector, arguments, kRunLimitMs);
        EXPECT_EQ(0, connector.status) << connector.out << connector.err;
        // The demo's equipment listens for the next host until it is stopped.
        std::string rest;
        if (!row.connectorIsDemo) {
            for (std::string line; rest.find(row.separated) == std::string::npos &&
                                   !(line = listener.readLine(kRunLimitMs)).empty();)
                rest += line + "\n";
            listener.signal(SIGTERM);
        }
        rest += listener.readRest(kRunLimitMs);
        EXPECT_EQ(0, listener.exitStatus()) << rest << listener.errors();
        EXPECT_NE(std::string::npos, rest.find(row.separated)) << rest;
    }
}

TEST(Examples, ProgramsShowTheirStepsAndExitZeroOrOneOnBadInput)
{
    // Status and error text are checked independently: encode_decode exits 0 and still has to
    // write its refusal of a wrong format to standard error.
    struct Row {
        const char* name;
        const char* program;
        // For sml, no argument selects the built-in message, "-" reads standard input, and other
        // text is parsed as SML itself.
        std::vector<std::string> arguments;
        std::string input;                  // standard input
        int status;
        // Empty for the runs that fail, which leaves their standard output unchecked.
        std::vector<std::string> lines;     // in this order in standard output
        const char* inErrors;               // on standard error, or null
    };
    // The definitions come from the source tree, whereas the programs are run from the build tree.
    const std::string vendorXml = std::string(SECS_SOURCE_DIR) + "/examples/vendor.xml";
    // The byte strings start with the ten-byte header. In 00 01 E4 01 the device id is 1, E4 is
    // the wait bit 0x80 plus stream 0x64 (100), and the function is 1. The 27 bytes of S1F13 are
    // 10 of header, 2 for the list, 2+6 for "TOOL-1" and 2+5 for "1.0.3". Positions in refusals
    // can be checked likewise: byte 10 is the first body byte, and column 9 of the unclosed text
    // is the '<' that opens the list.
    const Row rows[] = {
        {"vendor message",
         "vendor_message",
         {vendorXml},
         "",
         0,
         // S100F1 W: L[2] A "PM1" L[2] L[2] A "TEMP" F4 351.5, L[2] A "PRESSURE" F4 0.25
         {"51 bytes: 00 01 E4 01 00 00 00 00 00 00 01 02 41 03 50 4D 31 01 02 01 02 41 04 54 45 4D 50 91 04 43 AF C0 "
          "00 01 02 41 08 50 52 45 53 53 55 52 45 91 04 3E 80 00 00\n",
          "MESSAGE {0x0 WAIT} S100F1  { :CHAMBERID: \"PM1\" { { :SENSOR: \"TEMP\" :READING: 351.500000}",
          "S100F1 W\n<L[2]\n  <A \"PM1\"> /* CHAMBERID */\n", "      <F4 0.25> /* READING */\n",
          "PM1 TEMP: 351.5\nPM1 PRESSURE: 0.25\n", "refused: S100F1: byte 10: L[2] expected, found L[1]\n"},
         nullptr},
        {"vendor message without its definitions",
         "vendor_message",
         {"/nonexistent/vendor.xml"},
         "",
         1,
         {},
         "vendor_message: cannot read the definitions of /nonexistent/vendor.xml\n"},
        {"SML of the built-in S2F41",
         "sml",
         {},
         "",
         0,
         // S2F41 W: L[2] A "START" L[1] L[2] A "LOTID" A "LOT-0001"
         {"00 00 82 29 00 00 00 00 00 00 01 02 41 05 53 54 41 52 54 01 01 01 02 41 05 4C 4F 54 49 44 41 08 4C 4F "
          "54 2D 30 30 30 31\n",
          "S2F41 W\n<L[2]\n  <A \"START\"> /* RCMD */\n  <L[1]\n    <L[2]\n      <A \"LOTID\"> /* CPNAME */\n"
          "      <A \"LOT-0001\"> /* CPVAL */\n    >\n  >\n>\n.\n",
          "refused: line 3, column 7: 256 is out of range for U1\n"},
         nullptr},
        {"SML of two messages from standard input",
         "sml",
         {"-"},
         "S1F13 W <L[2] <A \"T\"> <A \"1\">>.\nS1F1 W.\n",
         0,
         {"00 00 81 0D 00 00 00 00 00 00 01 02 41 01 54 41 01 31\n",
          "S1F13 W\n<L[2]\n  <A \"T\"> /* MDLN */\n  <A \"1\"> /* SOFTREV */\n>\n.\n",
          "00 00 81 01 00 00 00 00 00 00\nS1F1 W.\n", "refused: line 3, column 7:"},
         nullptr},
        {"SML text that is not closed",
         "sml",
         {"S1F13 W <L[2] <A \"T\">"},
         "",
         1,
         {},
         "sml: line 1, column 9: L[2] is not closed: the text ends before its '>'\n"},
        {"encode and decode",
         "encode_decode",
         {},
         "",
         0,
         {"27 bytes on the wire:\n", "00 01 81 0d 00 00 00 01  00 01 01 02 41 06 54 4f",
          "MESSAGE {0x10001 WAIT} S1F13  { :MDLN: \"TOOL-1\" :SOFTREV: \"1.0.3\"}", "MDLN TOOL-1\n"},
         "COMMACK does not allow A (allowed: B)"},
    };
    for (const Row& row : rows) {
        // Names the row in each failure below, as all rows share the same checks.
        SCOPED_TRACE(row.name);
        ToolRun run = runProgram(kExamples + row.program, row.arguments, kRunLimitMs, row.input);
        // These checks do not stop the test, so a wrong status still lets the output be compared
        // and the later rows run.
        EXPECT_EQ(row.status, run.status) << run.err;
        EXPECT_EQ("", firstMissing(run.out, row.lines)) << run.out;
        // The null test has to come first, because std::string::find must not be given a null
        // pointer.
        if (row.inErrors) {
            EXPECT_NE(std::string::npos, run.err.find(row.inErrors)) << run.err;
        }
    }
}
