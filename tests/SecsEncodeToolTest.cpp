// Runs the installed encoder program secs-encode for real: SML from the
// arguments and standard input, several messages, the header options, texts
// refused with line and column (exit 1), --raw, definitions from a file, bad
// usage (exit 2), and its output piped into secs-decode and back.
#include <gtest/gtest.h>

#include "ShellRun.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The arguments go into the shell command line as they are, so an SML text has to bring its own
// single quotes. Without them the shell would take its < and > as redirections.
ToolRun encode(const std::string& arguments, const std::string& input = "")
{
    return runShell(toolPath("secs-encode") + " " + arguments, input);
}

const std::string kS1F13 = "'S1F13 W <L[2] <A \"TOOL-1\"> <A \"1.0.3\">>.'";
// Ten header bytes come first: device id 0, then 81 0D for the W-bit (0x80) with stream 1 and
// function 13, two fixed bytes in front of the block of four system bytes, all zero here. The body
// follows: 01 02 is a list of two, 41 06 a text of six bytes.
const std::string kS1F13Hex = "00 00 81 0D 00 00 00 00 00 00 01 02 41 06 54 4F 4F 4C 2D 31 41 05 31 2E 30 2E 33\n";
const std::string kSampleFile = std::string(SECS_SOURCE_DIR) + "/examples/secs.xml";

}  // namespace

TEST(SecsEncodeTool, EncodesSmlFromArgumentsAndStandardInput)
{
    ToolRun args = encode(kS1F13);
    EXPECT_EQ(0, args.status) << args.err;
    EXPECT_EQ(kS1F13Hex, args.out);
    EXPECT_EQ("", args.err);

    // With no text among the arguments, the program reads standard input. The // line yields
    // nothing, each message gets an output line of its own, and the reply, having no W, starts its
    // stream byte with 01 instead of 81.
    ToolRun in = encode("", "S1F1 W.\n// the reply\nS1F2 <L[2] <A \"M\"> <A \"1\">>.\n");
    EXPECT_EQ(0, in.status) << in.err;
    EXPECT_EQ("00 00 81 01 00 00 00 00 00 00\n00 00 01 02 00 00 00 00 00 00 01 02 41 01 4D 41 01 31\n", in.out);
}

TEST(SecsEncodeTool, HeaderOptionsSetDeviceIdAndSystemBytes)
{
    ToolRun run = encode("--device 1 --system 0x00010005 " + kS1F13);
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ("00 01 81 0D 00 00 00 01 00 05 01 02 41 06 54 4F 4F 4C 2D 31 41 05 31 2E 30 2E 33\n", run.out);
    // Both options at their upper limits: 32767 fills the 15 bits of the device id (7F FF),
    // 4294967295 all four system bytes. The text also shows that the closing period may be left
    // out.
    EXPECT_EQ("7F FF 86 0C 00 00 FF FF FF FF 21 01 00\n",
              encode("--device 32767 --system 4294967295 'S6F12 W <B 0>'").out);
}

TEST(SecsEncodeTool, RefusedTextsSayWhereAndWhy)
{
    // Columns count from 1 within the SML text, without the shell's quotes, so column 27 is the 2
    // of 256. In the definition mismatch, "byte 12" counts from 0 over the encoded message: ten
    // header bytes, two for the list, then the U1 item.
    struct Row {
        const char* arguments;
        const char* input;
        const char* err;
    } rows[] = {
        {"'S1F13 W <L[2] <A \"x\"> <U1 256>>'", "", "secs-encode: line 1, column 27: 256 is out of range for U1\n"},
        {"", "S1F1 W.\nS1F13 W\n<L[2]\n  <A \"x\">\n  <A \"y\">\n  5>",
         "secs-encode: line 6, column 3: expected '>' after the members of L[2], found '5'\n"},
        {"'S99F1 W.'", "", "secs-encode: line 1, column 1: S99F1 has no message definition\n"},
        {"'S1F13 W <L[2] <U1 1> <A>>.'", "", "secs-encode: line 1, column 9: the body does not fit the definition of S1F13 "
                                               "(S1F13: byte 12: item MDLN: expected A, found U1)\n"},
        {"", "", "secs-encode: line 1, column 1: the text holds no message\n"},
    };
    for (const Row& row : rows) {
        ToolRun run = encode(row.arguments, row.input);
        EXPECT_EQ(1, run.status) << row.arguments << row.input;
        EXPECT_EQ(row.err, run.err) << row.arguments << row.input;
        EXPECT_EQ("", run.out) << "nothing is written unless every message is encoded";
    }
}

TEST(SecsEncodeTool, RawEncodesWithoutTheDefinitions)
{
    EXPECT_EQ("00 00 E3 01 00 00 00 00 00 00 A5 01 01\n", encode("--raw 'S99F1 W <U1 1>.'").out);
    // The same body is refused above for its U1 in place of MDLN. Here it is encoded as written,
    // and the empty <A> becomes an item of length zero, 41 00.
    ToolRun misfit = encode("--raw 'S1F13 W <L[2] <U1 1> <A>>.'");
    EXPECT_EQ(0, misfit.status) << misfit.err;
    EXPECT_EQ("00 00 81 0D 00 00 00 00 00 00 01 02 A5 01 01 41 00\n", misfit.out);
    EXPECT_EQ(1, encode("--raw 'S1F13 W <U1 256>'").status) << "the text itself is still checked";
}

TEST(SecsEncodeTool, DefinitionFileAddsMessages)
{
    // S64F3 of the sample file: L[DATAID L[LOTSLOT]].
    const std::string lots = "'S64F3 <L[2] <U4 7> <L[1] <L[1] <L[2] <A \"LOT1\"> <U1 3>>>>>.'";
    ToolRun withFile = encode("--system 2 --device 1 --xml " + kSampleFile + " " + lots);
    EXPECT_EQ(0, withFile.status) << withFile.err;
    EXPECT_EQ("00 01 40 03 00 00 00 00 00 02 01 02 B1 04 00 00 00 07 01 01 01 01 01 02 41 04 4C 4F 54 31 A5 01 03\n",
              withFile.out);
    // The same text without the file is refused, which shows that the definition used above came
    // from there.
    ToolRun without = encode(lots);
    EXPECT_EQ(1, without.status);
    EXPECT_EQ("secs-encode: line 1, column 1: S64F3 has no message definition\n", without.err);
}

TEST(SecsEncodeTool, BadUsageExitsTwo)
{
    // The input is a valid message, so exit 2 can only come from the options. 32768 and
    // 0x100000000 are each one above the largest accepted value.
    for (const char* arguments : {"--bogus", "--device", "--device 32768", "--device x", "--system -1",
                                  "--system 0x100000000", "--xml"}) {
        ToolRun run = encode(arguments, "S1F1 W.");
        EXPECT_EQ(2, run.status) << arguments;
        EXPECT_NE(std::string::npos, run.err.find("usage: secs-encode")) << arguments;
        EXPECT_EQ("", run.out) << arguments;
    }
    ToolRun missing = encode("--xml /nonexistent/secs.xml 'S1F1 W.'");
    EXPECT_EQ(2, missing.status);
    EXPECT_NE(std::string::npos, missing.err.find("cannot read the definition file /nonexistent/secs.xml"));
}

TEST(SecsEncodeTool, PipesIntoSecsDecodeAndBack)
{
    ToolRun decoded = runShell(toolPath("secs-encode") + " " + kS1F13 + " | " + toolPath("secs-decode") + " --sml");
    EXPECT_EQ(0, decoded.status) << decoded.err;
    const std::string sml = "S1F13 W\n<L[2]\n  <A \"TOOL-1\"> /* MDLN */\n  <A \"1.0.3\"> /* SOFTREV */\n>\n.\n";
    EXPECT_EQ(sml, decoded.out);

    // What secs-decode prints in SML, secs-encode turns back into the bytes.
    const std::string report = "00 01 86 0B 00 00 00 00 00 01 01 03 B1 04 00 00 00 01 B1 04 00 00 0F A1 01 01 01 02"
                               " B1 04 00 00 00 64 01 03 41 08 4C 4F 54 2D 30 30 30 31 A9 02 01 F4 25 01 FF";
    // SML carries neither device id nor system bytes, so the options must supply them again to
    // match the header 00 01 ... 00 01 of the report. The length bytes, the U2 500 (01 F4) and the
    // boolean's FF must also survive the round trip.
    ToolRun back = runShell(toolPath("secs-decode") + " --sml " + report + " | " + toolPath("secs-encode") + " --device 1 --system 1");
    EXPECT_EQ(0, back.status) << back.err;
    EXPECT_EQ(report + "\n", back.out);
}
