// Runs the installed decoder program secs-decode for real: the built-in
// example behind --sample, hexadecimal input from arguments and standard
// input, several messages cut by blank lines and lines, an HSMS byte stream
// with its control messages and a cut-short or lying last frame, the XML and
// SML forms, definitions from a file, undecodable messages (exit 1) and bad
// usage (exit 2, an empty input among it).
#include <gtest/gtest.h>

#include "ShellRun.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Runs secs-decode with the arguments (a shell word list) and optional text
// on standard input.
ToolRun decode(const std::string& arguments, const std::string& input = "")
{
    // The arguments are pasted unquoted after the program path, so the shell splits them into
    // words: a word holding blanks or shell characters must arrive here already quoted. The empty
    // default input stands for a standard input with nothing on it, which the empty-input test
    // below relies on.
    return runShell(toolPath("secs-decode") + " " + arguments, input);
}

// SECS_SOURCE_DIR is a string literal set by the build, so the file is found whatever directory
// the test runs in.
const std::string kSampleFile = std::string(SECS_SOURCE_DIR) + "/examples/secs.xml";

}  // namespace

TEST(SecsDecodeTool, SampleDecodesTheBuiltInEventReport)
{
    ToolRun run = decode("--sample");
    EXPECT_EQ(0, run.status) << run.err;
    // The three report values share the name V and differ in type: text is quoted, the number and
    // the boolean are bare. The comparison is exact, down to the double blanks and the empty line
    // that ends a message.
    EXPECT_EQ("MESSAGE {0x1 WAIT} S6F11  { :DATAID: 1 :CEID: 4001 { { :RPTID: 100 { :V: \"LOT-0001\" :V: 500 "
              ":V: true} } } }  \n\n",
              run.out);
    EXPECT_EQ("", run.err);
}

TEST(SecsDecodeTool, ReadsHexFromArgumentsAndStandardInput)
{
    // Header first: 00 01 is the session id, 81 is the W-bit 0x80 plus stream 1, 0D is function
    // 13, and the last four header bytes 00 00 00 01 print as 0x1. In the body 01 02 opens a list
    // of two and 41 01 41 is one ASCII character, A.
    const char* s1f13 = "00 01 81 0D 80 00 00 00 00 01 01 02 41 01 41 41 01 42";
    const std::string expected = "MESSAGE {0x1 WAIT} S1F13  { :MDLN: \"A\" :SOFTREV: \"B\"}  \n\n";
    EXPECT_EQ(expected, decode(s1f13).out);
    // The same message with 0x prefixes, lower-case digits and bytes run together. Its first line
    // holds 6 bytes, too few for a header, so the lines have to be read as one message.
    EXPECT_EQ(expected, decode("", "0x00 0x01 0x81 0x0d 0x80 0x00\n0x00 0x00 0x00 0x01\n010241014141 0142\n").out);
    ToolRun xml = decode(std::string("--xml-form ") + s1f13);
    EXPECT_EQ(0, xml.status);
    // The transaction attribute is the system bytes in decimal. The uneven blanks belong to the
    // expected text, so a change in the XML layout shows up here.
    EXPECT_EQ("<secs:message sf=\"S1F13\" wait=\"TRUE\" transaction=\"1\">\n <body> <List>     <item name=\"MDLN\" "
              "type=\"ascii\">  A    </item>\n    <item name=\"SOFTREV\" type=\"ascii\">  B    </item>\n </List>   "
              "</body>\n</secs:message> \n",
              xml.out);
}

TEST(SecsDecodeTool, ArrayValuesShowEveryElement)
{
    // S6F11 whose one report value V is U4 [10 20 30].
    const char* report = "00 01 86 0B 80 00 00 00 00 01 01 03 B1 04 00 00 00 01 B1 04 00 00 0F A1"
                         " 01 01 01 02 B1 04 00 00 00 64 01 01 B1 0C 00 00 00 0A 00 00 00 14 00 00 00 1E";
    // B1 is the format byte of a U4 item with one length byte. B1 0C announces 12 bytes, which is
    // three elements of four bytes: 0A, 14 and 1E are 10, 20 and 30. The other U4 items announce 4
    // bytes and hold a single element.
    ToolRun plain = decode(report);
    EXPECT_EQ(0, plain.status) << plain.err;
    // An array gets its own braces, while a single element such as RPTID prints bare.
    EXPECT_EQ("MESSAGE {0x1 WAIT} S6F11  { :DATAID: 1 :CEID: 4001 { { :RPTID: 100 { :V: { 10 20 30 }} } } }  \n\n",
              plain.out);
    ToolRun xml = decode(std::string("--xml-form ") + report);
    EXPECT_EQ(0, xml.status) << xml.err;
    // In XML the array stays one item element with its elements separated by blanks, and the type
    // attribute names the element type, uint4.
    EXPECT_EQ("<secs:message sf=\"S6F11\" wait=\"TRUE\" transaction=\"1\">\n <body> <List>     "
              "<item name=\"DATAID\" type=\"uint4\">  1    </item>\n    <item name=\"CEID\" type=\"uint4\">  4001    "
              "</item>\n <List>  <List>     <item name=\"RPTID\" type=\"uint4\">  100    </item>\n <List>     "
              "<item name=\"V\" type=\"uint4\">  10 20 30    </item>\n </List>  </List>  </List>  </List>   "
              "</body>\n</secs:message> \n",
              xml.out);
}

TEST(SecsDecodeTool, UndecodableMessagesPrintAsNoiseWithTheReason)
{
    // E3 is the W-bit 0x80 plus 0x63, stream 99. No definition matches it, so the body is never
    // interpreted although A5 01 01 is a well-formed U1 item.
    ToolRun unknown = decode("00 01 E3 01 80 00 00 00 00 07 A5 01 01");
    EXPECT_EQ(1, unknown.status);
    // The noise form prints transaction 0x0 and no WAIT, although the header has system bytes 7
    // and the W-bit. Both can still be read from ABS, which holds the whole message, header
    // included.
    EXPECT_EQ("MESSAGE {0x0} S99F1  :ABS: { 0x00 0x01 0xE3 0x01 0x80 0x00 0x00 0x00 0x00 0x07 0xA5 0x01 0x01 } \n\n",
              unknown.out);
    // The decoder's reason, with the byte offset from the start of the message.
    struct Row { const char* name; const char* hex; const char* err; } rows[] = {
        {"undefined", "00 01 E3 01 80 00 00 00 00 07 A5 01 01",
         "secs-decode: not decodable: S99F1: stream 99 function 1 is not defined\n"},
        {"wrong format", "00 01 06 0C 80 00 00 00 00 07 A5 01 01",
         "secs-decode: not decodable: S6F12: byte 10: item ACKC6: expected B, found U1\n"},
        {"truncated", "00 01 06 0C 80 00 00 00 00 07 21 05 01",
         "secs-decode: not decodable: S6F12: byte 10: item ACKC6: 5 bytes announced, 1 left\n"},
        {"member count", "00 01 81 0D 80 00 00 00 00 01 01 01 41 01 41",
         "secs-decode: not decodable: S1F13: byte 10: L[2] expected, found L[1]\n"},
        {"short header", "00 01 06 0C 80", "secs-decode: not decodable: 5 bytes: shorter than the 10-byte message header\n"},
    };
    // Byte 10 in these reasons is the first body byte, right after the 10-byte header. In the
    // truncated row 21 05 announces five bytes and one follows. Standard output is checked just
    // for the ABS item, which must appear even for the 5-byte input that has no full header.
    for (const Row& row : rows) {
        ToolRun run = decode(row.hex);
        EXPECT_EQ(1, run.status) << row.name;
        EXPECT_EQ(row.err, run.err) << row.name;
        EXPECT_NE(std::string::npos, run.out.find(":ABS:")) << row.name;
    }
}

TEST(SecsDecodeTool, BadUsageExitsTwo)
{
    // In order: a digit that is not hexadecimal, an odd number of digits, an unknown option, an
    // option without its file name, and --sample combined with bytes or with --hsms, each of which
    // would be a second source of input.
    for (const char* arguments : {"00 01 0G", "00 0", "--bogus", "--xml", "--sample 00", "--sample --hsms"}) {
        ToolRun run = decode(arguments);
        EXPECT_EQ(2, run.status) << arguments;
        EXPECT_NE(std::string::npos, run.err.find("usage: secs-decode")) << arguments;
        // Nothing may reach standard output, so a script reading it cannot take part of a refused
        // run for a result.
        EXPECT_EQ("", run.out) << arguments;
    }
    // --sample alone would succeed, so the exit status 2 comes from the definition file. An
    // unreadable file stops the run instead of falling back to the built-in definitions.
    ToolRun missing = decode("--xml /nonexistent/secs.xml --sample");
    EXPECT_EQ(2, missing.status);
    EXPECT_NE(std::string::npos, missing.err.find("cannot read the definition file /nonexistent/secs.xml"));
}

TEST(SecsDecodeTool, DefinitionFileAddsMessages)
{
    // S64F3 of the sample file: L[DATAID L[LOTSLOT]]. LOTSLOT is a list item
    // type, decoded as an attribute structure: its data member SLOTID keeps
    // the received list whole.
    const std::string lots = "00 01 40 03 80 00 00 00 00 02 01 02 B1 04 00 00 00 07 "
                             "01 01 01 01 01 02 41 04 4C 4F 54 31 A5 01 03";
    // Stream byte 40 is 64 without the W-bit, hence no WAIT. The inner list 01 02 holds the text
    // LOT1 and the U1 value 3, and both appear together under SLOTID.
    ToolRun withFile = decode("--xml " + kSampleFile + " " + lots);
    EXPECT_EQ(0, withFile.status) << withFile.err;
    EXPECT_EQ("MESSAGE {0x2} S64F3  { :DATAID: 7 { { :SLOTID: { \"LOT1\" 3} } } }  \n\n", withFile.out);
    // The same bytes without the file show that S64F3 comes from the file and is not built in.
    ToolRun without = decode(lots);
    EXPECT_EQ(1, without.status);
    EXPECT_EQ("secs-decode: not decodable: S64F3: stream 64 function 3 is not defined\n", without.err);
}

TEST(SecsDecodeTool, SmlFormPrintsWhatSecsEncodeReads)
{
    ToolRun s1f13 = decode("--sml 00 01 81 0D 80 00 00 00 00 01 01 02 41 01 41 41 01 42");
    EXPECT_EQ(0, s1f13.status) << s1f13.err;
    // SML has room for the W-bit, but the session id and system bytes are dropped. Item names go
    // into comments, and the final dot ends the message.
    EXPECT_EQ("S1F13 W\n<L[2]\n  <A \"A\"> /* MDLN */\n  <A \"B\"> /* SOFTREV */\n>\n.\n", s1f13.out);
    ToolRun unknown = decode("--sml 00 01 E3 01 80 00 00 00 00 07 A5 01 01");
    EXPECT_EQ(1, unknown.status);
    // Unlike the plain noise form, this one keeps the W of the header. The binary item again holds
    // the complete message with its 10 header bytes.
    EXPECT_EQ("S99F1 W /* not decodable */\n"
              "<B 0x00 0x01 0xE3 0x01 0x80 0x00 0x00 0x00 0x00 0x07 0xA5 0x01 0x01> /* ABS */\n.\n",
              unknown.out);
}

TEST(SecsDecodeTool, EmptyInputIsBadUsageNotTheSample)
{
    // Blanks, tabs and line ends count as no input, just like an empty stream. Each input is tried
    // in three modes, as the plain, HSMS and SML paths must refuse it alike.
    for (const char* input : {"", "\n", " \t\r\n\n"}) {
        for (const char* arguments : {"", "--hsms", "--sml"}) {
            ToolRun run = decode(arguments, input);
            EXPECT_EQ(2, run.status) << arguments;
            EXPECT_EQ("", run.out) << arguments;
            // A find result of 0 means the error text starts with this string. The rest of the
            // usage text is left open, so new options do not break the test.
            EXPECT_EQ(0u, run.err.find("secs-decode: no input: give the bytes as arguments or on standard input\n"
                                       "usage: secs-decode"))
                << run.err;
        }
    }
}

namespace {

// Both one-line messages carry their own line end, so the tests can join them by plain
// concatenation and still count lines.
const char* const kS1F13Line = "00 01 81 0D 80 00 00 00 00 01 01 02 41 01 41 41 01 42\n";
const char* const kS6F12Line = "00 01 06 0C 80 00 00 00 00 07 21 01 00\n";
// S1F13 as a dump over three lines; its first line alone is a complete
// header-only message, the others are not.
const char* const kS1F13Dump = "00 01 81 0D 80 00 00 00 00 01\n01 02 41 01 41\n41 01 42\n";
// The expected texts end with the empty line the tool prints after a message, so headings can be
// put between them directly.
const std::string kS1F13Plain = "MESSAGE {0x1 WAIT} S1F13  { :MDLN: \"A\" :SOFTREV: \"B\"}  \n\n";
const std::string kS6F12Plain = "MESSAGE {0x7} S6F12  :ACKC6: 0x00 \n\n";

}  // namespace

TEST(SecsDecodeTool, SeveralMessagesByLinesAndBlankLines)
{
    struct Row { const char* name; std::string input; int status; std::string out; std::string err; } rows[] = {
        {"one per line", std::string(kS1F13Line) + kS6F12Line, 0,
         "message 1, line 1\n" + kS1F13Plain + "message 2, line 2\n" + kS6F12Plain, ""},
        {"a dump wrapped over lines is one message", kS1F13Dump, 0, kS1F13Plain, ""},
        {"dumps between blank lines", std::string("\n") + kS1F13Dump + "\n \n" + kS6F12Line, 0,
         "message 1, line 2\n" + kS1F13Plain + "message 2, line 7\n" + kS6F12Plain, ""},
        {"blocks of lines between blank lines", std::string(kS6F12Line) + kS1F13Line + "\r\n" + kS1F13Dump, 0,
         "message 1, line 1\n" + kS6F12Plain + "message 2, line 2\n" + kS1F13Plain + "message 3, line 4\n" +
             kS1F13Plain,
         ""},
        {"an undecodable message among them", std::string(kS1F13Line) + "00 01 06 0C 80 00 00 00 00 07 A5 01 01\n", 1,
         "message 1, line 1\n" + kS1F13Plain + "message 2, line 2\n" +
             "MESSAGE {0x0} S6F12  :ABS: { 0x00 0x01 0x06 0x0C 0x80 0x00 0x00 0x00 0x00 0x07 0xA5 0x01 0x01 } \n\n",
         "secs-decode: message 2, line 2: not decodable: S6F12: byte 10: item ACKC6: expected B, found U1\n"},
    };
    // The last row shows that a wrong item format does not stop a line from being a message of its
    // own: the earlier message still prints, the error repeats the heading's position and the exit
    // status becomes 1.
    for (const Row& row : rows) {
        ToolRun run = decode("", row.input);
        EXPECT_EQ(row.status, run.status) << row.name;
        EXPECT_EQ(row.out, run.out) << row.name;
        EXPECT_EQ(row.err, run.err) << row.name;
    }
}

TEST(SecsDecodeTool, SeveralMessagesInSmlReadBackBySecsEncode)
{
    // Headings turn into SML comments here, so the output can be fed to the encoder unchanged.
    ToolRun run = decode("--sml", std::string(kS1F13Line) + kS6F12Line);
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ("/* message 1, line 1 */\nS1F13 W\n<L[2]\n  <A \"A\"> /* MDLN */\n  <A \"B\"> /* SOFTREV */\n>\n.\n"
              "/* message 2, line 2 */\nS6F12\n<B 0x00> /* ACKC6 */\n.\n",
              run.out);
    ToolRun back = runShell(toolPath("secs-encode"), run.out);
    EXPECT_EQ(0, back.status) << back.err;
    // The W-bit and the bodies survive the round trip. Session id, system bytes and the 80 in the
    // fifth header byte come back as zeros, because the SML text does not carry them.
    EXPECT_EQ("00 00 81 0D 00 00 00 00 00 00 01 02 41 01 41 41 01 42\n00 00 06 0C 00 00 00 00 00 00 21 01 00\n",
              back.out);
}

TEST(SecsDecodeTool, ABlockThatIsNoHexNamesItsLine)
{
    ToolRun run = decode("", std::string(kS1F13Line) + "\n" + kS6F12Line + "00 01 0G\n");
    EXPECT_EQ(2, run.status);
    EXPECT_EQ("", run.out);
    EXPECT_EQ(0u, run.err.find("secs-decode: line 3: the message must be hexadecimal bytes\nusage: secs-decode"))
        << run.err;
}

namespace {

// A recorded HSMS session, one frame per line: the host selects, S1F13/S1F14,
// S2F41/S2F42, a linktest, the equipment's S6F11 answered by S6F12, and the
// host separates. Each frame is its 4-byte length, the 10 header bytes
// (session id, W-bit and stream or 0, function or 0, PType, SType, system
// bytes) and the body.
const char* const kSession[] = {
    "00 00 00 0A FF FF 00 00 00 01 00 01 00 01",  // Select.req
    "00 00 00 0A FF FF 00 00 00 02 00 01 00 01",  // Select.rsp, status 0
    "00 00 00 0C 00 01 81 0D 00 00 00 01 00 02 01 00",  // S1F13 W <L[0]>
    // S1F14 <L[2] <B 0> <L[2] <A "TOOL-1"> <A "1.0.3">>>
    "00 00 00 20 00 01 01 0E 00 00 00 01 00 02 01 02 21 01 00 01 02 41 06 54 4F 4F 4C 2D 31 41 05 31 2E 30 2E 33",
    // S2F41 W <L[2] <A "START"> <L[1] <L[2] <A "LOTID"> <A "LOT-0001">>>>
    "00 00 00 28 00 01 82 29 00 00 00 01 00 03 01 02 41 05 53 54 41 52 54 01 01 01 02 41 05 4C 4F 54 49 44 41 08 "
    "4C 4F 54 2D 30 30 30 31",
    "00 00 00 11 00 01 02 2A 00 00 00 01 00 03 01 02 21 01 00 01 00",  // S2F42 <L[2] <B 0> <L[0]>>
    "00 00 00 0A FF FF 00 00 00 05 00 01 00 04",  // Linktest.req
    "00 00 00 0A FF FF 00 00 00 06 00 01 00 04",  // Linktest.rsp
    // S6F11 W <L[3] <U4 1> <U4 4001> <L[1] <L[2] <U4 100> <L[3] <A "LOT-0001"> <U2 500> <BOOLEAN true>>>>>
    "00 00 00 35 00 01 86 0B 00 00 00 01 00 05 01 03 B1 04 00 00 00 01 B1 04 00 00 0F A1 01 01 01 02 B1 04 00 00 "
    "00 64 01 03 41 08 4C 4F 54 2D 30 30 30 31 A9 02 01 F4 25 01 FF",
    "00 00 00 0D 00 01 06 0C 00 00 00 01 00 05 21 01 00",  // S6F12 <B 0>
    "00 00 00 0A FF FF 00 00 00 09 00 01 00 06",  // Separate.req
};

// An offset is the sum of the frames before it, each 4 length bytes plus its stated length. S1F13
// at byte 28 has length 0C, 12, so the next frame starts at 28 + 4 + 12 = 44. Control frames give
// a heading alone; data messages add their decoded form, where system bytes 0x00010002 print as
// 0x10002 without leading zeros.
const std::string kSessionPrinted =
    "byte 0: Select.req, session 0xFFFF, system bytes 0x00010001\n"
    "byte 14: Select.rsp, session 0xFFFF, system bytes 0x00010001, status 0\n"
    "byte 28: data message, session 0x0001, system bytes 0x00010002\n"
    "MESSAGE {0x10002 WAIT} S1F13  { }  \n\n"
    "byte 44: data message, session 0x0001, system bytes 0x00010002\n"
    "MESSAGE {0x10002} S1F14  { :COMMACK: 0x00 { :MDLN: \"TOOL-1\" :SOFTREV: \"1.0.3\"} }  \n\n"
    "byte 80: data message, session 0x0001, system bytes 0x00010003\n"
    "MESSAGE {0x10003 WAIT} S2F41  { :RCMD: \"START\" { { :CPNAME: \"LOTID\" :CPVAL: \"LOT-0001\"} } }  \n\n"
    "byte 124: data message, session 0x0001, system bytes 0x00010003\n"
    "MESSAGE {0x10003} S2F42  { :HCACK: 0x00 { } }  \n\n"
    "byte 145: Linktest.req, session 0xFFFF, system bytes 0x00010004\n"
    "byte 159: Linktest.rsp, session 0xFFFF, system bytes 0x00010004\n"
    "byte 173: data message, session 0x0001, system bytes 0x00010005\n"
    "MESSAGE {0x10005 WAIT} S6F11  { :DATAID: 1 :CEID: 4001 { { :RPTID: 100 { :V: \"LOT-0001\" :V: 500 :V: true} } "
    "} }  \n\n"
    "byte 230: data message, session 0x0001, system bytes 0x00010005\n"
    "MESSAGE {0x10005} S6F12  :ACKC6: 0x00 \n\n"
    "byte 247: Separate.req, session 0xFFFF, system bytes 0x00010006\n";

// The session's frames joined by `separator`, each frame's blanks removed
// when `joined`.
std::string sessionText(const std::string& separator, bool joined)
{
    std::string text;
    for (const char* frame : kSession) {
        std::string hex = frame;
        // std::remove moves the kept digits to the front and erase cuts off the leftover tail;
        // neither call is enough alone.
        if (joined)
            hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
        // The separator also follows the last frame, so the tests cover trailing white space as
        // well.
        text += hex + separator;
    }
    return text;
}

}  // namespace

TEST(SecsDecodeTool, HsmsSessionNamesControlMessagesAndDecodesDataMessages)
{
    // As typed, as one joined line of hex, and as tshark's raw follow lines
    // (one per segment, the second node's indented by a tab).
    struct Row { const char* name; std::string input; } rows[] = {
        {"one frame per line", sessionText("\n", false)},
        {"joined", sessionText("", true)},
        {"tshark lines", sessionText("\n\t", true)},
    };
    for (const Row& row : rows) {
        ToolRun run = decode("--hsms", row.input);
        EXPECT_EQ(0, run.status) << row.name << run.err;
        EXPECT_EQ(kSessionPrinted, run.out) << row.name;
        EXPECT_EQ("", run.err) << row.name;
    }
    // Blanks, not line ends, separate the frames here: the text becomes part of a shell command,
    // and a line end would finish that command.
    ToolRun fromArguments = decode("--hsms " + sessionText(" ", false));
    EXPECT_EQ(kSessionPrinted, fromArguments.out);
}

TEST(SecsDecodeTool, HsmsHeadingsAreCommentsInTheSmlAndXmlForms)
{
    // No blank is needed between the frames, as the digits still pair up across the joint: the
    // final 01 and the next 00 read as 0100.
    std::string firstFrames = std::string(kSession[0]) + kSession[1];
    ToolRun sml = decode("--sml --hsms", firstFrames + kSession[9]);
    EXPECT_EQ(0, sml.status) << sml.err;
    EXPECT_EQ("/* byte 0: Select.req, session 0xFFFF, system bytes 0x00010001 */\n"
              "/* byte 14: Select.rsp, session 0xFFFF, system bytes 0x00010001, status 0 */\n"
              "/* byte 28: data message, session 0x0001, system bytes 0x00010005 */\n"
              "S6F12\n<B 0x00> /* ACKC6 */\n.\n",
              sml.out);
    // With control frames alone the output is nothing but comments, without any message element.
    ToolRun xml = decode("--xml-form --hsms", firstFrames);
    EXPECT_EQ("<!-- byte 0: Select.req, session 0xFFFF, system bytes 0x00010001 -->\n"
              "<!-- byte 14: Select.rsp, session 0xFFFF, system bytes 0x00010001, status 0 -->\n",
              xml.out);
}

TEST(SecsDecodeTool, HsmsFramesOfEveryTypeAndTheOnesThatAreNone)
{
    // Where the status and reason values come from: Deselect.rsp has header bytes 00 01 00 02, and
    // the fourth gives status 2. Reject.req has 00 04 there, rejected type 0 and then reason 4.
    // SType and PType print in decimal, so 0A shows as 10. In the undecodable row ABS leaves out
    // the length bytes and has 0x80 where the frame has 00 in the fifth header byte; byte 0
    // locates the frame, byte 10 the item within the message.
    struct Row { const char* name; const char* frame; int status; const char* out; const char* err; } rows[] = {
        {"Deselect.req", "00 00 00 0A FF FF 00 00 00 03 12 34 56 78", 0,
         "byte 0: Deselect.req, session 0xFFFF, system bytes 0x12345678\n", ""},
        {"Deselect.rsp", "00 00 00 0A 00 01 00 02 00 04 12 34 56 78", 0,
         "byte 0: Deselect.rsp, session 0x0001, system bytes 0x12345678, status 2\n", ""},
        {"Select.rsp refused", "00 00 00 0A FF FF 00 01 00 02 00 01 00 01", 0,
         "byte 0: Select.rsp, session 0xFFFF, system bytes 0x00010001, status 1\n", ""},
        {"Reject.req", "00 00 00 0A 00 01 00 04 00 07 00 01 00 09", 0,
         "byte 0: Reject.req, session 0x0001, system bytes 0x00010009, reason 4, rejected type 0\n", ""},
        {"SType 8", "00 00 00 0A FF FF 00 00 00 08 00 01 00 02", 1,
         "byte 0: PType 0 SType 8, session 0xFFFF, system bytes 0x00010002\n",
         "secs-decode: byte 0: PType 0 SType 8 is no HSMS message\n"},
        {"SType 10", "00 00 00 0A FF FF 00 00 00 0A 00 01 00 02", 1,
         "byte 0: PType 0 SType 10, session 0xFFFF, system bytes 0x00010002\n",
         "secs-decode: byte 0: PType 0 SType 10 is no HSMS message\n"},
        {"PType 1", "00 00 00 0C 00 01 81 0D 01 00 00 01 00 02 01 00", 1,
         "byte 0: PType 1 SType 0, session 0x0001, system bytes 0x00010002\n",
         "secs-decode: byte 0: PType 1 SType 0 is no HSMS message\n"},
        {"control message with a body", "00 00 00 0B FF FF 00 00 00 05 00 01 00 04 00", 1,
         "byte 0: Linktest.req, session 0xFFFF, system bytes 0x00010004\n",
         "secs-decode: byte 0: Linktest.req of frame length 11: a control message is its header alone\n"},
        {"undecodable data message", "00 00 00 0D 00 01 06 0C 00 00 00 01 00 05 A5 01 00", 1,
         "byte 0: data message, session 0x0001, system bytes 0x00010005\n"
         "MESSAGE {0x0} S6F12  :ABS: { 0x00 0x01 0x06 0x0C 0x80 0x00 0x00 0x01 0x00 0x05 0xA5 0x01 0x00 } \n\n",
         "secs-decode: byte 0: not decodable: S6F12: byte 10: item ACKC6: expected B, found U1\n"},
    };
    for (const Row& row : rows) {
        // The frame after it is printed all the same.
        ToolRun run = decode("--hsms", std::string(row.frame) + " " + kSession[6]);
        EXPECT_EQ(row.status, run.status) << row.name;
        // A frame of n bytes is written in 3n - 1 characters, so the division gives n - 1 and
        // adding 1 gives n. For 14 bytes: 41 / 3 = 13, plus 1 is 14, the offset of the frame that
        // follows.
        size_t next = std::string(row.frame).size() / 3 + 1;
        EXPECT_EQ(std::string(row.out) + "byte " + std::to_string(next) +
                      ": Linktest.req, session 0xFFFF, system bytes 0x00010004\n",
                  run.out)
            << row.name;
        EXPECT_EQ(row.err, run.err) << row.name;
    }
}

TEST(SecsDecodeTool, HsmsLastFrameCutShortOrLyingIsReportedAfterTheFramesBeforeIt)
{
    // Two complete frames of 14 bytes each put the faulty tail at byte 28.
    const std::string before = std::string(kSession[0]) + " " + kSession[1] + " ";
    const std::string printed = "byte 0: Select.req, session 0xFFFF, system bytes 0x00010001\n"
                                "byte 14: Select.rsp, session 0xFFFF, system bytes 0x00010001, status 0\n";
    // The count of bytes that follow excludes the 4 length bytes. The frame of length 9 is
    // complete and still refused, since a header needs 10. The largest length, 4294967295, guards
    // the range check: adding 4 to it in 32 bits would wrap around to 3 and look as if it fitted.
    struct Row { const char* name; const char* tail; const char* err; } rows[] = {
        {"cut in the length", "00 00", "secs-decode: byte 28: frame cut short: 2 of the 4 length bytes\n"},
        {"cut in the header", "00 00 00 0C 00 01 81 0D 00 00",
         "secs-decode: byte 28: frame length 12, only 6 bytes follow\n"},
        {"cut in the body", "00 00 00 0C 00 01 81 0D 00 00 00 01 00 02 01",
         "secs-decode: byte 28: frame length 12, only 11 bytes follow\n"},
        {"length shorter than a header", "00 00 00 09 FF FF 00 00 00 05 00 01 00",
         "secs-decode: byte 28: frame length 9, shorter than the 10-byte message header\n"},
        {"length past the end", "FF FF FF FF FF FF 00 00 00 05 00 01 00 04",
         "secs-decode: byte 28: frame length 4294967295, only 10 bytes follow\n"},
    };
    for (const Row& row : rows) {
        ToolRun run = decode("--hsms", before + row.tail);
        EXPECT_EQ(1, run.status) << row.name;
        // The faulty frame gets no heading on standard output; it is reported on standard error
        // alone.
        EXPECT_EQ(printed, run.out) << row.name;
        EXPECT_EQ(row.err, run.err) << row.name;
    }
    // Text that is not hexadecimal is bad usage, exit 2, whereas a cut frame in valid hexadecimal
    // gives exit 1.
    ToolRun noHex = decode("--hsms", before + "zz");
    EXPECT_EQ(2, noHex.status);
    EXPECT_EQ(0u, noHex.err.find("secs-decode: the HSMS stream must be hexadecimal bytes\nusage: secs-decode"));
}

TEST(SecsDecodeTool, TsharkFollowOutputThroughTheReadmePipeline)
{
    // What tshark -q -z follow,tcp,raw,0 prints for the first frames of the
    // session: header lines, then one line per segment, the second node's
    // indented by a tab.
    const std::string follow = "\n"
                               "===================================================================\n"
                               "Follow: tcp,raw\n"
                               "Filter: tcp.stream eq 0\n"
                               "Node 0: 127.0.0.1:46132\n"
                               "Node 1: 127.0.0.1:5000\n"
                               "0000000affff0000000100010001\n"
                               "\t0000000affff0000000200010001\n"
                               "0000000c0001810d0000000100020100\n"
                               "===================================================================\n";
    // grep keeps lines made up of hexadecimal digits after optional white space, which drops the
    // rulers, the empty line and the Follow, Filter and Node lines. tr then joins the segments
    // into one line of digits. A pipeline normally returns the status of its last command, so the
    // status checked below is the decoder's.
    ToolRun run = runShell("grep -E '^[[:space:]]*[0-9a-fA-F]+$' | tr -d '[:space:]' | " + toolPath("secs-decode") +
                               " --hsms",
                           follow);
    EXPECT_EQ(0, run.status) << run.err;
    // The three segments are the first three session frames, so the expected text is the session
    // output up to the heading of the fourth, at byte 44.
    EXPECT_EQ(kSessionPrinted.substr(0, kSessionPrinted.find("byte 44:")), run.out);
}
