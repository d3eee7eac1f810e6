// Pins messages: the header fields, the item counters, the walks and lookups
// by name, both print forms, the encoding as bytes, the std::unique_ptr
// factory and adds, reading decoded messages as hosts and equipment do, the
// check of a message against its definition before it is sent, and copies of
// received messages of every built-in shape encoding as the originals.
#include "ZS2Message.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

#include "Definitions.h"
#include "LogCapture.h"
#include "ZS2DefineMessage.h"
#include "ZS2Array.h"
#include "ZS2Ascii.h"
#include "ZS2BlockHeader.h"
#include "ZS2Item.h"
#include "ZS2List.h"
#include "ZS2ListItem.h"
#include "ZS2NoiseMessage.h"
#include "ZS2Traverser.h"
#include "ZS2UInt1.h"
#include "ZS2UInt4.h"

namespace {

// Reaches the constructors an application does not use directly.
struct TestMessage : ZS2Message {
    TestMessage(int device, bool wait, int stream, int function, int block, unsigned transaction)
        : ZS2Message(device, wait, stream, function, block, transaction) {}
    // The argument packs the stream into the high byte and the function into the low byte: 0x0103
    // is S1F3.
    explicit TestMessage(unsigned sf) : ZS2Message(sf) {}
};

class ZS2MessageTest : public testing::Test {
protected:
    // Runs once before the first test of the suite. The factories and the decoder look names and
    // stream/function codes up in the dictionaries, so the definitions must be there first.
    static void SetUpTestSuite() { defineTestDictionary(); }

    static ZS2Item* item(const char* name, ZS2Atom* value) { return ZS2Item::factory(name, value); }

    // The received bytes decoded as a receiving device does.
    static std::unique_ptr<ZS2Message> decoded(const Bytes& bytes)
    {
        // The stream is destroyed on return while the message lives on, so the callers read the
        // message without its source bytes.
        std::unique_ptr<ZS2OStream> stream(streamOf(bytes));
        std::unique_ptr<ZS2Message> message(ZS2MessageDictionary::instance()->make(stream.get()));
        // Undecodable input comes back as a noise message, not as null. The check records a
        // failure but still hands the message to the caller.
        EXPECT_FALSE(message->noise());
        return message;
    }

    // An S6F11 event report: DATAID 1, CEID 10, one report 5 with the values
    // "OK" and a whole list of two U1 values.
    static ZS2Message* eventReport()
    {
        ZS2Message* message = ZS2Message::factory(0x060B);
        message->transNum(0x00010002);
        ZS2ListItem* body = new ZS2ListItem;
        body->add(item("DATAID", new ZS2UInt4(1)));
        body->add(item("CEID", new ZS2UInt4(10)));
        ZS2ListItem* reports = new ZS2ListItem;
        ZS2ListItem* report = new ZS2ListItem;
        report->add(item("RPTID", new ZS2UInt4(5)));
        ZS2ListItem* values = new ZS2ListItem;
        values->add(item("V", new ZS2Ascii("OK")));
        // A ZS2List is a value made of unnamed values and sits inside one item, whereas a
        // ZS2ListItem is itself an item with items as members. The walks, lookups and counts below
        // treat the two differently.
        ZS2List* pair = new ZS2List;
        pair->add(ZS2value(static_cast<unsigned char>(1)));
        pair->add(ZS2value(static_cast<unsigned char>(2)));
        // As decoding makes it: the item takes the list value's format L.
        values->add(new ZS2Item(ZS2ItemDictionary::instance()->find("V"), pair));
        report->add(values);
        reports->add(report);
        body->add(reports);
        message->add(body);
        return message;
    }
};

// The body of eventReport() as bytes. Each element starts with a format byte and a length; for a
// list (0x01) the length counts members, for the others it counts data bytes. So 01 03 opens a
// list of three, and B1 04 announces a U4 of four bytes. The last row is the V holding two U1
// values. Encoding and decoding tests share these bytes, so a change to eventReport() must be made
// here too.
const Bytes kEventReportBody = {
    0x01, 0x03,
    0xB1, 0x04, 0x00, 0x00, 0x00, 0x01,
    0xB1, 0x04, 0x00, 0x00, 0x00, 0x0A,
    0x01, 0x01,
    0x01, 0x02,
    0xB1, 0x04, 0x00, 0x00, 0x00, 0x05,
    0x01, 0x02,
    0x41, 0x02, 'O', 'K',
    0x01, 0x02, 0xA5, 0x01, 0x01, 0xA5, 0x01, 0x02,
};

}  // namespace

TEST_F(ZS2MessageTest, HeaderFieldsRoundTripThroughTheTenBytes)
{
    const unsigned char wire[10] = {0x80, 0x01, 0x81, 0x0D, 0x80, 0x00, 0x12, 0x34, 0x56, 0x78};
    // Starts from stream 0, function 0, so that the values checked below can only come from set().
    TestMessage message(0u);
    ZS2BlockHeader received(wire);
    message.set(&received);
    EXPECT_TRUE(message.reply());
    // The device number keeps the top bit of the first byte: 0x80 0x01 reads as 0x8001, not as 1.
    EXPECT_EQ(0x8001, message.deviceNum());
    // The wait bit is taken off the stream byte: 0x81 0x0D gives reply() true and S1F13, 0x010D.
    EXPECT_EQ(0x010Du, message.sf());
    EXPECT_EQ(0x12345678u, message.transNum());
    ZS2BlockHeader written;
    // get() leaves the top bit of byte 4 as it finds it. Set here, it survives and matches the
    // wire bytes; in zeroEnd below it is clear and stays 0x00.
    written.bytes()[4] = 0x80;
    EXPECT_EQ(10, message.get(&written));
    EXPECT_EQ(Bytes(wire, wire + 10), Bytes(written.bytes(), written.bytes() + 10));
    EXPECT_TRUE(message.isExpect(written));
    // Bytes 6 to 9 are the system bytes. Flipping one bit in each of them in turn shows that all
    // four take part in the match.
    for (int b = 6; b < 10; ++b) {
        ZS2BlockHeader changed(written);
        changed.bytes()[b] ^= 0x01;
        EXPECT_FALSE(message.isExpect(changed)) << "byte " << b;
    }
    ZS2BlockHeader zeroEnd;
    message.get(&zeroEnd);
    EXPECT_EQ(0x00, zeroEnd.bytes()[4]);
}

TEST_F(ZS2MessageTest, ConstructionLooksTheDefinitionUp)
{
    TestMessage defined(0x0103);
    EXPECT_EQ("S1F3", defined.name());
    // Nobody passed a wait bit or a device here: the wait bit comes from the definition and the
    // device number defaults to 1.
    EXPECT_TRUE(defined.reply());
    EXPECT_EQ(1, defined.deviceNum());
    TestMessage byHeader(1, true, 1, 3, 0, 7);
    // Compares pointers: both constructors find the same definition object in the dictionary.
    EXPECT_EQ(defined.messageType(), byHeader.messageType());
    std::unique_ptr<ZS2Message> made(ZS2Message::factory(0x0104));
    ASSERT_NE(nullptr, made);
    EXPECT_FALSE(made->reply());
    EXPECT_TRUE(made->multiBlock());
    // Stream 0x63 is 99, which has no definition. The factory answers null, while the constructor
    // in the next test accepts the same stream and function.
    EXPECT_EQ(nullptr, ZS2Message::factory(0x6301));
}

TEST_F(ZS2MessageTest, QueriesOfAMessageWithoutDefinitionAnswerFromItsHeader)
{
    TestMessage undefined(1, false, 99, 1, 0, 0);
    EXPECT_EQ(nullptr, undefined.messageType());
    EXPECT_EQ("S99F1", undefined.name());
    EXPECT_STREQ("S99F1", undefined.charName());
    EXPECT_EQ("", undefined.manager());
    EXPECT_EQ(0, undefined.direction());
    EXPECT_EQ(0, undefined.multi());
    EXPECT_FALSE(undefined.multiBlock());
    EXPECT_FALSE(undefined.isGrant());
    // Decided by the function number alone: 1 is odd, so the message counts as primary even
    // without a definition.
    EXPECT_TRUE(undefined.isPrimary());
    StringSink sink;
    undefined.print(&sink);
    EXPECT_EQ("MESSAGE {0x0} S99F1  \n", sink.m_text);
}

TEST_F(ZS2MessageTest, AddCountsListMembersAndDataSizes)
{
    TestMessage message(0x0103);
    ZS2ListItem* list = new ZS2ListItem;
    list->add(item("SVID", new ZS2UInt4(3)));
    list->add(new ZS2ListItem);
    message.add(list);
    EXPECT_EQ(1 + 2 + 1, message.itemCount());
    EXPECT_EQ(4, message.dataSize());
    message.add(item("MDLN", new ZS2Ascii("abc")));
    EXPECT_EQ(5, message.itemCount());
    EXPECT_EQ(8, message.dataSize());
    message.add(static_cast<ZS2Item*>(nullptr));
    EXPECT_EQ(2u, message.items().size());
    ZS2Message copy(message);
    EXPECT_EQ(2u, copy.items().size());
    EXPECT_EQ(5, copy.itemCount());
    ASSERT_NE(nullptr, copy.items().back()->atom());
    EXPECT_NE(message.items().back()->atom(), copy.items().back()->atom());
    EXPECT_EQ("abc", copy.items().back()->atom()->toString());
    copy.copy(message.items());
    EXPECT_EQ(4u, copy.items().size());
    EXPECT_EQ(5, copy.itemCount());
    EXPECT_EQ(nullptr, copy.items().back()->atom());
}

TEST_F(ZS2MessageTest, EncodesTheWholeMessageAsProtocolBytes)
{
    std::unique_ptr<ZS2Message> message(eventReport());
    ZS2OStream out;
    EXPECT_TRUE(out.set(message.get()));
    // Device 1, W-bit with stream 6, function 11, E-bit 0, system bytes 0x00010002.
    const Bytes expected = Bytes{0x00, 0x01, 0x86, 0x0B, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02} +
                           kEventReportBody;
    EXPECT_EQ(expected, bytesOf(out));
    // A null message is refused with an exception, not with a false return.
    EXPECT_THROW(out.set(nullptr), std::invalid_argument);
}

TEST_F(ZS2MessageTest, AnItemWithoutValueIsWrittenAsAnEmptyU2)
{
    TestMessage message(0x060C);
    // Made from a name alone, the item exists but has no value. The encoder still has to write
    // something for it, or the body would lack a member: A9 00, a U2 of length zero.
    message.add(ZS2Item::factory("ACKC6"));
    ZS2OStream out;
    out.set(&message);
    EXPECT_EQ((Bytes{0x00, 0x01, 0x06, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA9, 0x00}),
              bytesOf(out));
}

TEST_F(ZS2MessageTest, TraverseWalksDepthFirstAndStopsAtNonZero)
{
    std::unique_ptr<ZS2Message> message(eventReport());
    std::vector<std::string> names;
    // A lambda without captures converts to the plain function pointer traverse() takes, so the
    // vector has to travel through the user pointer.
    auto collect = [](void* user, ZS2Item* item) {
        static_cast<std::vector<std::string>*>(user)->push_back(item->name());
        return 0;
    };
    EXPECT_EQ(0, message->traverse(collect, &names));
    // A list is visited before its members. The second V is a single visit, because the two U1
    // values inside it are not items.
    EXPECT_EQ((std::vector<std::string>{"List", "DATAID", "CEID", "List", "List", "RPTID", "List", "V", "V"}),
              names);
    auto stopAtCeid = [](void*, ZS2Item* item) { return item->name() == "CEID" ? 9 : 0; };
    // The callback's non-zero result becomes the result of the whole walk.
    EXPECT_EQ(9, message->traverse(stopAtCeid, nullptr));

    struct Stopper : ZS2Traverser {
        int parsed = 0;
        int parseItem(ZS2Item*) override { ++parsed; return 5; }
    } stopper;
    EXPECT_EQ(5, message->traverse(&stopper));
    EXPECT_EQ(1, stopper.parsed);
    // The walk stops at DATAID, inside the body list. That list is never closed, so the nesting
    // level stays at 1.
    EXPECT_EQ(1, stopper.nest());

    struct Counter : ZS2Traverser {
        int lists = 0, valueLists = 0, parsed = 0, deepest = 0;
        int parseItem(ZS2Item*) override { ++parsed; return 0; }
        int beginList(ZS2ListItem* item) override
        {
            ++lists;
            // The base method raises the nesting level, so it has to run before nest() is read;
            // without the call the level would stay too low.
            ZS2Traverser::beginList(item);
            deepest = std::max(deepest, nest());
            return 0;
        }
        int beginValueList(ZS2Item* item) override { ++valueLists; return ZS2Traverser::beginValueList(item); }
    } counter;
    EXPECT_EQ(0, message->traverse(&counter));
    // The four lists are the body, the list of reports, the one report and its list of values.
    EXPECT_EQ(4, counter.lists);
    EXPECT_EQ(1, counter.valueLists);
    // DATAID, CEID, RPTID and the first V. The V with a whole list goes to beginValueList instead,
    // and its elements are not parsed as items.
    EXPECT_EQ(4, counter.parsed);
    EXPECT_EQ(4, counter.deepest);
    // After a complete walk each opened list has been closed again, including the value list.
    EXPECT_EQ(0, counter.nest());
}

TEST_F(ZS2MessageTest, LookupsByName)
{
    std::unique_ptr<ZS2Message> message(eventReport());
    ZS2Atom* ceid = message->getAtom("CEID");
    ASSERT_NE(nullptr, ceid);
    EXPECT_EQ(10u, ceid->getUInt());
    // Names are compared with regard to case.
    EXPECT_EQ(nullptr, message->getAtom("ceid"));
    // List items report the name List during a walk, but a lookup does not find them by it.
    EXPECT_EQ(nullptr, message->getAtom("List"));
    // Starts with two entries to show that getValue appends: the OK lands at index 2, and the
    // returned 3 is the new size of the vector, not the number of matches.
    std::vector<z_value> values(2);
    EXPECT_EQ(3, message->getValue("V", values));   // the whole-list V is not compared
    EXPECT_EQ("OK", values[2].toString());
    LogCapture log;
    TestMessage unset(0x0103);
    unset.add(ZS2Item::factory("SVID"));
    std::vector<z_value> empty;
    EXPECT_EQ(1, unset.getValue("SVID", empty));   // an item without a value gives an empty entry
    EXPECT_TRUE(empty[0].isEmpty());
    EXPECT_EQ("ZS2Atom::get(value): ATOM is null\n", log.errors());
    EXPECT_EQ(nullptr, message->getAtom(nullptr));
    std::vector<z_id> ids;
    EXPECT_EQ(1, message->getId("RPTID", ids));
    // An id keeps the format of the item it came from, here U4.
    EXPECT_EQ(Z_UINT4, ids[0].format());
    EXPECT_EQ(5u, ids[0].getUInt());
}

TEST_F(ZS2MessageTest, PrintsBothForms)
{
    std::unique_ptr<ZS2Message> message(eventReport());
    // The first argument of the sink asks for the XML form, the second for item names. With
    // neither, the values are printed without names.
    StringSink named(false, true);
    message->print(&named);
    EXPECT_EQ("MESSAGE {0x10002 WAIT} S6F11  { :DATAID: 1 :CEID: 10 { { :RPTID: 5 { :V: \"OK\" :V: { 1 2} } } } }  \n",
              named.m_text);
    TestMessage plain(1, true, 1, 3, 0, 7);
    plain.add(item("SVID", new ZS2UInt4(4)));
    StringSink sink;
    plain.print(&sink);
    EXPECT_EQ("MESSAGE {0x7 WAIT} S1F3  4 \n", sink.m_text);
    StringSink xml(true);
    plain.print(&xml);
    EXPECT_EQ("<secs:message sf=\"S1F3\" wait=\"TRUE\" transaction=\"7\">\n"
              " <body>    <item name=\"SVID\" type=\"uint4\">  4    </item>\n"
              "  </body>\n</secs:message> ",
              xml.m_text);
    // dump() writes to standard output, names the items without being asked, and leaves out the
    // MESSAGE part with transaction and wait flag.
    EXPECT_EQ("S1F3  :SVID: 4 \n", captureStdout([&] { plain.dump(); }));
}

// A V holding U4 [10 20 30], as decoding makes it from B1 0C ..., shows all
// three values in both forms.
TEST_F(ZS2MessageTest, ArrayValuesPrintEveryElementInBothForms)
{
    TestMessage message(1, false, 6, 11, 0, 3);
    // One item holds all three numbers as elements of a single value; this is neither a list item
    // nor a ZS2List.
    ZS2Array<unsigned int>* values = new ZS2Array<unsigned int>();
    for (unsigned int v : {10u, 20u, 30u})
        values->add(v);
    message.add(item("V", values));
    StringSink named(false, true);
    message.print(&named);
    EXPECT_EQ("MESSAGE {0x3} S6F11  :V: { 10 20 30 } \n", named.m_text);
    StringSink xml(true);
    message.print(&xml);
    EXPECT_EQ("<secs:message sf=\"S6F11\" wait=\"FALSE\" transaction=\"3\">\n"
              " <body>    <item name=\"V\" type=\"uint4\">  10 20 30    </item>\n"
              "  </body>\n</secs:message> ",
              xml.m_text);
    EXPECT_EQ("S6F11  :V: { 10 20 30 } \n", captureStdout([&] { message.dump(); }));
}

TEST_F(ZS2MessageTest, CreateOwnsTheNewMessageOrSaysWhySfIsRefused)
{
    LogCapture log;
    std::unique_ptr<ZS2Message> made = ZS2Message::create(0x0103);
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(0x0103u, made->sf());
    EXPECT_TRUE(made->reply());
    EXPECT_EQ("", log.errors());
    // 0x4001 splits into stream 0x40, which is 64, and function 1. The result is null as with
    // factory(), and the log names the refused message.
    EXPECT_EQ(nullptr, ZS2Message::create(0x4001));
    EXPECT_EQ("ZS2Message::create: S64F1 is not defined\n", log.errors());
}

TEST_F(ZS2MessageTest, UniquePointerAddsCountAsAddAndGiveTheItemBack)
{
    std::unique_ptr<ZS2Message> message = ZS2Message::create(0x0103);
    auto list = std::make_unique<ZS2ListItem>();
    list->add(ZS2Item::factory("SVID", std::make_unique<ZS2UInt4>(3)));
    list->add(std::make_unique<ZS2ListItem>());
    // Taken before the move, because list is empty afterwards. add() must give back this same
    // object, now held by the message.
    ZS2ListItem* expected = list.get();
    EXPECT_EQ(expected, message->add(std::move(list)));
    EXPECT_EQ(1 + 2 + 1, message->itemCount());
    EXPECT_EQ(4, message->dataSize());
    ZS2Item* text = message->add(ZS2Item::factory("MDLN", std::make_unique<ZS2Ascii>("abc")));
    ASSERT_NE(nullptr, text);
    EXPECT_EQ("MDLN", text->name());
    EXPECT_EQ(8, message->dataSize());
    LogCapture log;
    // The name is unknown, so the factory yields an empty pointer. add() passes that on as null
    // and changes neither the items nor the count, which lets calls be nested without a check in
    // between.
    EXPECT_EQ(nullptr, message->add(ZS2Item::factory("NOSUCH", std::make_unique<ZS2Ascii>("x"))));
    EXPECT_EQ(nullptr, message->add(std::unique_ptr<ZS2ListItem>()));
    EXPECT_EQ(2u, message->items().size());
    EXPECT_EQ(5, message->itemCount());
}

// S2F42 as a host reads it: HCACK, then each L[CPNAME CPACK] as one row.
TEST_F(ZS2MessageTest, HostReadsAnS2F42RowByRow)
{
    std::unique_ptr<ZS2Message> reply = decoded(kS2F42);
    // Starts at -1, a value the reply does not contain, so an unwritten result would show.
    int hcack = -1;
    ASSERT_TRUE(reply->valueOf("HCACK", hcack));
    EXPECT_EQ(3, hcack);
    std::string rejected;
    // findRows gives the lists that hold a CPNAME. Asking each row, not the message, for its
    // values keeps every name with its own code.
    for (const ZS2ListItem* row : reply->findRows("CPNAME")) {
        std::string name;
        int cpack = -1;
        ASSERT_TRUE(row->valueOf("CPNAME", name) && row->valueOf("CPACK", cpack));
        rejected += name + "=" + std::to_string(cpack) + " ";
    }
    EXPECT_EQ("PPID=1 LOT=2 ", rejected);
}

// S6F11 as an equipment's host reads it: CEID, then each report with its
// values, whatever their formats; a V may hold a whole list.
TEST_F(ZS2MessageTest, EventReportReadsReportByReport)
{
    // The same body bytes the encoder is tested with, behind a new header whose third argument
    // sets the wait bit.
    std::unique_ptr<ZS2Message> event = decoded(header(6, 11, true) + kEventReportBody);
    unsigned ceid = 0;
    ASSERT_TRUE(event->valueOf("CEID", ceid));
    EXPECT_EQ(10u, ceid);
    std::string read;
    for (const ZS2ListItem* report : event->findRows("RPTID")) {
        unsigned rptid = 0;
        ASSERT_TRUE(report->valueOf("RPTID", rptid));
        read += std::to_string(rptid) + ":";
        // The V items are not direct members of the report but sit in a list inside it, so findAll
        // has to go down from the row.
        for (const ZS2Item* v : report->findAll("V")) {
            z_value first;
            // For a V holding a whole list this reads the first element, U1 1, while
            // elementCount() below still gives 2. For ASCII the count is that of the characters:
            // "OK" gives 2.
            ASSERT_TRUE(v->value(first));
            read += std::string(" ") + first.smlName() + " " + first.toString() + "/" +
                    std::to_string(v->elementCount());
        }
    }
    EXPECT_EQ("5: A OK/2 U1 1/2", read);
}

TEST_F(ZS2MessageTest, FindAllGivesEachRepeatedItemOfS1F3AndS1F4)
{
    std::unique_ptr<ZS2Message> request = decoded(
        header(1, 3, true) + Bytes{0x01, 0x03, 0xB1, 0x04, 0x00, 0x00, 0x00, 0x01, 0xA5, 0x01, 0x02,
                                   0x41, 0x02, 'S', '3'});
    std::vector<std::string> svids;
    // The three SVIDs arrive as U4, U1 and ASCII; toString brings them to one form for the
    // comparison.
    for (const ZS2Item* svid : request->findAll("SVID"))
        svids.push_back(svid->atom()->toString());
    EXPECT_EQ((std::vector<std::string>{"1", "2", "S3"}), svids);

    std::unique_ptr<ZS2Message> data = decoded(
        header(1, 4) + Bytes{0x01, 0x02, 0x91, 0x04, 0x3F, 0xC0, 0x00, 0x00, 0xA9, 0x04, 0x00, 0x01, 0x00, 0x02});
    // The cast to const selects the read-only overload, which gives pointers to const items.
    std::vector<const ZS2Item*> svs = static_cast<const ZS2Message&>(*data).findAll("SV");
    ASSERT_EQ(2u, svs.size());
    double temperature = 0;
    EXPECT_TRUE(svs[0]->value(temperature));
    // The bytes 3F C0 00 00 are the single-precision form of 1.5, which a double holds exactly, so
    // comparing for equality works.
    EXPECT_EQ(1.5, temperature);
    std::vector<unsigned> counts;
    // The U2 item has four data bytes, so two elements: 00 01 and 00 02. values() reads them all
    // and widens them.
    EXPECT_TRUE(svs[1]->values(counts));
    EXPECT_EQ((std::vector<unsigned>{1, 2}), counts);
}

TEST_F(ZS2MessageTest, FindSearchesTheWholeBodyAndBorrowsFromTheMessage)
{
    std::unique_ptr<ZS2Message> message(eventReport());
    const ZS2Message& readOnly = *message;
    const ZS2Item* rptid = readOnly.find("RPTID");
    ASSERT_NE(nullptr, rptid);
    // find gives the item and getAtom its value, so both lead to the same atom. The results point
    // into the message and end with it.
    EXPECT_EQ(rptid->atom(), readOnly.getAtom("RPTID"));
    EXPECT_EQ(message->getAtom("CEID"), readOnly.getAtom("CEID"));
    // Unlike getAtom, find also matches an item holding a whole list.
    std::vector<ZS2Item*> vs = message->findAll("V");
    ASSERT_EQ(2u, vs.size());
    EXPECT_NE(nullptr, vs[1]->listValue());
    EXPECT_EQ(nullptr, message->find("List"));
    EXPECT_EQ(nullptr, message->find("SVID"));
    EXPECT_EQ(nullptr, message->find(nullptr));
    EXPECT_EQ(1u, readOnly.findRows("RPTID").size());
    EXPECT_TRUE(message->findRows("SVID").empty());

    // A message with no body at all: the searches come back null or empty.
    std::unique_ptr<ZS2Message> empty(ZS2Message::factory(0x0101));
    EXPECT_EQ(nullptr, empty->find("RPTID"));
    EXPECT_TRUE(empty->findAll("RPTID").empty());
}

TEST_F(ZS2MessageTest, ValueOfSaysWhichItemIsMissingOrWhyItsValueIsRefused)
{
    std::unique_ptr<ZS2Message> message(eventReport());
    LogCapture log;
    // Must still be 9 after the refusals: a failed read leaves the target alone.
    unsigned char small = 9;
    EXPECT_FALSE(message->valueOf("CEIDX", small));
    std::vector<int> values;
    // valuesOf logs under the name valueOf, as the expected text shows.
    EXPECT_FALSE(message->valuesOf("SVID", values));
    // The third argument is an element index counted from 0. RPTID has one element, so index 1 is
    // refused, and the reason comes from the value, not from the message.
    EXPECT_FALSE(message->valueOf("RPTID", small, 1));
    EXPECT_EQ(9, small);
    EXPECT_EQ("ZS2Message::valueOf: no item named CEIDX in S6F11.\n"
              "ZS2Message::valueOf: no item named SVID in S6F11.\n"
              "ZS2Atom::value: U4[1] has no element 1.\n",
              log.errors());
}

// check() refuses, before sending, what a peer decoding by the definition
// would refuse, with the decoder's reason; a message that fits gives 0.
TEST_F(ZS2MessageTest, CheckRefusesWhatTheDefinitionDoesNot)
{
    auto listOf = [](std::initializer_list<ZS2Item*> members) {
        ZS2ListItem* list = new ZS2ListItem;
        for (ZS2Item* member : members)
            list->add(member);
        return list;
    };
    auto messageOf = [](unsigned sf, ZS2Item* body) {
        std::unique_ptr<ZS2Message> message(ZS2Message::factory(sf));
        message->add(body);
        return message;
    };
    auto s1f13 = [&](std::initializer_list<ZS2Item*> members) { return messageOf(0x010D, listOf(members)); };
    // An item of the definition whatever the value, as a careless builder makes it.
    ZS2Item* asciiHcack = new ZS2Item(ZS2ItemDictionary::instance()->find("HCACK"), new ZS2Ascii("OK"));
    // An empty reason marks a message that fits. Byte offsets count from 0 and include the ten
    // header bytes: the body list starts at byte 10, and its first member follows the two bytes of
    // list head at byte 12, where HCACK is refused.
    struct Row { const char* name; std::unique_ptr<ZS2Message> message; const char* reason; } rows[] = {
        {"S1F13", s1f13({item("MDLN", new ZS2Ascii("TOOL-1")), item("SOFTREV", new ZS2Ascii("1.0.3"))}), ""},
        {"S2F41", messageOf(0x0229, listOf({item("RCMD", new ZS2Ascii("START")),
                                            listOf({listOf({item("CPNAME", new ZS2Ascii("PPID")),
                                                            item("CPVAL", new ZS2Ascii("R7"))})})})),
         ""},
        {"HCACK as ASCII", messageOf(0x022A, listOf({asciiHcack, listOf({})})),
         "S2F42: byte 12: item HCACK: expected B, found A"},
        {"a missing member", s1f13({item("MDLN", new ZS2Ascii("TOOL-1"))}), "S1F13: byte 10: L[2] expected, found L[1]"},
        {"an extra member", s1f13({item("MDLN", new ZS2Ascii("A")), item("SOFTREV", new ZS2Ascii("B")),
                                   item("MDLN", new ZS2Ascii("C"))}),
         "S1F13: byte 10: L[2] expected, found L[3]"},
        {"no definition", std::unique_ptr<ZS2Message>(new ZS2NoiseMessage), "S0F0: stream 0 function 0 is not defined"},
    };
    for (const Row& row : rows) {
        LogCapture log;
        // Filled beforehand to show that check() also empties the reason when the message fits.
        std::string reason = "stale";
        EXPECT_EQ(row.reason[0] ? -1 : 0, row.message->check(reason)) << row.name;
        EXPECT_EQ(row.reason, reason) << row.name;
        // The reason is handed to the caller only; check() logs nothing itself.
        EXPECT_EQ("", log.errors()) << row.name;
    }
}

namespace {

// The body of an encoded message: the bytes after its 10-byte header.
Bytes bodyOf(const Bytes& message)
{
    return Bytes(message.begin() + ZS2BlockHeader::SIZE, message.end());
}

Bytes encoded(ZS2Message& message)
{
    ZS2OStream out;
    out.set(&message);
    return bytesOf(out);
}

// Every way of copying a received message, each given the original's body
// bytes: the copy constructor, assignment over a message that had items of
// its own, and a message of the clones of the original's items. Each copy is
// encoded after the original is gone, so that a copy that still shares
// anything with it shows.
void expectCopiesEncodeAsReceived(std::unique_ptr<ZS2Message> received, const Bytes& body)
{
    ASSERT_NE(nullptr, received);
    ASSERT_FALSE(received->noise());
    ASSERT_EQ(body, bodyOf(encoded(*received)));
    const Bytes original = encoded(*received);
    ZS2Message copied(*received);
    ZS2Message assigned(*received);
    assigned.add(new ZS2ListItem);
    assigned = *received;
    std::unique_ptr<ZS2Message> clones(ZS2Message::factory(received->sf()));
    for (const ZS2Item* item : received->items())
        clones->add(item->clone());
    received.reset();
    EXPECT_EQ(original, encoded(copied));
    EXPECT_EQ(original, encoded(assigned));
    EXPECT_EQ(body, bodyOf(encoded(*clones)));
}

}  // namespace

// A copy of a received message encoded as an empty body (01 00 for an S1F13
// of two texts): the copy held value-less replicas of the top-level items,
// without members, so a kept and forwarded message sent nothing.
TEST_F(ZS2MessageTest, CopyOfAReceivedMessageEncodedAsAnEmptyBody)
{
    const Bytes s1f13 = {0x01, 0x02, 0x41, 0x01, 'T', 0x41, 0x01, '1'};
    const Bytes s2f41 = {0x01, 0x02, 0x41, 0x05, 'S', 'T', 'A', 'R', 'T', 0x01, 0x02,
                         0x01, 0x02, 0x41, 0x04, 'P', 'P', 'I', 'D', 0x41, 0x02, 'R', '7',
                         0x01, 0x02, 0x41, 0x03, 'L', 'O', 'T', 0xB1, 0x08, 0, 0, 0, 3, 0, 0, 0, 4};
    struct Row { const char* name; Bytes bytes; } rows[] = {
        {"S1F13 of two texts", header(1, 13, true) + s1f13},
        {"S1F13 of the host, an empty list", header(1, 13, true) + Bytes{0x01, 0x00}},
        {"S1F14 nested lists", header(1, 14) + Bytes{0x01, 0x02, 0x21, 0x01, 0x00} + s1f13},
        {"S2F41 rows of parameters, a U4 array", header(2, 41, true) + s2f41},
        {"S2F42 as received", kS2F42},
        {"S6F11 with a V holding a whole list", header(6, 11, true) + kEventReportBody},
        {"S6F12 one item without a list", header(6, 12) + Bytes{0x21, 0x01, 0x00}},
        {"S1F1 without body", header(1, 1, true)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        expectCopiesEncodeAsReceived(decoded(row.bytes), bodyOf(row.bytes));
    }
}

namespace {

// Received bodies for the compiled-in definitions, encoded here by SEMI E5's
// rules rather than by the library: a list definition gives a list of one
// element per member (two where its one member repeats; an empty list deeper
// than MAX_DEPTH, which ends recursive definitions), an attribute structure
// one identifier and value pair, any other definition a value of its default
// format. Numeric and boolean values take one element and two by turns, so
// that both scalars and arrays are received.
class SampleBody {
public:
    Bytes item(const ZS2ItemType* definition, int depth = 0)
    {
        if (!definition->isList())
            return value(definition->defaultFormat());
        const ZS2Itemtypes* layout = static_cast<const ZS2Itemtypes*>(definition);
        if (definition->isObject())
            return attribute(layout, depth);
        std::vector<ZS2ItemType*> members = layout->members();
        if (depth >= MAX_DEPTH)
            members.clear();
        else if (members.size() == 1)
            members.push_back(members.front());
        Bytes bytes = itemHeader(Z_LIST, members.size());
        for (const ZS2ItemType* member : members)
            bytes = bytes + item(member, depth + 1);
        return bytes;
    }

private:
    enum { MAX_DEPTH = 4 };

    // A format byte (the code in its upper six bits, one length byte) and the length.
    static Bytes itemHeader(int code, size_t length)
    {
        return Bytes{static_cast<unsigned char>(code << 2 | 1), static_cast<unsigned char>(length)};
    }

    // L[1] of L[identifier value] where the structure allows a list, else a
    // plain value of a format it allows.
    Bytes attribute(const ZS2Itemtypes* layout, int depth)
    {
        if (layout->availFormat(Z_LIST) && layout->size() == 2 && depth < MAX_DEPTH)
            return itemHeader(Z_LIST, 1) + itemHeader(Z_LIST, 2) + item(layout->at(0), depth + 2) +
                   plainValue(layout->at(1));
        return plainValue(layout);
    }

    Bytes plainValue(const ZS2ItemType* definition)
    {
        for (int code : {definition->defaultFormat(), static_cast<int>(Z_ASCII), static_cast<int>(Z_UINT4),
                         static_cast<int>(Z_BINARY)})
            if (code != Z_LIST && definition->availFormat(code))
                return value(code);
        ADD_FAILURE() << definition->itemName() << " allows no sample value";
        return Bytes{};
    }

    Bytes value(int code)
    {
        switch (code) {
        case Z_LIST: return itemHeader(Z_LIST, 2) + value(Z_UINT1) + value(Z_ASCII);   // a list held whole
        case Z_ASCII: case Z_JIS: return itemHeader(code, 3) + Bytes{'a', 'b', 'c'};
        case Z_UNICODE: return itemHeader(code, 4) + Bytes{0x00, 'a', 0x30, 0x42};
        case Z_BINARY: return itemHeader(code, 2) + Bytes{0x00, 0xFF};
        default: break;
        }
        const Bytes element = elementOf(code);
        const size_t count = 1 + m_turn++ % 2;
        Bytes bytes = itemHeader(code, count * element.size());
        for (size_t i = 0; i < count; ++i)
            bytes = bytes + element;
        return bytes;
    }

    // One element of a numeric or boolean format, big-endian.
    static Bytes elementOf(int code)
    {
        switch (code) {
        case Z_BOOLEAN: return {0xFF};                                  // true as the library writes it
        case Z_FLOAT4: return {0x3F, 0xC0, 0x00, 0x00};                 // 1.5
        case Z_FLOAT8: return {0xBF, 0xF8, 0, 0, 0, 0, 0, 0};           // -1.5
        default: break;
        }
        Bytes element(static_cast<size_t>(z_value::elementSizeOf(code)), 0x80);   // negative when signed
        element.back() = 0x07;
        return element;
    }

    unsigned m_turn = 0;
};

// Messages of the compiled-in definitions, which this suite registers over
// the test dictionary.
class ZS2MessageBuiltInTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(0, ZS2DefineMessage::define()); }
};

}  // namespace

TEST_F(ZS2MessageBuiltInTest, CopyOfEveryBuiltInShapeEncodesAsReceived)
{
    LogCapture log;
    int shapes = 0;
    for (unsigned sf = 0; sf < 0x8000; ++sf) {
        const ZS2MessageType* type = ZS2MessageDictionary::instance()->search(sf);
        if (!type)
            continue;
        SCOPED_TRACE(type->name());
        SampleBody sample;
        Bytes body;
        for (const ZS2ItemType* member : type->body().members())
            body = body + sample.item(member);
        const Bytes bytes = header(static_cast<int>(sf >> 8), static_cast<int>(sf & 0xFF), type->wait()) + body;
        std::unique_ptr<ZS2OStream> stream(streamOf(bytes));
        expectCopiesEncodeAsReceived(
            std::unique_ptr<ZS2Message>(ZS2MessageDictionary::instance()->make(stream.get())), body);
        ++shapes;
    }
    EXPECT_EQ(424, shapes);
    EXPECT_EQ("", log.errors());
}
