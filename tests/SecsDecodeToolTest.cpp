// Runs the installed decoder program secs-decode for real: the built-in
// example, hexadecimal input from arguments and standard input, the XML
// and SML forms, definitions from a file, undecodable messages (exit 1) and bad
// usage (exit 2).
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

// Runs secs-decode with the arguments (a shell word list) and optional text
// on standard input.
ToolRun decode(const std::string& arguments, const std::string& input = "")
{
    // The arguments are joined to the program path without quoting, so each blank-separated hex
    // byte reaches the tool as a word of its own. An argument that itself holds a blank or a shell
    // special character would have to be quoted by the caller.
    return runShell(toolPath("secs-decode") + " " + arguments, input);
}

// SECS_SOURCE_DIR must be defined by the build as a string literal. The path later goes unquoted
// into a command line, so it must not contain blanks.
const std::string kSampleFile = std::string(SECS_SOURCE_DIR) + "/examples/secs.xml";

}  // namespace

TEST(SecsDecodeTool, WithoutInputDecodesTheBuiltInEventReport)
{
    // No arguments and empty standard input together select the built-in example; hex text on
    // standard input would be decoded instead, as the next test does.
    ToolRun run = decode("");
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ("MESSAGE {0x1 WAIT} S6F11  { :DATAID: 1 :CEID: 4001 { { :RPTID: 100 { :V: \"LOT-0001\" :V: 500 "
              ":V: true} } } }  \n\n",
              run.out);
    EXPECT_EQ("", run.err);
}

TEST(SecsDecodeTool, ReadsHexFromArgumentsAndStandardInput)
{
    // The first ten bytes are the header: 0x81 is the wait bit 0x80 plus stream 1, 0x0D is
    // function 13, and the last four bytes give transaction 1. In the body, 01 02 opens a list of
    // two and 41 01 41 is a one-character ASCII item, "A".
    const char* s1f13 = "00 01 81 0D 80 00 00 00 00 01 01 02 41 01 41 41 01 42";
    const std::string expected = "MESSAGE {0x1 WAIT} S1F13  { :MDLN: \"A\" :SOFTREV: \"B\"}  \n\n";
    EXPECT_EQ(expected, decode(s1f13).out);
    // Same message with 0x prefixes, lower-case digits, line breaks and several bytes run
    // together, so none of these may change the result.
    EXPECT_EQ(expected, decode("", "0x00 0x01 0x81 0x0d 0x80 0x00\n0x00 0x00 0x00 0x01\n010241014141 0142\n").out);
    ToolRun xml = decode(std::string("--xml-form ") + s1f13);
    EXPECT_EQ(0, xml.status);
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
    // B1 04 introduces a four-byte U4, so 00 00 0F A1 is CEID 4001. The last item announces 0C, or
    // 12 bytes, which makes three U4 values. Plain text puts them in braces, while the XML form
    // keeps them in a single item element.
    ToolRun plain = decode(report);
    EXPECT_EQ(0, plain.status) << plain.err;
    EXPECT_EQ("MESSAGE {0x1 WAIT} S6F11  { :DATAID: 1 :CEID: 4001 { { :RPTID: 100 { :V: { 10 20 30 }} } } }  \n\n",
              plain.out);
    ToolRun xml = decode(std::string("--xml-form ") + report);
    EXPECT_EQ(0, xml.status) << xml.err;
    EXPECT_EQ("<secs:message sf=\"S6F11\" wait=\"TRUE\" transaction=\"1\">\n <body> <List>     "
              "<item name=\"DATAID\" type=\"uint4\">  1    </item>\n    <item name=\"CEID\" type=\"uint4\">  4001    "
              "</item>\n <List>  <List>     <item name=\"RPTID\" type=\"uint4\">  100    </item>\n <List>     "
              "<item name=\"V\" type=\"uint4\">  10 20 30    </item>\n </List>  </List>  </List>  </List>   "
              "</body>\n</secs:message> \n",
              xml.out);
}

TEST(SecsDecodeTool, UndecodableMessagesPrintAsNoiseWithTheReason)
{
    // 0xE3 is the wait bit plus stream 99. The noise form prints the whole message, header
    // included, as ABS, and shows transaction 0x0 instead of the 7 in the header.
    ToolRun unknown = decode("00 01 E3 01 80 00 00 00 00 07 A5 01 01");
    EXPECT_EQ(1, unknown.status);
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
    // Offsets count from the header, so byte 10 is the first body byte. In the truncated row, 21
    // 05 announces five bytes but only 01 follows. The short header stops decoding before any
    // stream or function is named, so its reason gives only the length.
    for (const Row& row : rows) {
        ToolRun run = decode(row.hex);
        EXPECT_EQ(1, run.status) << row.name;
        EXPECT_EQ(row.err, run.err) << row.name;
        EXPECT_NE(std::string::npos, run.out.find(":ABS:")) << row.name;
    }
}

TEST(SecsDecodeTool, BadUsageExitsTwo)
{
    // In order: a digit that is not hexadecimal, an odd number of digits, an unknown option, and
    // an option lacking its file name. Standard output must stay empty, unlike for undecodable
    // messages, which still print there.
    for (const char* arguments : {"00 01 0G", "00 0", "--bogus", "--xml"}) {
        ToolRun run = decode(arguments);
        EXPECT_EQ(2, run.status) << arguments;
        EXPECT_NE(std::string::npos, run.err.find("usage: secs-decode")) << arguments;
        EXPECT_EQ("", run.out) << arguments;
    }
    ToolRun missing = decode("--xml /nonexistent/secs.xml");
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
    // 0x40 is stream 64 without the wait bit, hence no WAIT in the output. After DATAID 7 come a
    // list of one LOTSLOT, its one-member structure, and the pair "LOT1" and 3 that SLOTID keeps.
    ToolRun withFile = decode("--xml " + kSampleFile + " " + lots);
    EXPECT_EQ(0, withFile.status) << withFile.err;
    EXPECT_EQ("MESSAGE {0x2} S64F3  { :DATAID: 7 { { :SLOTID: { \"LOT1\" 3} } } }  \n\n", withFile.out);
    // The same bytes fail without the file, which shows that the definition came from it and not
    // from the built-in set.
    ToolRun without = decode(lots);
    EXPECT_EQ(1, without.status);
    EXPECT_EQ("secs-decode: not decodable: S64F3: stream 64 function 3 is not defined\n", without.err);
}

TEST(SecsDecodeTool, SmlFormPrintsWhatSecsEncodeReads)
{
    // SML has no place for member names, so they appear only as comments; the wait bit becomes W.
    ToolRun s1f13 = decode("--sml 00 01 81 0D 80 00 00 00 00 01 01 02 41 01 41 41 01 42");
    EXPECT_EQ(0, s1f13.status) << s1f13.err;
    EXPECT_EQ("S1F13 W\n<L[2]\n  <A \"A\"> /* MDLN */\n  <A \"B\"> /* SOFTREV */\n>\n.\n", s1f13.out);
    // An undecodable message still exits with 1 in this form, and all 13 raw bytes become one
    // binary item.
    ToolRun unknown = decode("--sml 00 01 E3 01 80 00 00 00 00 07 A5 01 01");
    EXPECT_EQ(1, unknown.status);
    EXPECT_EQ("S99F1 W /* not decodable */\n"
              "<B 0x00 0x01 0xE3 0x01 0x80 0x00 0x00 0x00 0x00 0x07 0xA5 0x01 0x01> /* ABS */\n.\n",
              unknown.out);
}
