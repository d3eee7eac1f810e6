// Pins the decoding of received bytes against message definitions: the list
// rule, the attribute-structure and pair rules, format errors at the top and
// inside lists, atomToItem, and ZS2MessageDictionary::make turning anything
// it cannot decode (every truncation, every corrupted byte) into a noise
// message, and make's one-pass decoding giving what the full decoding gives.
#include "ZS2Message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>

#include "Definitions.h"
#include "LogCapture.h"
#include "ZS2Ascii.h"
#include "ZS2Item.h"
#include "ZS2ItemHeader.h"
#include "ZS2List.h"
#include "ZS2ListItem.h"
#include "ZS2MessageType.h"
#include "ZS2ToString.h"
#include "ZS2UInt1.h"
#include "ZS2UInt4.h"

namespace {

// The using-declaration makes factory_base public here, so a test can call the decoding step
// directly and see its return code, its log texts and its exceptions, which make turns into a
// noise message.
struct Decoder : ZS2Message {
    // sf packs stream and function as stream * 256 + function, so S6F11 is 6 * 256 + 11 = 0x060B.
    explicit Decoder(unsigned sf) : ZS2Message(sf) {}
    using ZS2Message::factory_base;
};

class ZS2MessageDecodeTest : public testing::Test {
protected:
    // googletest runs this once before the first test of the suite. The dictionaries are reached
    // through instance(), so a definition added by one test stays there for the tests that run
    // after it.
    static void SetUpTestSuite() { defineTestDictionary(); }

    // The received bytes decoded as a receiving device does.
    static std::unique_ptr<ZS2Message> make(const Bytes& bytes)
    {
        // The stream is freed when this function returns, while the message is read afterwards, so
        // a decoded message must not point into the stream.
        std::unique_ptr<ZS2OStream> stream(streamOf(bytes));
        return std::unique_ptr<ZS2Message>(ZS2MessageDictionary::instance()->make(stream.get()));
    }

    // The plain form with item names, without the "MESSAGE {...} " prefix.
    static std::string printed(const ZS2Message& message)
    {
        StringSink sink(false, true);
        message.print(&sink);
        // The first '}' closes the prefix, because the lists of the body are printed after it.
        // Adding 2 skips that brace and the space behind it.
        return sink.m_text.substr(sink.m_text.find('}') + 2);
    }
};

// Builds a text item: format byte 0x41, one length byte, then the characters without the closing
// zero. text("M1") gives 41 02 4D 31. With a single length byte the value can have at most 255
// characters.
Bytes text(const char* value)
{
    Bytes bytes{0x41, static_cast<unsigned char>(std::strlen(value))};
    for (const char* c = value; *c; ++c)
        bytes.push_back(static_cast<unsigned char>(*c));
    return bytes;
}

// Builds a U4 item of one element, high byte first. Only the low 16 bits of v are written, so
// values must stay below 65536: u4(300) gives B1 04 00 00 01 2C.
Bytes u4(unsigned v) { return Bytes{0xB1, 0x04, 0, 0, static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)}; }
Bytes u1(unsigned char v) { return Bytes{0xA5, 0x01, v}; }
// Gives just the list header. Its second byte counts members, not bytes, so the caller must append
// exactly n items, and a nested list counts as one of them.
Bytes list(unsigned char n) { return Bytes{0x01, n}; }

}  // namespace

// Two rows show where decoding stops or branches. In S6F12 the layout has one member, so the U1 9
// behind ACKC6 is dropped without an error. In S6F11 the second V receives a list, which stays one
// item with a list value and prints as ":V: { 1 2}" instead of becoming two V items.
TEST_F(ZS2MessageDecodeTest, BodiesDecodeIntoNamedItems)
{
    struct Row { const char* name; Bytes bytes; const char* printed; } rows[] = {
        {"S1F2 two texts", header(1, 2) + list(2) + text("M1") + text("R2"),
         "S1F2  { :MDLN: \"M1\" :SOFTREV: \"R2\"}  \n"},
        {"S1F2 empty list", header(1, 2) + list(0), "S1F2  { }  \n"},
        {"S1F3 any number of SVIDs", header(1, 3, true) + list(3) + u4(1) + u4(2) + text("S3"),
         "S1F3  { :SVID: 1 :SVID: 2 :SVID: \"S3\"}  \n"},
        {"S1F1 without body", header(1, 1, true), "S1F1  \n"},
        {"S6F12 longer than its layout", header(6, 12) + Bytes{0x21, 0x01, 0x00} + u1(9),
         "S6F12  :ACKC6: 0x00 \n"},
        {"S1F14 nested list", header(1, 14) + list(2) + Bytes{0x21, 0x01, 0x00} + list(2) + text("M") + text("R"),
         "S1F14  { :COMMACK: 0x00 { :MDLN: \"M\" :SOFTREV: \"R\"} }  \n"},
        {"S6F11 keeps a list V whole", header(6, 11, true) + list(3) + u4(1) + u4(10) + list(1) + list(2) + u4(5) +
                                           list(2) + text("OK") + list(2) + u1(1) + u1(2),
         "S6F11  { :DATAID: 1 :CEID: 10 { { :RPTID: 5 { :V: \"OK\" :V: { 1 2} } } } }  \n"},
    };
    for (const Row& row : rows) {
        // A fresh capture per row keeps the texts of one row out of the check of the next.
        LogCapture log;
        std::unique_ptr<ZS2Message> message = make(row.bytes);
        ASSERT_NE(nullptr, message) << row.name;
        EXPECT_FALSE(message->noise()) << row.name;
        EXPECT_TRUE(message->isComplete()) << row.name;
        // This is 0 even for rows that print several items, so itemCount() does not tell how many
        // items were decoded.
        EXPECT_EQ(0, message->itemCount()) << row.name;
        EXPECT_EQ(0x00010002u, message->transNum()) << row.name;
        EXPECT_EQ(row.printed, printed(*message)) << row.name;
        EXPECT_EQ("", log.errors()) << row.name;
    }
}

// The shape of the value decides how it is read. Plain members of a list are values: L[1, "x"]
// gives two ATTRDATA. A member that is itself a list of two is a pair: L[L["ID", 7]] gives ATTRID
// "ID" and ATTRDATA 7. The data of a pair may again be such a list, which gives the nested row.
TEST_F(ZS2MessageDecodeTest, AttributeStructuresNestToAnyDepth)
{
    struct Row { const char* name; Bytes attribute; const char* printed; } rows[] = {
        {"single value", text("v"), " :ATTRDATA: \"v\""},
        {"list of values", list(2) + u1(1) + text("x"), " { :ATTRDATA: 1 :ATTRDATA: \"x\"} "},
        {"identifier and value", list(1) + list(2) + text("ID") + u4(7),
         " { { :ATTRID: \"ID\" :ATTRDATA: 7} } "},
        {"nested two levels", list(1) + list(2) + text("A") + list(1) + list(2) + text("B") + u1(3),
         " { { :ATTRID: \"A\" { { :ATTRID: \"B\" :ATTRDATA: 3} } } } "},
        {"empty", list(0), " { } "},
    };
    for (const Row& row : rows) {
        // The attribute under test sits between ATTRID "AT" and a final U1 for ATTRRELN. The final
        // item shows that decoding goes on at the right place after an attribute of any of these
        // shapes.
        Bytes bytes = header(14, 1, true) + list(2) + text("OBJ") + list(1) + list(3) + text("AT") + row.attribute + u1(1);
        std::unique_ptr<ZS2Message> message = make(bytes);
        ASSERT_FALSE(message->noise()) << row.name;
        EXPECT_EQ(std::string("S14F1  { :OBJSPEC: \"OBJ\" { { :ATTRID: \"AT\"") + row.printed +
                      " :ATTRRELN: 1} } }  \n",
                  printed(*message))
            << row.name;
    }
}

TEST_F(ZS2MessageDecodeTest, FormatErrorsFailTheDecoding)
{
    // The hexadecimal number in an error text is the format byte without its two low bits, which
    // hold the number of length bytes: 0xA5 >> 2 = 0x29 and 0xB1 >> 2 = 0x2C. The array row
    // therefore shows the same code as the single U4. An empty error means the refusal logs
    // nothing, and complete is what isComplete() gives after the failure: a false return code does
    // not imply an incomplete message.
    struct Row { const char* name; Bytes bytes; const char* error; bool complete; } rows[] = {
        {"top-level format", header(6, 12) + u1(0), "ZS2Message::factory_base : illegal item format (ACKC6 0x29).\n", true},
        {"inside a list", header(1, 2) + list(2) + text("M") + u4(2),
         "ZS2Message::listElements : illegal item format (SOFTREV 0x2C).\n", false},
        {"array inside a list", header(1, 2) + list(2) + text("M") + Bytes{0xB1, 0x08, 0, 0, 0, 1, 0, 0, 0, 2},
         "ZS2Message::listElements : illegal item format (SOFTREV 0x2C).\n", false},
        {"member count", header(1, 2) + list(1) + text("M"), "", true},
        {"2-byte character item", header(14, 1, true) + list(2) + text("OBJ") + list(1) + list(3) + text("AT") +
                                Bytes{0x49, 0x00} + u1(1), "", false},
    };
    for (const Row& row : rows) {
        LogCapture log;
        std::unique_ptr<ZS2OStream> out(streamOf(row.bytes));
        std::unique_ptr<ZS2IStream> in(out->make());
        ZS2BlockHeader h;
        in->header(h);
        // The definition is chosen by the number taken from the received header; S1F2 gives 1 *
        // 256 + 2 = 0x0102.
        Decoder decoder(static_cast<unsigned>(h.getStream()) * 256 + h.getFunction());
        // A refusal is a negative result, whatever its cause. The log alone would not show it,
        // since two of the rows log nothing.
        EXPECT_GT(0, decoder.factory_base(in.get())) << row.name;
        EXPECT_EQ(row.complete, decoder.isComplete()) << row.name;
        EXPECT_EQ(row.error, log.errors()) << row.name;
        // make decodes the same bytes again and logs to the same capture, so it must run after the
        // log has been compared.
        std::unique_ptr<ZS2Message> made = make(row.bytes);
        EXPECT_TRUE(made->noise()) << row.name;
    }
}

// SEMI E5 counts an item's length in bytes, and a numeric item's length must
// be a whole number of its elements. Such an item was taken as the whole
// elements it held (the rest dropped) or as an empty item. I1, U1, BOOLEAN,
// binary and text items have 1-byte elements and cannot have part elements.
TEST_F(ZS2MessageDecodeTest, NumericItemOfPartElementsIsIllegalData)
{
    // The rows are of two kinds: items shorter than one element, such as a U4 of 2 bytes, and
    // items with a rest behind a whole element, such as a U4 of 6 = 4 + 2 bytes or a U8 of 12 = 8
    // + 4 bytes.
    struct Row { const char* name; Bytes item; } rows[] = {
        {"U4 of six bytes", {0xB1, 0x06, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02}},
        {"U4 of two bytes", {0xB1, 0x02, 0x00, 0x01}},
        {"I4 of five bytes", {0x71, 0x05, 0x00, 0x00, 0x00, 0x01, 0x02}},
        {"U2 of three bytes", {0xA9, 0x03, 0x00, 0x01, 0x02}},
        {"I2 of one byte", {0x69, 0x01, 0x7F}},
        {"U8 of twelve bytes", {0xA1, 0x0C, 0, 0, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 0x02}},
        {"I8 of four bytes", {0x61, 0x04, 0x00, 0x00, 0x00, 0x01}},
        {"F4 of six bytes", {0x91, 0x06, 0x3F, 0xC0, 0x00, 0x00, 0x00, 0x00}},
        {"F4 of two bytes", {0x91, 0x02, 0x3F, 0xC0}},
        {"F8 of four bytes", {0x81, 0x04, 0x3F, 0xF8, 0x00, 0x00}},
        {"F8 of nine bytes", {0x81, 0x09, 0x3F, 0xF8, 0, 0, 0, 0, 0, 0, 0x01}},
    };
    // An atom of the row's class, decoded from an item of `length` zero bytes.
    auto atomOf = [](unsigned char format, unsigned char length) {
        Bytes item{format, length};
        item.resize(2 + length);
        // The header is read in place from the bytes of item, so item has to live until factory
        // returns. The caller owns the atom.
        return std::unique_ptr<ZS2Atom>(ZS2Atom::factory(*reinterpret_cast<const ZS2ItemHeader*>(item.data())));
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        // Each item is tried bare and as the member of a list, because the refusal must also come
        // out of the nested level. In both cases the caller gets no atoms, so there is nothing to
        // free.
        for (const Bytes& body : {row.item, list(1) + row.item}) {
            std::unique_ptr<ZS2OStream> out(streamOf(header(1, 4) + body));
            std::unique_ptr<ZS2IStream> in(out->make());
            std::vector<ZS2Atom*> atoms;
            EXPECT_EQ(-1, in->makeAtoms(atoms));
            EXPECT_TRUE(atoms.empty());
        }
        // The item starts at byte 12: ten bytes of message header and two of list header come
        // before it. That the reason is found at position 0 of the log also shows that the
        // makeAtoms calls above logged nothing.
        EXPECT_TRUE(make(header(1, 4) + list(1) + row.item)->noise());
        // The decoder's own texts do not explain this refusal: it logs its
        // reason, the first text logged here.
        EXPECT_EQ(0u, log.errors().find("ZS2MessageDictionary::make: S1F4: byte 12: item SV: "));
        EXPECT_NE(std::string::npos, log.errors().find(": not a whole number of "));
        // Emptied so that the last check of the loop covers only the set calls below, which must
        // fail without logging.
        log.clear();

        // Reading the item into a scalar or an array of its format fails as well.
        const unsigned char size = static_cast<unsigned char>(z_value::elementSizeOf(row.item[0] >> 2));
        // The first length makes an atom of one element, the second an array of two. For U4 the
        // format byte 0xB1 >> 2 gives 0x2C with an element size of 4, so the lengths are 4 and 8.
        for (unsigned char length : {size, static_cast<unsigned char>(2 * size)}) {
            std::unique_ptr<ZS2Atom> atom = atomOf(row.item[0], length);
            ASSERT_TRUE(atom);
            std::unique_ptr<ZS2OStream> out(streamOf(row.item));
            std::unique_ptr<ZS2IStream> in(out->make());
            // A refused set must leave the atom without a value, not with the whole elements that
            // came before the rest.
            EXPECT_EQ(-1, atom->set(*in));
            EXPECT_FALSE(atom->haveData());
        }
        EXPECT_EQ("", log.errors());
    }
}

TEST_F(ZS2MessageDecodeTest, AttributeErrorsNameTheDefinitionThatRefused)
{
    defineItem("NUMBERS", ZS2_MASK_UINT1, Z_UINT1);
    ZS2Itemtypes* strict = static_cast<ZS2Itemtypes*>(defineItem("STRICT", ZS2_MASK_LIST | ZS2_MASK_UINT1, Z_UINT1, true));
    // The definition stays in the shared dictionary after the test. Members are added only while
    // it is empty, so that running the test again in the same process does not give it a second
    // pair.
    if (strict->size() == 0) {
        strict->add(ZS2ItemDictionary::instance()->find("ATTRID"));
        strict->add(ZS2ItemDictionary::instance()->find("NUMBERS"));
    }
    // 0x4001 is stream 0x40 = 64, function 1, which the first row sends as header(64, 1).
    defineMessage(0x4001, "STRICT", true);
    auto attribute = [](const Bytes& value) {
        return header(14, 1, true) + list(2) + text("OBJ") + list(1) + list(3) + text("AT") + value + u1(1);
    };
    // The three rows fail at different steps: the value of a plain member, the identifier of a
    // pair, and the size of a pair. The codes are again format bytes shifted by two: text 0x41
    // gives 0x10 and 0x25 gives 0x9. The last row puts three elements where a pair has room for
    // two.
    struct Row { const char* name; Bytes bytes; const char* error; } rows[] = {
        {"data value", header(64, 1, true) + list(1) + text("x"),
         "ZS2Message::attrElements : illegal item format (NUMBERS 0x10).\n"},
        {"identifier", attribute(list(1) + list(2) + Bytes{0x25, 0x01, 0xFF} + u1(2)),
         "ZS2Message::parseAttrIDAndData: illegal item format (ATTRID 0x9).\n"},
        {"more elements than members", attribute(list(1) + list(3) + text("a") + u1(2) + u1(3)),
         "ZS2Message::parseAttrIDAndData: Illegal message struct(2).\n"},
    };
    for (const Row& row : rows) {
        LogCapture log;
        EXPECT_TRUE(make(row.bytes)->noise()) << row.name;
        EXPECT_EQ(row.error, log.errors()) << row.name;
    }
}

TEST_F(ZS2MessageDecodeTest, MakeGivesNoiseForUnknownOrUndecodableMessages)
{
    LogCapture log;
    Bytes unknown = header(99, 1, true) + u1(1);
    std::unique_ptr<ZS2Message> noise = make(unknown);
    EXPECT_TRUE(noise->noise());
    EXPECT_EQ(nullptr, noise->messageType());
    // 0x6301 is stream 0x63 = 99, function 1. The log is compared here because the later calls of
    // make write to the same capture.
    EXPECT_EQ("ZS2MessageDictionary::make: illegal stream/function (0x6301).\n", log.errors());
    // A noise message has no definition, but its item ABS keeps the received bytes unchanged,
    // block header included, so nothing of an unknown message is lost.
    ZS2Atom* abs = noise->getAtom("ABS");
    ASSERT_NE(nullptr, abs);
    EXPECT_EQ(Bytes(abs->bytes(), abs->bytes() + abs->count()), unknown);

    // A body for a definition whose layout is empty: noise, not an exception.
    EXPECT_TRUE(make(header(1, 1, true) + u1(1))->noise());
    // Input too short for a block header, empty input and a null stream must each still give a
    // message object, so callers of make can test noise() without testing for null first.
    EXPECT_TRUE(make(Bytes{0x00, 0x01, 0x01})->noise());
    EXPECT_TRUE(make(Bytes{})->noise());
    std::unique_ptr<ZS2Message> none(ZS2MessageDictionary::instance()->make(nullptr));
    EXPECT_TRUE(none->noise());
}

// S1F1 has a definition with an empty layout and 0x6301 has no definition at all. For values that
// have nowhere to go, direct calls throw in both cases.
TEST_F(ZS2MessageDecodeTest, EmptyLayoutKeepsTheExceptionForDirectCallers)
{
    std::unique_ptr<ZS2OStream> out(streamOf(header(1, 1, true) + u1(1)));
    std::unique_ptr<ZS2IStream> in(out->make());
    Decoder decoder(0x0101);
    EXPECT_THROW(decoder.factory_base(in.get()), std::runtime_error);
    // The same list is passed to two calls that throw. It keeps its atom both times, so the test
    // still owns it and deletes it at the end.
    std::list<ZS2Atom*> values{new ZS2UInt1(1)};
    EXPECT_THROW(decoder.atomToItem(&values), std::runtime_error);
    Decoder undefined(0x6301);
    EXPECT_THROW(undefined.atomToItem(&values), std::runtime_error);
    for (ZS2Atom* value : values)
        delete value;
}

TEST_F(ZS2MessageDecodeTest, AtomToItemTakesTheValuesTheLayoutAllows)
{
    Decoder message(0x060B);
    ZS2List* body = new ZS2List;
    body->add(ZS2value(1u));
    body->add(ZS2value(2u));
    // An empty vector makes an empty list value, which fills the third member of the layout and
    // prints as "{ }".
    body->add(ZS2value(std::vector<z_value*>{}));
    // S6F11 has one member at the top, the list, so just body is taken. Taken atoms leave the
    // caller's list and are no longer the caller's to delete; what stays in the list, here the 99,
    // still is.
    std::list<ZS2Atom*> values{body, new ZS2UInt4(99)};
    EXPECT_EQ(0, message.atomToItem(&values));
    EXPECT_TRUE(message.isComplete());
    ASSERT_EQ(1u, values.size());   // left over: the layout has one member
    EXPECT_EQ(99u, values.front()->getUInt());
    delete values.front();
    EXPECT_EQ("S6F11  { :DATAID: 1 :CEID: 2 { } }  \n", printed(message));
    // A value whose format the layout refuses is removed from the list as well, and the result is
    // still 0. Only the empty items() shows that no item was made, so the return value alone is no
    // proof of success.
    std::list<ZS2Atom*> refused{new ZS2Ascii("no")};
    Decoder s6f12(0x060C);
    EXPECT_EQ(0, s6f12.atomToItem(&refused));
    EXPECT_TRUE(refused.empty());
    EXPECT_TRUE(s6f12.items().empty());
    EXPECT_EQ(0, s6f12.atomToItem(nullptr));
}

TEST_F(ZS2MessageDecodeTest, AtomToItemLeavesTheCallersListMembersTheirs)
{
    Decoder message(0x060B);
    // This atom lives on the stack, so deleting it or keeping its address in the message would be
    // an error. The message is declared before it and therefore destroyed after it.
    ZS2UInt4 dataId(7);   // the caller's, added to the list by pointer
    ZS2List* body = new ZS2List;
    body->add(&dataId);
    body->add(ZS2value(2u));
    body->add(ZS2value(std::vector<z_value*>{}));
    std::list<ZS2Atom*> values{body};
    EXPECT_EQ(0, message.atomToItem(&values));
    EXPECT_TRUE(values.empty());
    EXPECT_EQ("S6F11  { :DATAID: 7 :CEID: 2 { } }  \n", printed(message));
    ASSERT_NE(nullptr, message.find("DATAID"));
    // The item must hold an atom of its own with the value 7, while the caller's atom stays
    // readable after the call.
    EXPECT_NE(&dataId, message.find("DATAID")->atom());
    EXPECT_EQ(7u, dataId.getUInt());
}

TEST_F(ZS2MessageDecodeTest, EveryTruncationAndCorruptionOfANestedMessageIsSafe)
{
    // Two reports give several levels of lists. The text "Z" has format byte 0x42, which announces
    // two length bytes, so cuts and flipped bits also hit a longer item header.
    const Bytes message = header(6, 11, true) + list(3) + u4(1) + u4(10) + list(2) + list(2) + u4(5) +
                          list(2) + text("OK") + list(2) + u1(1) + Bytes{0x42, 0x00, 0x01, 'Z'} +
                          list(2) + u4(6) + list(1) + Bytes{0x25, 0x01, 0xFF};
    // The intact message has to decode first; otherwise the noise checks below would hold for the
    // wrong reason.
    ASSERT_FALSE(make(message)->noise());
    LogCapture quiet;
    for (size_t length = 0; length < message.size(); ++length) {
        std::unique_ptr<ZS2Message> decoded = make(Bytes(message.begin(), message.begin() + length));
        ASSERT_NE(nullptr, decoded) << length;
        // Beyond the ten header bytes, a cut always leaves a list or item shorter than announced,
        // so it must be noise. For shorter input the test only asks for a message.
        if (length > 10) {
            EXPECT_TRUE(decoded->noise()) << "cut at " << length;
        }
    }
    for (size_t at = 0; at < message.size(); ++at)
        for (int bit = 0; bit < 8; ++bit) {
            // A fresh copy for each bit keeps exactly one bit changed. The result may still be a
            // valid message, for instance when a value byte changes, so noise is not demanded.
            // Printing visits the decoded content, which must hold together whatever came out.
            Bytes corrupted = message;
            corrupted[at] ^= static_cast<unsigned char>(1 << bit);
            std::unique_ptr<ZS2Message> decoded = make(corrupted);
            ASSERT_NE(nullptr, decoded) << at << ":" << bit;
            StringSink sink(true);
            decoded->print(&sink);
        }
}

namespace {

// One decoding of received bytes: the message (null when refused) and what
// was logged meanwhile.
struct Decoded {
    std::unique_ptr<ZS2Message> message;
    std::string log;
};

// The full decoding, as ZS2MessageType::factory decodes a stream.
Decoded decodedInFull(const Bytes& bytes)
{
    Decoded decoded;
    // The block header is read straight from the bytes, so shorter input must be turned away
    // before it. The result then has a null message and an empty log.
    if (bytes.size() < ZS2BlockHeader::SIZE)
        return decoded;
    ZS2BlockHeader h(bytes.data());
    const ZS2MessageType* type =
        ZS2MessageDictionary::instance()->search(static_cast<unsigned>(h.getStream()) * 256 + h.getFunction());
    // Nothing is logged here, while make logs the unknown number. The comparison allows this,
    // since a log may start with an empty text.
    if (!type)
        return decoded;
    LogCapture log;
    ZS2IStream in(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
    // A body for an empty layout, such as S1F1 with a U1, throws. The message then stays null,
    // which counts as refused just like a null result from factory.
    try {
        decoded.message.reset(type->factory(&in));
    } catch (const std::exception&) {
    }
    decoded.log = log.errors();
    return decoded;
}

Decoded decodedByMake(const Bytes& bytes)
{
    LogCapture log;
    Decoded decoded;
    // This overload takes the bytes and their length directly, without a stream object in between.
    decoded.message.reset(ZS2MessageDictionary::instance()->make(reinterpret_cast<const char*>(bytes.data()),
                                                                 bytes.size()));
    decoded.log = log.errors();
    return decoded;
}

// make decodes most bodies in one pass straight from the bytes and leaves
// the rest to the full decoding; either way the result and the log texts are
// the full decoding's, and a refusal adds only its reason.
void expectSameAsFullDecoding(const Bytes& bytes, const std::string& name)
{
    SCOPED_TRACE(name);
    Decoded full = decodedInFull(bytes);
    Decoded made = decodedByMake(bytes);
    ASSERT_NE(nullptr, made.message);
    // For a refusal, make must give noise and its log must begin with the texts of the full
    // decoding; its own reason may only follow them. For a success the logs must be equal.
    if (!full.message) {
        EXPECT_TRUE(made.message->noise());
        EXPECT_EQ(0u, made.log.find(full.log));
        return;
    }
    // A failed ASSERT leaves only this helper, so the loops that call it go on with the next case.
    // The trace set above tells which case failed.
    ASSERT_FALSE(made.message->noise());
    EXPECT_EQ(full.log, made.log);
    // Two printed forms are compared because there is no direct comparison of the item trees here.
    // The header values are checked separately below.
    EXPECT_EQ(toString(*full.message), toString(*made.message));
    EXPECT_EQ(toString(*full.message, ZS2InterpBase::SML_FORM), toString(*made.message, ZS2InterpBase::SML_FORM));
    EXPECT_EQ(full.message->isComplete(), made.message->isComplete());
    EXPECT_EQ(full.message->deviceNum(), made.message->deviceNum());
    EXPECT_EQ(full.message->transNum(), made.message->transNum());
}

// L[L[...L[U1]...]] nested `depth` lists deep.
Bytes nestedLists(int depth)
{
    Bytes bytes;
    // Each pass puts one more list of one member in front of the U1: nestedLists(2) gives 01 01 01
    // 01 A5 01 01, and a depth of 0 gives the bare U1.
    for (int i = 0; i < depth; ++i)
        bytes = bytes + list(1);
    return bytes + u1(1);
}

}  // namespace

TEST_F(ZS2MessageDecodeTest, MakeDecodesAsTheFullDecodingDoes)
{
    const Bytes report = header(6, 11, true) + list(3) + u4(1) + u4(10) + list(2) + list(2) + u4(5) + list(2) +
                         text("OK") + list(2) + u1(1) + Bytes{0x42, 0x00, 0x01, 'Z'} + list(2) + u4(6) + list(1) +
                         Bytes{0x25, 0x01, 0xFF};
    // The rows mix bodies that decode with bodies that are refused, and include lists deep enough
    // to leave the one-pass route. The last depth is built from MAX_LIST_DEPTH, so it follows that
    // limit if it changes. The lying count announces 255 members but sends one, and 0xB3 announces
    // three length bytes of which only one is there.
    struct Row { const char* name; Bytes bytes; } rows[] = {
        {"S6F11 event report", report},
        {"S1F2 two texts", header(1, 2) + list(2) + text("M1") + text("R2")},
        {"S1F2 empty list", header(1, 2) + list(0)},
        {"S1F2 one member short", header(1, 2) + list(1) + text("M1")},
        {"S1F3 any number of SVIDs", header(1, 3, true) + list(3) + u4(1) + u4(2) + text("S3")},
        {"S1F1 without body", header(1, 1, true)},
        {"S1F1 with a body its layout has no room for", header(1, 1, true) + u1(1)},
        {"S6F12 longer than its layout", header(6, 12) + Bytes{0x21, 0x01, 0x00} + u1(9)},
        {"S6F12 format refused", header(6, 12) + u1(0)},
        {"S14F1 attribute structure", header(14, 1, true) + list(2) + text("OBJ") + list(1) + list(3) + text("AT") +
                                          list(1) + list(2) + text("ID") + u4(7) + u1(1)},
        {"V holding lists nested deeper than the one pass goes",
         header(6, 11, true) + list(3) + u4(1) + u4(10) + list(1) + list(2) + u4(5) + list(1) + nestedLists(70)},
        {"V holding lists nested deeper than any decoding goes",
         header(6, 11, true) + list(3) + u4(1) + u4(10) + list(1) + list(2) + u4(5) + list(1) +
             nestedLists(ZS2IStream::MAX_LIST_DEPTH + 1)},
        {"lying member count", header(1, 3, true) + Bytes{0x01, 0xFF} + u4(1)},
        {"header cut in its length bytes", header(1, 3, true) + list(1) + Bytes{0xB3, 0x00}},
        {"unknown stream and function", header(99, 1, true) + u1(1)},
    };
    for (const Row& row : rows)
        expectSameAsFullDecoding(row.bytes, row.name);
    // The shortest cut is the header alone, which is the least that the full decoding accepts as
    // input.
    for (size_t length = ZS2BlockHeader::SIZE; length < report.size(); ++length)
        expectSameAsFullDecoding(Bytes(report.begin(), report.begin() + length), "cut at " + std::to_string(length));
    // Flipping starts behind the header, so stream and function stay those of S6F11 and each
    // changed body is decoded against the same definition by both routes.
    for (size_t at = ZS2BlockHeader::SIZE; at < report.size(); ++at)
        for (int bit = 0; bit < 8; ++bit) {
            Bytes corrupted = report;
            corrupted[at] ^= static_cast<unsigned char>(1 << bit);
            expectSameAsFullDecoding(corrupted, "bit " + std::to_string(bit) + " of byte " + std::to_string(at));
        }
}
