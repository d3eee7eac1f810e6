// Pins the reading of the XML message-definition file over the built-in
// definitions: format names and codes, item and message attributes, body
// layouts, list references (a list of 100,000 members among them) and
// inquiry linking, the error texts with the file and line of their element,
// white space around names, reading the same file twice, and hostile,
// truncated or malformed files.
#include "SECSXmlParser.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "DefinitionFiles.h"
#include "LogCapture.h"
#include "ZS2DefineMessage.h"
#include "ZS2ItemDictionary.h"
#include "ZS2ItemType.h"
#include "ZS2MessageDictionary.h"
#include "ZS2MessageType.h"
#include "ZS2StringSink.h"

namespace {

// SECS_SOURCE_DIR has to be a string literal, because it is joined to the path at compile time.
// The sample is therefore found whatever the working directory of the test run is.
const char kSampleFile[] = SECS_SOURCE_DIR "/examples/secs.xml";

// A layout in list notation: L[...] for an anonymous list, the name for a
// named definition (a named list definition is not expanded: it may be recursive).
std::string notation(const ZS2Itemtypes& layout)
{
    // An empty layout gives an empty text and an empty anonymous list gives L[]. DATAID followed
    // by an anonymous list that holds V gives "DATAID L[V]". The recursion ends because it enters
    // anonymous lists alone: ATTRDATA, which is among its own members, is printed by name.
    std::string text;
    for (const ZS2ItemType* member : layout.members()) {
        if (!text.empty())
            text += ' ';
        // isList() is asked first because the cast to ZS2Itemtypes below is valid for a list
        // object alone.
        if (member->isList() && member->itemName() == "List")
            text += "L[" + notation(*static_cast<const ZS2Itemtypes*>(member)) + "]";
        else
            text += member->itemName();
    }
    return text;
}

std::string memberNames(const ZS2ItemType* list)
{
    // Null and a plain item both give "(not a list)", while a list without members gives an empty
    // text. Tests can so tell an item that is missing or plain from a list whose references were
    // not linked.
    return list && list->isList() ? notation(*static_cast<const ZS2Itemtypes*>(list)) : "(not a list)";
}

std::string wrap(const std::string& itemTypes, const std::string& messages)
{
    return "<secs><itemTypes>" + itemTypes + "</itemTypes><messages>" + messages + "</messages></secs>";
}

// The other section is still written, but empty, so these files also show that an empty section is
// accepted.
std::string itemTypes(const std::string& itemTypes) { return wrap(itemTypes, ""); }
std::string messages(const std::string& messages) { return wrap("", messages); }

// The dictionaries are singletons that outlive a test, so each test starts by putting them back to
// the built-in definitions. m_parser is new for each test, whereas tests that call
// SECSXmlParser::instance() use a reader shared by the whole process.
class SECSXmlParserTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion in reset() returns from reset() alone. The failure is recorded, but
        // SetUp goes on.
        reset();
        std::string pattern = testing::TempDir() + "secsxmlXXXXXX";
        // mkdtemp overwrites the six X in place with the name it chose, so it needs the writable
        // buffer of the string and not c_str().
        ASSERT_NE(nullptr, mkdtemp(&pattern[0]));
        m_dir = pattern;
    }
    // Everything a test puts into its directory goes with it, the fifo and the symbolic link of
    // OnlyRegularFilesAreRead included. A link is removed itself, not followed.
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // Back to the built-in definitions alone.
    static void reset()
    {
        // Messages are dropped before items because body layouts refer to item types by pointer.
        // In this order the dictionary holds no layout whose items have already been erased.
        // define() then fills both again, and 0 means that it succeeded.
        ZS2MessageDictionary::instance()->close();
        ZS2ItemDictionary::instance()->eraseAll();
        ASSERT_EQ(0, ZS2DefineMessage::define());
    }

    std::string write(const std::string& content, const std::string& name = "secs.xml")
    {
        std::string path = m_dir + "/" + name;
        // The unnamed stream is destroyed at the end of this statement, so the content is flushed
        // and the file closed before the path is returned to a reader. Binary mode keeps \r\n as
        // written. A second call with the same name replaces the file, which the tests with
        // several rows rely on.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // The path returned by write() is a temporary, but it lives until the full expression ends, so
    // the pointer from c_str() stays valid during the reading.
    int read(const std::string& content) { return m_parser.parseMessage(write(content).c_str()); }

    // The place of an element of the file written under name: "FILE:LINE".
    std::string place(unsigned line, const std::string& name = "secs.xml") const
    {
        return m_dir + "/" + name + ":" + std::to_string(line);
    }

    // The reader's records, each followed by the record of the place of its
    // element, which the same operation logs.
    std::string located(const std::string& records, unsigned line = 1) const
    {
        // For the record "SECSXmlParser::parseBody: text." the result is that line followed by
        // "SECSXmlParser::parseBody: at DIR/secs.xml:1." on a line of its own. All the records
        // given get the same line number, so this suits only files whose faulty elements share a
        // line. An empty input gives an empty text, which lets rows without an error use it too.
        std::string out;
        for (size_t at = 0; at < records.size();) {
            // Each step takes one record with its line break. If the last record has none, find()
            // gives npos and the minimum falls back to the last character, so the loop still ends
            // at the end of the text.
            const size_t end = std::min(records.find('\n', at), records.size() - 1) + 1;
            const std::string record = records.substr(at, end - at);
            // The first ": " ends the operation name. The "::" inside the name does not match,
            // because no blank follows it.
            out += record + record.substr(0, record.find(": ") + 2) + "at " + place(line) + ".\n";
            at = end;
        }
        return out;
    }

    // The result is null when no item has that name, and several tests use this to show that
    // nothing was registered.
    static ZS2ItemType* item(const char* name) { return ZS2ItemDictionary::instance()->find(name); }
    // The number holds the stream in the high byte and the function in the low byte: S6F11 is 6 *
    // 256 + 11 = 0x060B, and S64F1 is 0x4001. The result is null for a message that is not
    // defined.
    static ZS2MessageType* message(unsigned sf) { return ZS2MessageDictionary::instance()->search(sf); }

    std::string m_dir;
    SECSXmlParser m_parser;
};

TEST_F(SECSXmlParserTest, SampleFileAddsItemsReplacesMessagesAndLinksInquiries)
{
    LogCapture log;
    // The pointer is taken before the reading so that the test can show two things afterwards: the
    // dictionary answers with another object, and the old object can still be used by whoever
    // holds it.
    const ZS2MessageType* builtin = message(0x060B);
    ASSERT_EQ(0, m_parser.parseMessage(kSampleFile));
    EXPECT_EQ("", log.errors());

    const ZS2ItemType* lotid = item("LOTID");
    ASSERT_NE(nullptr, lotid);
    // 0xF010 joins the mask of all unsigned integers, 0xF000, with that of ASCII, 0x10.
    // formatNames() shortens the complete group to U() instead of naming its four sizes.
    EXPECT_EQ(0xF010u, lotid->formats());
    EXPECT_EQ(16, lotid->defaultFormat());
    EXPECT_EQ("ASCII U()", lotid->formatNames());
    const ZS2ItemType* lotslot = item("LOTSLOT");
    ASSERT_NE(nullptr, lotslot);
    // LOTSLOT answers both questions with true. The two are not the same thing:
    // ListItemTypesGetTheirMembersAtTheEnd has an item that is an object but not a list.
    EXPECT_TRUE(lotslot->isList());
    EXPECT_TRUE(lotslot->isObject());
    EXPECT_EQ(0, lotslot->defaultFormat());
    EXPECT_EQ("LOTID SLOTID", memberNames(lotslot));

    const ZS2MessageType* s6f11 = message(0x060B);
    ASSERT_NE(nullptr, s6f11);
    EXPECT_NE(builtin, s6f11);
    EXPECT_EQ("S6F11", builtin->name());  // the replaced definition stays valid
    EXPECT_EQ("EVENT", s6f11->manager());
    EXPECT_EQ(2, s6f11->dir());
    EXPECT_TRUE(s6f11->wait());
    // 0xFFFF marks a message that may span several blocks and needs an inquiry first. Which
    // inquiry that is stands apart in inqNum(), here 0x605 for S6F5.
    EXPECT_EQ(0xFFFF, s6f11->multi());
    EXPECT_EQ(0x605u, s6f11->inqNum());
    EXPECT_EQ("L[DATAID CEID L[L[RPTID L[V]]]]", notation(s6f11->body()));
    EXPECT_TRUE(message(0x0605)->isInquire());
    EXPECT_TRUE(message(0x0606)->isGrant());

    // Stream 64 has no built-in definitions, so what is found here can come only from the sample.
    // S64F3 refers to S64F1 as its inquiry, 0x4001.
    ASSERT_NE(nullptr, message(0x4001));
    EXPECT_TRUE(message(0x4001)->isInquire());
    EXPECT_TRUE(message(0x4002)->isGrant());
    EXPECT_FALSE(message(0x4002)->wait());
    EXPECT_EQ(1, message(0x4002)->dir());
    EXPECT_EQ(0x4001u, message(0x4003)->inqNum());
    EXPECT_EQ("L[DATAID L[LOTSLOT]]", notation(message(0x4003)->body()));
    EXPECT_EQ("ACKC6", notation(message(0x4004)->body()));
    EXPECT_TRUE(ZS2MessageDictionary::instance()->existStreamNum(64));
}

TEST_F(SECSXmlParserTest, FormatNamesGiveTheirMaskAndTypeGivesTheFormatCode)
{
    struct Row {
        const char* name;
        unsigned mask;
        int code;
    };
    // A name ending in x stands for its whole group, so its mask is the union of the sizes: intx
    // is 0x100 + 0x200 + 0x400 + 0x800 = 0xF00. As a default it must give one code, which is that
    // of the 4-byte size for integers (28 and 44) but of the 8-byte size for floatx (32). The
    // codes do not rise with the size: int8 is 24 and int1 is 25.
    const Row rows[] = {
        {"list", 0x1, 0},         {"binary", 0x2, 8},       {"boolean", 0x4, 9},     {"ascii", 0x10, 16},
        {"jis", 0x20, 17},        {"unicode", 0x40, 18},    {"intx", 0xF00, 28},     {"int1", 0x100, 25},
        {"int2", 0x200, 26},      {"int4", 0x400, 28},      {"int8", 0x800, 24},     {"uintx", 0xF000, 44},
        {"uint1", 0x1000, 41},    {"uint2", 0x2000, 42},    {"uint4", 0x4000, 44},   {"uint8", 0x8000, 40},
        {"floatx", 0xC0000, 32},  {"float4", 0x40000, 36},  {"float8", 0x80000, 32},
    };
    for (const Row& row : rows) {
        LogCapture log;
        // Each row registers a name of its own, so no row can pass because of what an earlier one
        // left, and no reset is needed between them.
        std::string name = std::string("T_") + row.name;
        ASSERT_EQ(0, read(itemTypes("<itemType name=\"" + name + "\" type=\"" + row.name + "\"><format>" + row.name +
                                    "</format></itemType>")))
            << row.name;
        const ZS2ItemType* type = item(name.c_str());
        ASSERT_NE(nullptr, type) << row.name;
        // The mask comes from the format element and the code from the type attribute. Both name
        // the same format here, so a row checks both translations of one name.
        EXPECT_EQ(row.mask, type->formats()) << row.name;
        EXPECT_EQ(row.code, type->defaultFormat()) << row.name;
        EXPECT_EQ("", log.errors()) << row.name;
    }
}

TEST_F(SECSXmlParserTest, FormatTextIsCutAtTheFirstBlankOrLineBreak)
{
    // In the last text the second word is dropped and not added: the mask is 0x4000 for uint4
    // alone, not 0x4200. The type attribute "uint4 x" is cut by the same rule, so the default
    // stays 44. CUT is defined again in each pass over the definition of the pass before.
    const char* texts[] = {"uint4 ", "uint4\nmore", "uint4\r\n", "uint4 int2"};
    for (const char* text : texts) {
        LogCapture log;
        ASSERT_EQ(0, read(itemTypes(std::string("<itemType name=\"CUT\" type=\"uint4 x\"><format>") + text +
                                    "</format></itemType>")))
            << text;
        EXPECT_EQ(0x4000u, item("CUT")->formats()) << text;
        EXPECT_EQ(44, item("CUT")->defaultFormat()) << text;
        EXPECT_EQ("", log.errors());
    }
}

TEST_F(SECSXmlParserTest, TwoFormatElementsCollectTheirMasks)
{
    ASSERT_EQ(0, read(itemTypes("<itemType name=\"TWO\" type=\"ascii\"><format>ascii</format>"
                                "<format>uint4</format></itemType>")));
    // 0x4010 is 0x4000 for uint4 plus 0x10 for ascii. Allowing more than one format does not make
    // an item a list.
    EXPECT_EQ(0x4010u, item("TWO")->formats());
    EXPECT_EQ("ASCII U4", item("TWO")->formatNames());
    EXPECT_FALSE(item("TWO")->isList());
}

TEST_F(SECSXmlParserTest, FormatErrorsEndTheItemTypeAndTheReading)
{
    struct Row {
        const char* itemType;
        const char* log;
    };
    // The rows hold these rules: format names are case-sensitive, so UINT4 is unknown; good
    // formats before a blank one do not save the item type; a format that has only a list child
    // has an empty name; and an unknown attribute is an error here, while an unknown child element
    // is only reported. A missing name and an empty name give the same text.
    const Row rows[] = {
        {"<itemType name=\"BAD\"><format>UINT4</format></itemType>",
         "SECSXmlParser::parseFormat: Item format was not found (UINT4).\n"},
        {"<itemType name=\"BAD\"><format>ascii</format><format>uint4 </format><format> \t\r\n</format></itemType>",
         "SECSXmlParser::parseFormat: Item format was not found ().\n"},
        {"<itemType name=\"BAD\"><format><list><item>MDLN</item></list></format></itemType>",
         "SECSXmlParser::parseFormat: Item format was not found ().\n"},
        {"<itemType name=\"BAD\" type=\"word\"><format>ascii</format></itemType>",
         "SECSXmlParser::parseItemType: ItemType(BAD) is defined invalid default faormat (word).\n"},
        {"<itemType name=\"BAD\" size=\"4\"><format>ascii</format></itemType>",
         "SECSXmlParser::parseItemType: ItemType(BAD) is defined invalid attribute (size).\n"},
        {"<itemType type=\"ascii\"><format>ascii</format></itemType>",
         "SECSXmlParser::parseItemType: ItemType() is defined without name.\n"},
        {"<itemType name=\"\"><format>ascii</format></itemType>",
         "SECSXmlParser::parseItemType: ItemType() is defined without name.\n"},
    };
    for (const Row& row : rows) {
        // FIRST stays registered after a failed reading, so without this the next row would find
        // it there from the row before.
        reset();
        LogCapture log;
        // The bad item type stands between two good ones. FIRST shows that a failure does not undo
        // earlier definitions, and AFTER shows that nothing behind it is read.
        EXPECT_EQ(-1, read(itemTypes(std::string("<itemType name=\"FIRST\"><format>ascii</format></itemType>") +
                                     row.itemType + "<itemType name=\"AFTER\"><format>ascii</format></itemType>")))
            << row.itemType;
        EXPECT_EQ(located(row.log), log.errors());
        EXPECT_NE(nullptr, item("FIRST")) << "registered before the failure";
        EXPECT_EQ(nullptr, item("BAD"));
        EXPECT_EQ(nullptr, item("AFTER"));
        EXPECT_EQ(nullptr, item("")) << row.itemType;
    }
}

TEST_F(SECSXmlParserTest, ItemTypeWithoutTypeKeepsOrChoosesItsDefaultFormat)
{
    ASSERT_EQ(0, read(itemTypes("<itemType name=\"MDLN\"><format>ascii</format><format>jis</format></itemType>"
                                "<itemType name=\"CEID\"><format>uint4</format></itemType>"
                                "<itemType name=\"NEWNUM\"><format>uint2</format><format>int2</format></itemType>")));
    // The three items show the three cases for a missing type attribute. MDLN keeps its built-in
    // default because the new mask, 0x10 + 0x20 = 0x30, still holds it. CEID loses ASCII and takes
    // the one format left, 44. NEWNUM has no earlier default, and gets 26 for int2 although uint2
    // stands first in the file.
    EXPECT_EQ(16, item("MDLN")->defaultFormat());  // A is still allowed
    EXPECT_EQ(0x30u, item("MDLN")->formats());
    EXPECT_EQ(44, item("CEID")->defaultFormat());  // A is no longer allowed
    EXPECT_EQ(26, item("NEWNUM")->defaultFormat());
}

TEST_F(SECSXmlParserTest, ListItemTypesGetTheirMembersAtTheEnd)
{
    LogCapture log;
    // The list names a member defined later in the file, and one that does not exist.
    ASSERT_EQ(0, read(itemTypes("<itemType name=\"PAIR\" type=\"list\"><format>list\n"
                                "<list><item>LATER</item><item>NOSUCH</item><item>MDLN</item></list></format>"
                                "</itemType>"
                                "<itemType name=\"LATER\"><format>binary</format></itemType>"
                                "<itemType name=\"SOFTREV\"><format>list<list><item>MDLN</item></list></format>"
                                "</itemType>")));
    // Members are linked after the whole file has been read, so LATER is found although it is
    // defined after PAIR. The unknown name is left out, the others keep their order, and the
    // reading still succeeds with 0.
    EXPECT_EQ("LATER MDLN", memberNames(item("PAIR")));
    EXPECT_TRUE(item("PAIR")->isObject());
    EXPECT_FALSE(item("SOFTREV")->isList());  // a built-in plain item stays plain
    EXPECT_TRUE(item("SOFTREV")->isObject());
    EXPECT_EQ(0x1u, item("SOFTREV")->formats());
    EXPECT_EQ(located("SECSXmlParser::parseElements: The item was not found (NOSUCH).\n"
                      "SECSXmlParser::parseElements: The item was not list (SOFTREV).\n",
                      2),
              log.errors());
}

// Each member of a list item type was compared with every member appended
// before it, so a list of 16,000 members took seconds to link.
TEST_F(SECSXmlParserTest, ListOfAHundredThousandMembersIsLinkedWhole)
{
    const unsigned members = 100000;
    LogCapture log;
    ASSERT_EQ(0, read(listTypeFile(members)));
    EXPECT_EQ("", log.errors());
    const ZS2ItemType* found = item("BIGLIST");
    ASSERT_NE(nullptr, found);
    // This must be an assertion that stops the test, because the cast below would be undefined for
    // an item that is not a list.
    ASSERT_TRUE(found->isList());
    EXPECT_TRUE(found->isObject());
    const ZS2Itemtypes* list = static_cast<const ZS2Itemtypes*>(found);
    // The size is asserted before any member is fetched, so the indexes 0, 1, 50000 and 99999 are
    // known to be in range. With the full count they show that the ends and the middle of the list
    // hold the right members.
    ASSERT_EQ(members, list->size());
    // Members are compared by address: the list has to hold the very objects that the dictionary
    // returns for their names.
    for (unsigned i : {0u, 1u, members / 2, members - 1})
        EXPECT_EQ(item(memberName(i).c_str()), list->at(static_cast<int>(i))) << i;
}

TEST_F(SECSXmlParserTest, ReadingTwiceDoesNotAppendListMembersAgain)
{
    // TWIN names MDLN twice in one file, and both are kept. The reader must therefore tell a
    // repeated member from a repeated reading, and dropping every duplicate would break the first
    // case. ATTRDATA already has the built-in members ATTRID and ATTRDATA, so its own list may
    // gain TWIN once and no more.
    const std::string file = write(itemTypes(
        "<itemType name=\"TWIN\"><format>list<list><item>MDLN</item><item>MDLN</item></list></format></itemType>"
        "<itemType name=\"ATTRDATA\" type=\"ascii\"><format>list<list><item>TWIN</item></list></format>"
        "<format>ascii</format></itemType>"));
    // The shared reader is used on purpose: references it kept from one reading to the next would
    // show up as extra members.
    SECSXmlParser* parser = SECSXmlParser::instance();
    ASSERT_EQ(parser, SECSXmlParser::instance());
    for (int reading = 1; reading <= 3; ++reading) {
        // Every device initialization registers the built-in definitions, then reads the file.
        ASSERT_EQ(0, ZS2DefineMessage::define());
        LogCapture log;
        ASSERT_EQ(0, parser->parseMessage(file.c_str()));
        EXPECT_EQ("MDLN MDLN", memberNames(item("TWIN"))) << reading;
        EXPECT_EQ("ATTRID ATTRDATA TWIN", memberNames(item("ATTRDATA"))) << reading;
        EXPECT_EQ("", log.errors());
    }
    // Another file is read twice over the same dictionaries. TWIN must keep its two members
    // although this file does not mention it.
    ASSERT_EQ(0, parser->parseMessage(kSampleFile));
    ASSERT_EQ(0, parser->parseMessage(kSampleFile));
    EXPECT_EQ("LOTID SLOTID", memberNames(item("LOTSLOT")));
    EXPECT_EQ("MDLN MDLN", memberNames(item("TWIN")));
    EXPECT_EQ(0x605u, message(0x060B)->inqNum());
    EXPECT_EQ("L[DATAID CEID L[L[RPTID L[V]]]]", notation(message(0x060B)->body()));
}

TEST_F(SECSXmlParserTest, ReadingTheSameFilesAgainReplacesNothing)
{
    // S7F1 makes the built-in S7F2 a grant and links S7F3, defined twice (the
    // later one counts); the sample links its own messages.
    const std::string inquiries = write(messages("<message sf=\"S7F1\" multi=\"inquire\"/>"
                                                 "<message sf=\"S7F3\" category=\"EARLIER\"/>"
                                                 "<message sf=\"S7F3\" multi=\"yes\"/>"));
    // An assertion that fails in this lambda leaves the lambda only, so the comparison further
    // down still runs.
    auto readBoth = [&] {
        ASSERT_EQ(0, m_parser.parseMessage(kSampleFile));
        ASSERT_EQ(0, m_parser.parseMessage(inquiries.c_str()));
    };
    auto everyDefinition = [] {
        std::vector<const ZS2MessageType*> all;
        // The range covers streams 0 to 127 with functions 0 to 255, which is 128 * 256 = 0x8000
        // numbers. Undefined numbers enter as null, so a message that appears or vanishes is
        // noticed as well as one that is replaced.
        for (unsigned sf = 0; sf < 0x8000; ++sf)
            all.push_back(message(sf));
        return all;
    };
    readBoth();
    // The addresses are noted after the first pair of readings, because that pair does replace
    // built-in definitions. Only from then on must nothing change.
    const std::vector<const ZS2MessageType*> first = everyDefinition();
    readBoth();
    // Every definition stored is the one the first readings stored: none was retired.
    EXPECT_EQ(first, everyDefinition());
    // 0x0702 is the function after the inquiry S7F1. It is not in the file, so its grant mark
    // comes from the linking step.
    EXPECT_TRUE(message(0x0702)->isGrant());
    EXPECT_EQ(0x701u, message(0x0703)->inqNum());
    // The empty category shows that the second S7F3 replaced the first one as a whole: EARLIER was
    // not carried over.
    EXPECT_EQ("", message(0x0703)->manager());
    EXPECT_EQ(0x605u, message(0x060B)->inqNum());
    EXPECT_TRUE(message(0x4002)->isGrant());
    EXPECT_EQ(0x4001u, message(0x4003)->inqNum());
}

TEST_F(SECSXmlParserTest, LaterReadingDoesNotLinkTheReferencesOfAnEarlierOne)
{
    SECSXmlParser* parser = SECSXmlParser::instance();
    LogCapture log;
    // LATE is unknown in this reading, so the result is still 0, but the reference is reported and
    // given up.
    ASSERT_EQ(0, parser->parseMessage(write(itemTypes("<itemType name=\"EARLY\"><format>list<list><item>MDLN</item>"
                                                      "<item>LATE</item></list></format></itemType>"))
                                          .c_str()));
    EXPECT_EQ("SECSXmlParser::parseElements: The item was not found (LATE).\n"
              "SECSXmlParser::parseElements: at " + place(1) + ".\n",
              log.errors());
    // The log is emptied so that the last check sees only what the second reading reports.
    log.clear();
    ASSERT_EQ(0, parser->parseMessage(
                     write(itemTypes("<itemType name=\"LATE\"><format>ascii</format></itemType>"), "other.xml")
                         .c_str()));
    // LATE exists by now, yet EARLY does not get it. References belong to the reading that found
    // them, so a file must define each member itself or find it already registered.
    EXPECT_EQ("MDLN", memberNames(item("EARLY")));
    EXPECT_EQ("", log.errors());
}

TEST_F(SECSXmlParserTest, FailedReadingKeepsWhatWasRegisteredAndLinksNothing)
{
    LogCapture log;
    // The unknown item in S7F5 ends the reading after HALF, S7F1 and S7F3 were registered and
    // before S7F7. Both linking steps, list members and inquiries, come after the whole file and
    // so do not happen.
    EXPECT_EQ(-1, read(wrap("<itemType name=\"HALF\"><format>list<list><item>MDLN</item></list></format></itemType>",
                            "<message sf=\"S7F1\" multi=\"inquire\"/><message sf=\"S7F3\" multi=\"yes\"/>"
                            "<message sf=\"S7F5\"><body><item>NOSUCH</item></body></message>"
                            "<message sf=\"S7F7\" category=\"NEW\"/>")));
    EXPECT_EQ(located("SECSXmlParser::parseItem: The item was not found (NOSUCH).\n"), log.errors());
    // The empty text means that HALF is a registered list without members. A missing item would
    // give "(not a list)".
    EXPECT_EQ("", memberNames(item("HALF")));
    EXPECT_EQ(0u, message(0x0703)->inqNum());
    EXPECT_FALSE(message(0x0702)->isGrant());
    EXPECT_EQ("PROCPROG", message(0x0705)->manager()) << "still the built-in S7F5";
    EXPECT_EQ("", message(0x0707)->manager()) << "still the built-in S7F7";
    // The references of the failed reading are not linked by the next one.
    ASSERT_EQ(0, read(itemTypes("")));
    EXPECT_EQ("", memberNames(item("HALF")));
}

TEST_F(SECSXmlParserTest, MultiBlockMessagesGetTheInquiryOfTheirStream)
{
    // References and inquiries are given in mixed order: S6F11 names S6F5 one line before it is
    // defined, and S7F3 stands before the inquiry of stream 7. Neither matters, since linking
    // waits for the end of the file. The words are also accepted in several spellings, as in yes,
    // Yes and YES.
    ASSERT_EQ(0, read(messages("<message sf=\"S6F11\" multi=\"S6F5\"/>"
                               "<message sf=\"S6F5\" multi=\"inquire\"/>"
                               "<message sf=\"S7F3\" multi=\"yes\"/>"
                               "<message sf=\"S7F1\" multi=\"inquire\"/>"
                               "<message sf=\"S7F23\" multi=\"Yes\"/>"
                               "<message sf=\"S5F1\" multi=\"Inquire\"/>"
                               "<message sf=\"S5F5\" multi=\"INQUIRE\"/>"
                               "<message sf=\"S5F3\" multi=\"YES\"/>"
                               "<message sf=\"S2F3\" multi=\"yes\"/>"
                               "<message sf=\"S1F3\" multi=\"S6F5\"/>"
                               "<message sf=\"S3F2\" multi=\"grant\"/>")));
    EXPECT_EQ(0x605u, message(0x060B)->inqNum());
    EXPECT_TRUE(message(0x0605)->isInquire());
    EXPECT_TRUE(message(0x0606)->isGrant());
    EXPECT_EQ(0x701u, message(0x0703)->inqNum());
    // 0x0717 is S7F23. All the multi-block messages of a stream that say yes share one inquiry,
    // here S7F1.
    EXPECT_EQ(0x701u, message(0x0717)->inqNum());
    EXPECT_TRUE(message(0x0702)->isGrant());
    // A second inquiry of a stream replaces the first.
    EXPECT_EQ(0x505u, message(0x0503)->inqNum());
    EXPECT_TRUE(message(0x0506)->isGrant());
    // The record of a stream without an inquiry in the file is SxF0, which is none.
    EXPECT_EQ(0u, message(0x0203)->inqNum());
    // An inquiry of another stream.
    EXPECT_EQ(0x605u, message(0x0103)->inqNum());
    // A message that names its inquiry by number gets the same multi value as one that says yes.
    // The two differ only in how inqNum() is found.
    EXPECT_EQ(0xFFFF, message(0x0103)->multi());
    EXPECT_TRUE(message(0x0302)->isGrant());
    EXPECT_EQ(0u, message(0x0302)->inqNum());
}

TEST_F(SECSXmlParserTest, InquiryOfTheBuiltInDefinitionsServesAnSfReference)
{
    // S6F5 is not in this file, so the reference has to be resolved against the dictionary and not
    // only against what was just read.
    ASSERT_EQ(0, read(messages("<message sf=\"S6F11\" multi=\"S6F5\"/>")));
    EXPECT_EQ(0x605u, message(0x060B)->inqNum());
    EXPECT_TRUE(message(0x0606)->isGrant());
}

TEST_F(SECSXmlParserTest, MessageAttributes)
{
    struct Row {
        const char* message;
        unsigned sf;
        int dir;
        bool wait;
        int multi;
        const char* category;
        const char* log;
        const char* out;
    };
    // Without attributes the direction is 3, which is HtoE (1) and EtoH (2) together, and a reply
    // is expected for odd functions only. An illegal value of dir, reply or multi is logged, the
    // default stays and the reading goes on. The name in those texts is empty because these
    // attributes come before sf in the map. The last two rows show that X and a small f are taken
    // for S and F, and that S127F255 gives 0x7FFF.
    const Row rows[] = {
        {"<message sf=\"S1F1\"/>", 0x0101, 3, true, 0, "", "", ""},
        {"<message sf=\"S1F2\"/>", 0x0102, 3, false, 0, "", "", ""},
        // An explicit reply wins over the default of sf, which the attribute map lists after it.
        {"<message sf=\"S1F2\" reply=\"true\"/>", 0x0102, 3, true, 0, "", "", ""},
        {"<message reply=\"False\" sf=\"S1F1\"/>", 0x0101, 3, false, 0, "", "", ""},
        {"<message sf=\"S1F1\" reply=\"FALSE\" dir=\"HtoE\"/>", 0x0101, 1, false, 0, "", "", ""},
        {"<message sf=\"S1F2\" reply=\"TRUE\" dir=\"EtoH\" category=\"MY CATEGORY\"/>", 0x0102, 2, true, 0,
         "MY CATEGORY", "", ""},
        {"<message sf=\"S1F2\" reply=\"True\" dir=\"BOTH\" multi=\"GRANT\"/>", 0x0102, 3, true, 0xC0000, "", "", ""},
        {"<message sf=\"S1F1\" dir=\"both\"/>", 0x0101, 3, true, 0, "",
         "SECSXmlParser::parseMessage: Message() is defined illegal direction(both).\n", ""},
        {"<message sf=\"S1F2\" reply=\"yes\"/>", 0x0102, 3, false, 0, "",
         "SECSXmlParser::parseMessage: Message() is defined illegal reply:(yes).\n", ""},
        {"<message sf=\"S1F1\" multi=\"maybe\"/>", 0x0101, 3, true, 0, "",
         "SECSXmlParser::parseMessage: Message() is defined illegal multi:(maybe).\n",
         "illegal stream function number maybe"},
        {"<message sf=\"X1f13\"/>", 0x010D, 3, true, 0, "", "", ""},
        {"<message sf=\"S127F255\"/>", 0x7FFF, 3, true, 0, "", "", ""},
    };
    for (const Row& row : rows) {
        reset();
        LogCapture log;
        // A multi value that is none of the known words is tried as a stream and function number,
        // and a failure there prints to the standard output besides the log. The output is
        // captured to check that the other rows print nothing.
        testing::internal::CaptureStdout();
        EXPECT_EQ(0, read(messages(row.message))) << row.message;
        // Text may still wait in the stdio buffer, so it is flushed before the capture is read.
        fflush(stdout);
        const std::string out = testing::internal::GetCapturedStdout();
        const ZS2MessageType* type = message(row.sf);
        ASSERT_NE(nullptr, type) << row.message;
        EXPECT_EQ(row.dir, type->dir()) << row.message;
        EXPECT_EQ(row.wait, type->wait()) << row.message;
        EXPECT_EQ(row.multi, type->multi()) << row.message;
        // No row has an inquiry to link to, so the number stays 0 even where multi is set.
        EXPECT_EQ(0u, type->inqNum()) << row.message;
        EXPECT_EQ(row.category, type->manager()) << row.message;
        // A message element without a body gives an empty layout. The layout of the built-in
        // message is not taken over.
        EXPECT_TRUE(type->body().members().empty()) << row.message;
        EXPECT_EQ(located(row.log), log.errors());
        EXPECT_EQ(row.out, out);
    }
}

TEST_F(SECSXmlParserTest, IllegalStreamFunctionEndsTheReading)
{
    // The texts cover numbers too large for a byte (256), missing numbers and letters, an empty
    // value, and signs, blanks or letters where digits or the F belong. S1F1x shows that the whole
    // text has to match: a good beginning is not enough.
    const char* texts[] = {"S256F1", "S1F256", "S1F", "SF1", "S1", "S", "", "S1F1x", "S-1F1", "S1F 1", "S1E1"};
    for (const char* text : texts) {
        reset();
        LogCapture log;
        testing::internal::CaptureStdout();
        // The good message in front and the one behind show again that a failure keeps what came
        // before and skips what comes after.
        EXPECT_EQ(-1, read(messages(std::string("<message sf=\"S1F1\" category=\"FIRST\"/><message sf=\"") + text +
                                    "\"/><message sf=\"S1F3\" category=\"AFTER\"/>")))
            << text;
        fflush(stdout);
        EXPECT_EQ(std::string("illegal stream function number ") + text, testing::internal::GetCapturedStdout());
        EXPECT_EQ(located(std::string("SECSXmlParser::parseMessage: StreamFunction is defined illegal "
                                      "stream-function number(") + text + ").\n"),
                  log.errors());
        EXPECT_EQ("FIRST", message(0x0101)->manager());
        EXPECT_EQ("INFO", message(0x0103)->manager()) << "still the built-in S1F3";
    }
}

TEST_F(SECSXmlParserTest, MessageErrorsThatEndTheReading)
{
    struct Row {
        const char* message;
        const char* log;
    };
    // Unlike an illegal value, an unknown attribute, a missing sf or an unknown item ends the
    // reading. The name in the text depends on whether sf was already handled: it is empty for
    // priority and S1F3 for zone. Item names are case-sensitive, and a good list in front of the
    // bad item does not save the body.
    const Row rows[] = {
        {"<message dir=\"HtoE\"/>", "SECSXmlParser::parseMessage: Message() is defined without sf.\n"},
        // The attribute map lists by name: priority comes before sf, zone after it.
        {"<message sf=\"S1F3\" priority=\"1\"/>",
         "SECSXmlParser::parseMessage: Message() is defined invalid attribute (priority).\n"},
        {"<message sf=\"S1F3\" zone=\"1\"/>",
         "SECSXmlParser::parseMessage: Message(S1F3) is defined invalid attribute (zone).\n"},
        {"<message sf=\"S1F3\"><body><list><item>SVID</item></list><item>S VID</item></body></message>",
         "SECSXmlParser::parseItem: The item was not found (S VID).\n"},
        {"<message sf=\"S1F3\"><body><list><item>svid</item></list></body></message>",
         "SECSXmlParser::parseItem: The item was not found (svid).\n"},
        {"<message sf=\"S1F3\"><body><item/></body></message>",
         "SECSXmlParser::parseItem: The item was not found ().\n"},
    };
    for (const Row& row : rows) {
        reset();
        // This is taken after reset(), which registers the built-in definitions anew, so an
        // address from an earlier row would not do.
        const ZS2MessageType* builtin = message(0x0103);
        LogCapture log;
        EXPECT_EQ(-1, read(messages(row.message))) << row.message;
        EXPECT_EQ(located(row.log), log.errors());
        // The same address means that the message was refused as a whole: no half-read definition
        // took the place of the built-in one.
        EXPECT_EQ(builtin, message(0x0103)) << row.message;
    }
}

// The same definitions written compactly and as an editor indents them, with
// blanks, tabs and line breaks around every name and format.
const char kCompactFile[] =
    "<secs><itemTypes>\n"
    "<itemType name=\"BATCHID\" type=\"uint4\"><format>uint4</format><format>ascii</format></itemType>\n"
    "<itemType name=\"BATCH ID\"><format>ascii</format></itemType>\n"
    "<itemType name=\"BATCH\" type=\"list\"><format>list<list><item>BATCHID</item><item>BATCH ID</item></list>"
    "</format></itemType>\n"
    "</itemTypes><messages>\n"
    "<message sf=\"S64F1\" multi=\"inquire\"><body><list><item>DATAID</item><item>DATALENGTH</item></list>"
    "</body></message>\n"
    "<message sf=\"S64F3\" multi=\"yes\" category=\"BATCHES\"><body><list><item>DATAID</item>"
    "<list><item>BATCH</item></list></list></body></message>\n"
    "</messages></secs>\n";

// The elements, their order and their attribute values match the compact file. What differs is the
// XML declaration, the line endings and the white space around tags and texts. BATCH ID keeps its
// inner blank, so trimming has to stop at the ends of a name.
const char kIndentedFile[] =
    "<?xml version=\"1.0\"?>\r\n"
    "<secs>\r\n"
    "\t<itemTypes>\n"
    "\t\t<itemType name=\"BATCHID\" type=\"uint4\">\n"
    "\t\t\t<format>\n\t\t\t\tuint4\n\t\t\t</format>\n"
    "\t\t\t<format> ascii </format>\n"
    "\t\t</itemType>\n"
    "    <itemType name=\"BATCH ID\">\n"
    "      <format>\tascii\t</format>\n"
    "    </itemType>\n"
    "    <itemType name=\"BATCH\" type=\"list\">\n"
    "      <format>\n"
    "        list\n"
    "        <list>\n"
    "          <item> BATCHID </item>\n"
    "          <item>\r\n\t BATCH ID \r\n</item>\n"
    "        </list>\n"
    "      </format>\n"
    "    </itemType>\n"
    "  </itemTypes>\n"
    "  <messages>\n"
    "    <message sf=\"S64F1\" multi=\"inquire\">\n"
    "      <body>\n"
    "        <list>\n"
    "          <item>\n            DATAID\n          </item>\n"
    "          <item>\tDATALENGTH\t</item>\n"
    "        </list>\n"
    "      </body>\n"
    "    </message>\n"
    "    <message sf=\"S64F3\" multi=\"yes\" category=\"BATCHES\">\n"
    "      <body>\n"
    "        <list>\n"
    "          <item> DATAID </item>\n"
    "          <list>\n"
    "            <item>\n              BATCH\n            </item>\n"
    "          </list>\n"
    "        </list>\n"
    "      </body>\n"
    "    </message>\n"
    "  </messages>\n"
    "</secs>\n";

// The print of both dictionaries, and what it leaves out of the definitions
// the two files give: list members, message attributes and body layouts.
std::string definitions()
{
    // The result is one text, so two states of the dictionaries can be compared with a single
    // check, and a difference shows up readably. Both prints go into the same sink, items first.
    ZS2StringSink sink;
    ZS2ItemDictionary::instance()->print(&sink);
    ZS2MessageDictionary::instance()->print(&sink);
    std::string text = sink.text();
    // A name that is not registered prints as "(not a list)" and does not stop the function, so it
    // also works on dictionaries that lack these definitions.
    for (const char* name : {"BATCHID", "BATCH ID", "BATCH"})
        text += std::string(name) + ": " + memberNames(ZS2ItemDictionary::instance()->find(name)) + "\n";
    // S64F2 is in neither file. It is listed so that a difference in what linking makes of the
    // function after the inquiry S64F1 is seen too.
    for (unsigned sf : {0x4001u, 0x4002u, 0x4003u}) {
        const ZS2MessageType* type = ZS2MessageDictionary::instance()->search(sf);
        text += type ? type->name() + " " + std::to_string(type->multi()) + " " + std::to_string(type->inqNum()) +
                           " " + type->manager() + " " + notation(type->body()) + "\n"
                     : "none\n";
    }
    return text;
}

TEST_F(SECSXmlParserTest, IndentedFileIsNotRefusedAndReadsAsTheCompactFile)
{
    LogCapture log;
    ASSERT_EQ(0, read(kCompactFile));
    const std::string compact = definitions();
    EXPECT_NE(std::string::npos, compact.find("BATCH: BATCHID BATCH ID\n")) << compact;
    EXPECT_NE(std::string::npos, compact.find("S64F3 65535 16385 BATCHES L[DATAID L[BATCH]]\n")) << compact;
    EXPECT_EQ(0x4010u, item("BATCHID")->formats());

    // Without this the definitions of the compact file would still be there, and the comparison
    // would pass even if the indented file added nothing.
    reset();
    EXPECT_EQ(0, read(kIndentedFile));
    EXPECT_EQ(compact, definitions());
    EXPECT_EQ("", log.errors());
}

TEST_F(SECSXmlParserTest, WhiteSpaceAroundANameIsNotPartOfItButWhiteSpaceInsideIs)
{
    // The file: <itemType name="T"><format>FORMAT</format></itemType> and
    // <message sf="S1F3"><body><item>ITEM</item></body></message>.
    struct Row {
        const char* name;
        const char* format;
        const char* item;
        int result;
        unsigned formats;  // of T, 0 when not registered
        const char* body;  // of S1F3; the built-in one is L[SVID]
        const char* log;
    };
    // A comment splits a text into pieces, which are joined before the white space at the ends is
    // removed. Item types are read before messages: when the item in the body is bad, T is already
    // registered with 0x10, whereas a bad format leaves T out and S1F3 is never reached. A format
    // is cut at its first inner blank, but an item name keeps it, so "S VID" is looked up as it
    // stands and not found.
    const Row rows[] = {
        {"blanks around", " uint4 ", " SVID ", 0, 0x4000, "SVID", ""},
        {"line breaks and tabs around", "\n\t\tuint4\r\n\t", "\r\n\t\tSVID\n\t", 0, 0x4000, "SVID", ""},
        {"text parted by a comment", "<!-- the format -->\n ascii ", "\n <!-- the name --> \n SVID \n", 0, 0x10,
         "SVID", ""},
        {"a format name is cut at a blank", "  uint4 int2 ", "SVID", 0, 0x4000, "SVID", ""},
        {"a blank inside a name", "ascii", " S VID ", -1, 0x10, "L[SVID]",
         "SECSXmlParser::parseItem: The item was not found (S VID).\n"},
        {"a format of white space only", "\n\t \n", "SVID", -1, 0, "L[SVID]",
         "SECSXmlParser::parseFormat: Item format was not found ().\n"},
        {"an item of white space only", "ascii", " \n\t", -1, 0x10, "L[SVID]",
         "SECSXmlParser::parseItem: The item was not found ().\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        reset();
        LogCapture log;
        EXPECT_EQ(row.result, read(wrap(std::string("<itemType name=\"T\"><format>") + row.format +
                                            "</format></itemType>",
                                        std::string("<message sf=\"S1F3\"><body><item>") + row.item +
                                            "</item></body></message>")));
        EXPECT_EQ(row.formats, item("T") ? item("T")->formats() : 0u);
        EXPECT_EQ(row.body, notation(message(0x0103)->body()));
        // Only the first record is compared, as the second one gives the place. With an empty log
        // find() returns npos, adding 1 wraps it to 0, and the result is an empty text that
        // matches the rows without an error.
        EXPECT_EQ(row.log, log.errors().substr(0, log.errors().find('\n') + 1));
    }
}

TEST_F(SECSXmlParserTest, ErrorsNameTheFileAndLineOfTheirElement)
{
    // Each file logs one error, its text as the reader has always logged it,
    // followed by the same operation's record of the place of the element
    // (for markup the parser refuses: of the place where it stopped).
    struct Row {
        const char* name;
        const char* file;
        int result;
        const char* text;  // the error record begins with it
        unsigned line;
    };
    const Row rows[] = {
        {"unknown format",
         "<secs>\n  <itemTypes>\n    <itemType name=\"A\">\n      <format>ascii</format>\n"
         "      <format>UINT4</format>\n    </itemType>\n  </itemTypes>\n</secs>\n",
         -1, "SECSXmlParser::parseFormat: Item format was not found (UINT4).\n", 5},
        {"item type without a name",
         "<secs>\n  <itemTypes>\n\n    <itemType type=\"ascii\"><format>ascii</format></itemType>\n"
         "  </itemTypes>\n</secs>\n",
         -1, "SECSXmlParser::parseItemType: ItemType() is defined without name.\n", 4},
        {"start tag over two lines: the line where it ends",
         "<secs>\n  <itemTypes>\n    <itemType\n        type=\"word\">\n"
         "      <format>ascii</format></itemType>\n  </itemTypes>\n</secs>\n",
         -1, "SECSXmlParser::parseItemType: ItemType() is defined invalid default faormat (word).\n", 4},
        {"unknown item in a body",
         "<secs>\n<messages>\n<message sf=\"S1F3\">\n<body>\n<list>\n<item>SVID</item>\n<item>NOSUCH</item>\n"
         "</list>\n</body>\n</message>\n</messages>\n</secs>\n",
         -1, "SECSXmlParser::parseItem: The item was not found (NOSUCH).\n", 7},
        {"unknown member of a list item type",
         "<secs>\n<itemTypes>\n<itemType name=\"PAIR\">\n<format>list\n<list>\n<item>MDLN</item>\n"
         "<item>NOSUCH</item>\n</list>\n</format>\n</itemType>\n</itemTypes>\n</secs>\n",
         0, "SECSXmlParser::parseElements: The item was not found (NOSUCH).\n", 7},
        {"invalid message attribute",
         "<secs>\n<messages>\n<message sf=\"S1F1\"/>\n<message sf=\"S1F3\" zone=\"1\"/>\n</messages>\n</secs>\n",
         -1, "SECSXmlParser::parseMessage: Message(S1F3) is defined invalid attribute (zone).\n", 4},
        {"unknown direction, passed over",
         "<secs>\n<messages>\n\n<message sf=\"S1F3\" dir=\"both\"/>\n</messages>\n</secs>\n",
         0, "SECSXmlParser::parseMessage: Message() is defined illegal direction(both).\n", 4},
        {"unknown element, passed over",
         "<secs>\n<itemTypes>\n</itemTypes>\n<comment>\n</comment>\n</secs>\n",
         0, "SECSXmlParser::parseElements: Ignore element name <comment>.\n", 4},
        {"root other than secs", "<?xml version=\"1.0\"?>\n<definitions/>\n",
         -1, "SECSXmlParser::parseElements: Illegal node name <definitions>.\n", 2},
        {"malformed markup",
         "<secs>\n  <itemTypes>\n    <itemType name=\"A\">\n      <format>ascii</itemType>\n"
         "  </itemTypes>\n</secs>\n",
         -1, "SECSXmlParser::parse: Xerces-c Parsing error at line 4 column ", 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        reset();
        LogCapture log;
        EXPECT_EQ(row.result, read(row.file));
        std::vector<std::string> errors;
        // The records are gathered one by one, not as a joined text, so that the error and its
        // place can be told apart and counted.
        for (const LoggedRecord& record : log.records())
            if (record.priority == LM_ERROR)
                errors.push_back(record.text);
        // The count must be exact, since the two records are used by index below. It also shows
        // that one fault is not reported a second time further up.
        ASSERT_EQ(2u, errors.size()) << log.errors();
        const std::string text = row.text;
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the record begins with the text. The row for malformed markup needs it, because its text
        // stops before the column number.
        EXPECT_EQ(0u, errors[0].rfind(text, 0)) << errors[0];
        // The operation name is cut from the expected text up to its first ": ". For the malformed
        // row this gives "SECSXmlParser::parse: at FILE:4.".
        EXPECT_EQ(text.substr(0, text.find(": ") + 2) + "at " + place(row.line) + ".\n", errors[1]);
    }
}

TEST_F(SECSXmlParserTest, UnknownElementsAreReportedAndPassedOver)
{
    LogCapture log;
    // Each level of the file gets one unknown element beside valid content, so each reading method
    // has to report it and then go on with the next sibling. The XML comment is no element and is
    // not reported.
    ASSERT_EQ(0, read("<secs><!-- a comment --><comments/>"
                      "<itemTypes><thing/><itemType name=\"X\"><size/><format>ascii<extra/>"
                      "<list><entry/><item>MDLN</item></list></format><format>list</format></itemType></itemTypes>"
                      "<messages><note/><message sf=\"S1F3\"><head/><body><x/><item>SVID</item>"
                      "<list><y/><item>SVID</item></list></body><body><item>MDLN</item></body></message></messages>"
                      "</secs>"));
    EXPECT_EQ(located("SECSXmlParser::parseElements: Ignore element name <comments>.\n"
                      "SECSXmlParser::parseItemTypesElement: Invalid element name thing.\n"
                      "SECSXmlParser::parseItemType: ItemType(X) has invalid element name size.\n"
                      "SECSXmlParser::parseFormat: Invalid element name <extra>.\n"
                      "SECSXmlParser::parseListName: Invalid element name <entry>.\n"
                      "SECSXmlParser::parseMessagesElement: Invalid element name <note>.\n"
                      "SECSXmlParser::parseMessage: Message(S1F3) has invalid element name <head>.\n"
                      "SECSXmlParser::parseBody: Invalid element name <x>.\n"
                      "SECSXmlParser::parseList: Invalid element name <y>.\n"),
              log.errors());
    // 0x11 is 0x10 for ascii plus 0x1 for list, one from each format element. The unknown element
    // after the word ascii does not spoil the format name.
    EXPECT_EQ(0x11u, item("X")->formats());
    EXPECT_EQ("MDLN", memberNames(item("X")));
    // The second body element is added to the layout of the first, so MDLN follows what was
    // already there.
    EXPECT_EQ("SVID L[SVID] MDLN", notation(message(0x0103)->body()));
}

TEST_F(SECSXmlParserTest, RootOtherThanSecsRegistersNothing)
{
    LogCapture log;
    // The content below the wrong root would be valid under secs. It has to stay unread, and the
    // checks below look for one item and one message from it.
    EXPECT_EQ(-1, read("<definitions><itemTypes><itemType name=\"NEWITEM\"><format>ascii</format></itemType>"
                       "</itemTypes><messages><message sf=\"S1F1\" category=\"NEW\"/></messages></definitions>"));
    EXPECT_EQ(located("SECSXmlParser::parseElements: Illegal node name <definitions>.\n"), log.errors());
    EXPECT_EQ(nullptr, item("NEWITEM"));
    EXPECT_EQ("CONTROL", message(0x0101)->manager());
}

TEST_F(SECSXmlParserTest, ListsNestUpToTheLimit)
{
    // The single item sits in the innermost list, so the test can tell whether all levels were
    // built by walking down to it.
    auto nested = [](int depth) {
        std::string open, close;
        for (int i = 0; i < depth; ++i) {
            open += "<list>";
            close += "</list>";
        }
        return messages("<message sf=\"S1F3\"><body>" + open + "<item>SVID</item>" + close + "</body></message>");
    };
    LogCapture log;
    ASSERT_EQ(0, read(nested(64)));
    EXPECT_EQ("", log.errors());
    // The first member of the body is the list of level 1. The loop then goes down 63 times, which
    // ends at the list of level 64, the one that holds SVID.
    const ZS2ItemType* inner = message(0x0103)->body().at(0);
    for (int level = 1; level < 64; ++level)
        inner = static_cast<const ZS2Itemtypes*>(inner)->at(0);
    EXPECT_EQ("SVID", memberNames(inner));

    // 65 is the first depth refused. 100000 shows that the reader stops at the limit and does not
    // follow the nesting with its own recursion. Either way there is one report, and the built-in
    // message stays.
    for (int depth : {65, 100000}) {
        reset();
        const ZS2MessageType* builtin = message(0x0103);
        LogCapture deep;
        EXPECT_EQ(-1, read(nested(depth))) << depth;
        EXPECT_EQ(located("SECSXmlParser::parseList: The list is nested deeper than 64 levels.\n"), deep.errors());
        EXPECT_EQ(builtin, message(0x0103));
    }
}

TEST_F(SECSXmlParserTest, DeeplyNestedUnknownElementsAreOneReport)
{
    std::string open, close;
    for (int i = 0; i < 100000; ++i) {
        open += "<x>";
        close += "</x>";
    }
    LogCapture log;
    // An unknown element is passed over with all that is in it. If the reader went inside, it
    // would report each level or recurse 100000 deep.
    EXPECT_EQ(0, read("<secs>" + open + close + "</secs>"));
    EXPECT_EQ(located("SECSXmlParser::parseElements: Ignore element name <x>.\n"), log.errors());
}

// A listening socket on 127.0.0.1 that notes every connection and closes it
// at once, so that a parser that does fetch fails instead of waiting.
class Listener {
public:
    // Any step that fails leaves m_url empty and starts no thread, so a caller has to check url()
    // before it relies on contacted(). A socket that was opened is still closed by the destructor.
    Listener()
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        // The address is zeroed, so the port is 0 and the system picks a free one. getsockname()
        // then tells which one it is, and parallel test runs do not collide.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(m_fd, 4) != 0 ||
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/secs";
        // The thread starts last, when the descriptor and the address are set and no longer
        // change. From then on the two threads share only the atomic flags and the constant
        // descriptor.
        m_thread = std::thread([this] { serve(); });
    }
    ~Listener()
    {
        // The order matters: the flag has to be set before the join, or serve() would never end,
        // and the descriptor is closed only after the join, so the thread does not poll a number
        // that may already belong to another file.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            close(m_fd);
    }
    const std::string& url() const { return m_url; }
    bool contacted() const { return m_contacted; }

private:
    void serve()
    {
        while (!m_stop) {
            pollfd wait{m_fd, POLLIN, 0};
            // The wait ends after 20 milliseconds at the latest, so the loop looks at m_stop
            // regularly and the destructor is not held up. A timeout and an error are treated
            // alike.
            if (poll(&wait, 1, 20) <= 0)
                continue;
            int peer = accept(m_fd, nullptr, nullptr);
            if (peer >= 0) {
                m_contacted = true;
                close(peer);
            }
        }
    }

    int m_fd = -1;
    std::string m_url;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_contacted{false};
    std::thread m_thread;
};

TEST_F(SECSXmlParserTest, HostileFilesFetchNothingAndExpandNothing)
{
    Listener listener;
    // With an empty address the rows would point nowhere, and "not contacted" would prove nothing,
    // so the test stops here.
    ASSERT_FALSE(listener.url().empty());
    const std::string secret = write("TOP-SECRET-TEXT", "secret.txt");
    const std::string body = "<itemTypes><itemType name=\"EVIL\"><format>ascii</format></itemType></itemTypes>";
    struct Row {
        const char* name;
        std::string file;
        int result;
    };
    // An external DTD, a schema location and an XInclude element are ignored, and the rest of the
    // file is read with result 0. References to external entities, general or parameter, make the
    // reading fail instead. In the last row each entity repeats the one before ten times, so &j;
    // would stand for 1,000,000,000 copies of "ascii", about 5 GB of text; it is refused.
    const Row rows[] = {
        {"external DTD by URL, not loaded",
         "<!DOCTYPE secs SYSTEM \"" + listener.url() + ".dtd\"><secs>" + body + "</secs>", 0},
        {"schema location by URL, not loaded",
         "<secs xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:noNamespaceSchemaLocation=\"" +
             listener.url() + ".xsd\">" + body + "</secs>",
         0},
        {"XInclude, not processed",
         "<secs xmlns:xi=\"http://www.w3.org/2001/XInclude\"><xi:include href=\"" + listener.url() +
             ".xml\"/>" + body + "</secs>",
         0},
        {"external entity, local file",
         "<!DOCTYPE secs [<!ENTITY leak SYSTEM \"file://" + secret + "\">]><secs><itemTypes>"
             "<itemType name=\"EVIL\"><format>&leak;</format></itemType></itemTypes></secs>",
         -1},
        {"external entity, URL",
         "<!DOCTYPE secs [<!ENTITY leak SYSTEM \"" + listener.url() + ".ent\">]><secs>&leak;" + body + "</secs>",
         -1},
        {"external parameter entity, URL",
         "<!DOCTYPE secs [<!ENTITY % dtd SYSTEM \"" + listener.url() + ".dtd\"> %dtd;]><secs>" + body + "</secs>",
         -1},
        {"entity expansion",
         "<!DOCTYPE secs [<!ENTITY a \"ascii\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
         "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
         "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\"><!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">"
         "<!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\"><!ENTITY j \"&i;&i;&i;&i;&i;&i;&i;&i;&i;&i;\">]>"
         "<secs><itemTypes><itemType name=\"EVIL\"><format>&j;</format></itemType></itemTypes></secs>",
         -1},
    };
    for (const Row& row : rows) {
        reset();
        LogCapture log;
        EXPECT_EQ(row.result, read(row.file)) << row.name;
        // EVIL has to be registered exactly when the file is accepted. This shows both that a
        // refused file leaves nothing behind and that an accepted one was really read.
        EXPECT_EQ(row.result == 0, item("EVIL") != nullptr) << row.name;
        if (row.result < 0) {
            EXPECT_EQ(0u, log.errors().rfind("SECSXmlParser::parse: Xerces-c Parsing error at line ", 0))
                << row.name << ": " << log.errors();
        }
        // The name of the local file does not contain this text, only its content does. Finding it
        // in the log would mean that the entity had been replaced by the content of the file.
        EXPECT_EQ(std::string::npos, log.errors().find("TOP-SECRET")) << row.name;
        EXPECT_FALSE(listener.contacted()) << row.name;
    }
    // A file name that looks like a URL is still a local file name.
    LogCapture log;
    EXPECT_EQ(-1, m_parser.parseMessage((listener.url() + ".xml").c_str()));
    EXPECT_FALSE(listener.contacted());
}

TEST_F(SECSXmlParserTest, InternalEntitiesAndPredefinedReferencesAreRead)
{
    // References are resolved before the reader compares or stores anything: the item is
    // registered under "A&B", and the entity works in an attribute as well as in element text. A
    // CDATA section counts as ordinary text.
    ASSERT_EQ(0, read("<!DOCTYPE secs [<!ENTITY u4 \"uint4\">]><secs><itemTypes>"
                      "<itemType name=\"A&amp;B\" type=\"&u4;\"><format>&u4;</format></itemType>"
                      "<itemType name=\"C\"><format><![CDATA[ascii]]></format></itemType>"
                      "</itemTypes></secs>"));
    EXPECT_EQ(0x4000u, item("A&B")->formats());
    EXPECT_EQ(44, item("A&B")->defaultFormat());
    EXPECT_EQ(0x10u, item("C")->formats());
}

TEST_F(SECSXmlParserTest, TruncatedFilesFailWithoutRegisteringAnything)
{
    std::ifstream in(kSampleFile, std::ios::binary);
    std::stringstream whole;
    whole << in.rdbuf();
    const std::string sample = whole.str();
    const size_t end = sample.find("</secs>");
    // The loop bound below is computed from this position, so the test cannot go on without it.
    ASSERT_NE(std::string::npos, end);
    // Lengths 0 to 40 are all tried, then every 23rd, which keeps the number of readings small.
    // The closing tag has 7 characters and the longest piece ends within it, so no piece is a
    // complete document.
    for (size_t length = 0; length < end + 6; length += (length < 40 ? 1 : 23)) {
        reset();
        LogCapture log;
        EXPECT_EQ(-1, read(sample.substr(0, length))) << length;
        EXPECT_EQ(0u, log.errors().rfind("SECSXmlParser::parse: Xerces-c Parsing error at line ", 0)) << length;
        // Longer pieces already hold complete definitions of this item and of S64F1. They must
        // still be missing, so the markup has to be parsed to its end before the first definition
        // is registered.
        EXPECT_EQ(nullptr, item("LOTID")) << length;
        EXPECT_EQ(nullptr, message(0x4001)) << length;
    }
}

TEST_F(SECSXmlParserTest, MalformedFilesFail)
{
    struct Row {
        const char* name;
        std::string file;
    };
    // Some rows begin with something that would be accepted alone, such as the first root of the
    // two. The bytes 0xFF and 0xFE cannot occur in UTF-8, the default encoding of a file that
    // declares none.
    const Row rows[] = {
        {"mismatched tags", "<secs><itemTypes></messages></secs>"},
        {"two roots", "<secs/><secs/>"},
        {"invalid byte", std::string("<secs><itemTypes>\xff\xfe</itemTypes></secs>")},
        {"unknown encoding", "<?xml version=\"1.0\" encoding=\"NOSUCH\"?><secs/>"},
        {"undeclared entity", "<secs>&nosuch;</secs>"},
        {"duplicate attribute", "<secs><messages><message sf=\"S1F1\" sf=\"S1F2\"/></messages></secs>"},
        {"text only", "secs"},
    };
    for (const Row& row : rows) {
        LogCapture log;
        EXPECT_EQ(-1, read(row.file)) << row.name;
        EXPECT_EQ(0u, log.errors().rfind("SECSXmlParser::parse: Xerces-c Parsing error at line ", 0))
            << row.name << ": " << log.errors();
    }
}

TEST_F(SECSXmlParserTest, OnlyRegularFilesAreRead)
{
    // Opening a fifo for reading normally blocks until someone opens it for writing, and nobody
    // does so here. The kind of file has to be checked first, or this test would hang.
    const std::string fifo = m_dir + "/fifo.xml";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    const std::string link = m_dir + "/link.xml";
    std::filesystem::create_symlink(write(itemTypes("<itemType name=\"LINKED\"><format>ascii</format></itemType>")),
                                    link);
    // The list holds a missing file, a directory, the fifo, a device that never comes to an end,
    // and an empty name. All of them give the same text.
    for (const std::string& path : {m_dir + "/missing.xml", m_dir, fifo, std::string("/dev/zero"), std::string()}) {
        LogCapture log;
        EXPECT_EQ(-1, m_parser.parseMessage(path.c_str())) << path;
        // The whole log is compared, so this error is a single record: no element was read and
        // there is no line to name.
        EXPECT_EQ("SECSXmlParser::parse: The definition file is not a regular file (" + path + ").\n", log.errors());
    }
    LogCapture log;
    // A null name is handled like an empty one: the reading fails with the same text and empty
    // brackets.
    EXPECT_EQ(-1, m_parser.parseMessage(static_cast<const char*>(nullptr)));
    EXPECT_EQ("SECSXmlParser::parse: The definition file is not a regular file ().\n", log.errors());
    // The check looks at the target of a symbolic link, so a link to a regular file is read like
    // the file itself.
    EXPECT_EQ(0, m_parser.parseMessage(link.c_str()));
    EXPECT_NE(nullptr, item("LINKED"));
}

}  // namespace
