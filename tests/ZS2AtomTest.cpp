// Pins the item classes: their encodings against literal SEMI E5 bytes (one
// row per format, 2- and 3-length-byte items, arrays, lists) with the round
// trip through the body decoder, decoding by the prototypes, the plain, XML
// and dump forms, format() and the predicates, copies, list ownership, the
// value and identifier getters, the reading of any atom's elements in the
// caller's types with its refusals, and the exceptions with their texts.
#include "ZS2Atom.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "LogCapture.h"
#include "ZS2Array.h"
#include "ZS2Ascii.h"
#include "ZS2Binary.h"
#include "ZS2Boolean.h"
#include "ZS2Float4.h"
#include "ZS2Float8.h"
#include "ZS2Int1.h"
#include "ZS2Int2.h"
#include "ZS2Int4.h"
#include "ZS2Int8.h"
#include "ZS2ItemHeader.h"
#include "ZS2Jis.h"
#include "ZS2List.h"
#include "ZS2Stream.h"
#include "ZS2UInt1.h"
#include "ZS2UInt2.h"
#include "ZS2UInt4.h"
#include "ZS2UInt8.h"
#include "ZS2Unicode.h"
#include "ZS2id.h"
#include "zellib.h"

namespace {

typedef std::vector<unsigned char> Bytes;
// Atoms come out of makeAtoms, factory and replicate as raw pointers that the caller must delete;
// wrapping them at once also frees them when an ASSERT leaves the test early.
typedef std::unique_ptr<ZS2Atom> AtomPtr;

// Returns a copy, because the stream and the memory behind ptop end with this function. The return
// code of get is checked here, so callers compare bytes only.
Bytes encode(const ZS2Atom& atom)
{
    ZS2OStream out;
    EXPECT_EQ(0, atom.get(out));
    const unsigned char* top = reinterpret_cast<const unsigned char*>(out.ptop());
    return Bytes(top, top + out.pcount());
}

// Decodes a message body (behind 10 header bytes) held in an exactly sized
// heap block, so that the sanitizer build reports any read past the data.
int decodeBody(const Bytes& body, std::vector<ZS2Atom*>& atoms)
{
    Bytes message(10, 0);
    message.insert(message.end(), body.begin(), body.end());
    std::unique_ptr<char[]> block(new char[message.size()]);
    std::memcpy(block.get(), message.data(), message.size());
    // The stream only borrows the block, which the unique_ptr frees on return, so the decoded
    // atoms must hold their own data by then. They are appended to atoms as raw pointers and
    // belong to the caller.
    ZS2IStream in(block.get(), static_cast<int>(message.size()));
    return in.makeAtoms(atoms);
}

// One item standing in an exactly sized heap block, decoded by the prototypes.
AtomPtr decodeItem(const Bytes& item)
{
    std::unique_ptr<unsigned char[]> block(new unsigned char[item.size()]);
    std::memcpy(block.get(), item.data(), item.size());
    // The factory gets no size, only the header reference, so it has to rely on the item's own
    // length bytes: an item passed here must be complete. The block is gone on return, so the atom
    // must have copied its data before that.
    return AtomPtr(ZS2Atom::factory(*reinterpret_cast<const ZS2ItemHeader*>(block.get())));
}

std::string printed(const ZS2Atom& atom, bool xml)
{
    StringSink sink(xml);
    atom.print(&sink);
    return sink.m_text;
}

// dump takes no sink and writes to standard output, so its text has to be caught there to be
// compared.
std::string dumped(const ZS2Atom& atom)
{
    return captureStdout([&] { atom.dump(); });
}

// Uses adopt rather than add, so that the list deletes the members and the caller has a single
// pointer to free. Nested calls work the same way, as the inner list is adopted by the outer one.
ZS2List* listOf(std::initializer_list<ZS2Atom*> members)
{
    ZS2List* list = new ZS2List();
    for (ZS2Atom* member : members)
        list->adopt(member);
    return list;
}

template <typename T>
ZS2Array<T>* arrayOf(std::initializer_list<T> values)
{
    ZS2Array<T>* array = new ZS2Array<T>();
    for (T v : values)
        array->add(v);
    return array;
}

// header is taken by value and extended in place. For example {0x42, 0x01, 0x00} with n = 256
// gives 259 bytes: the format byte, two length bytes and the data.
Bytes withHeader(Bytes header, size_t n, unsigned char fill)
{
    header.insert(header.end(), n, fill);
    return header;
}

struct EncodingRow {
    const char* name;
    std::function<ZS2Atom*()> make;
    Bytes bytes;
};

TEST(ZS2AtomEncoding, EachFormatEncodesToItsLiteralBytesAndDecodesBack)
{
    // An item's first byte is its SEMI E5 format code times four plus the number of length bytes:
    // U4 is code 0x2C, so 0x2C * 4 + 1 = 0xB1. The length counts data bytes, but in a list it
    // counts members: the worked example says 0x02 although ten bytes follow. Numbers go out high
    // byte first. Length 255 fits one length byte (0x41 0xFF), 256 needs two (0x42 0x01 0x00). A
    // scalar true is written as 0xFF, while a boolean array keeps its bytes as they are.
    const std::vector<EncodingRow> rows = {
        {"boolean true", [] { return new ZS2Boolean(true); }, {0x25, 0x01, 0xFF}},
        {"boolean false", [] { return new ZS2Boolean(false); }, {0x25, 0x01, 0x00}},
        {"empty boolean", [] { return new ZS2Boolean(); }, {0x25, 0x00}},
        {"I1 -2", [] { return new ZS2Int1(char(-2)); }, {0x65, 0x01, 0xFE}},
        {"I2 -2", [] { return new ZS2Int2(short(-2)); }, {0x69, 0x02, 0xFF, 0xFE}},
        {"I4 1000", [] { return new ZS2Int4(1000); }, {0x71, 0x04, 0x00, 0x00, 0x03, 0xE8}},
        {"empty I4", [] { return new ZS2Int4(); }, {0x71, 0x00}},
        {"I8 -5", [] { return new ZS2Int8(std::int64_t(-5)); },
         {0x61, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFB}},
        {"U1 7", [] { return new ZS2UInt1((unsigned char)7); }, {0xA5, 0x01, 0x07}},
        {"U2 0x1234", [] { return new ZS2UInt2((unsigned short)0x1234); }, {0xA9, 0x02, 0x12, 0x34}},
        {"U4 7", [] { return new ZS2UInt4(7u); }, {0xB1, 0x04, 0x00, 0x00, 0x00, 0x07}},
        {"U8 2^40+1", [] { return new ZS2UInt8(std::uint64_t(1) << 40 | 1); },
         {0xA1, 0x08, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01}},
        {"F4 1.5", [] { return new ZS2Float4(1.5f); }, {0x91, 0x04, 0x3F, 0xC0, 0x00, 0x00}},
        {"F8 -2.0", [] { return new ZS2Float8(-2.0); },
         {0x81, 0x08, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"binary", [] { const unsigned char b[] = {0x0A, 0x0B}; return new ZS2Binary(b, 2); },
         {0x21, 0x02, 0x0A, 0x0B}},
        {"empty binary", [] { return new ZS2Binary(); }, {0x21, 0x00}},
        {"ASCII AB", [] { return new ZS2Ascii("AB"); }, {0x41, 0x02, 0x41, 0x42}},
        {"empty ASCII", [] { return new ZS2Ascii(""); }, {0x41, 0x00}},
        {"JIS-8 AB", [] { return new ZS2Jis("AB"); }, {0x45, 0x02, 0x41, 0x42}},
        {"2-byte text goes out as ASCII", [] { return new ZS2Unicode(std::string("AB")); },
         {0x41, 0x02, 0x41, 0x42}},
        {"empty list", [] { return new ZS2List(); }, {0x01, 0x00}},
        {"list of U1 1 and 2",
         [] { return listOf({new ZS2UInt1((unsigned char)1), new ZS2UInt1((unsigned char)2)}); },
         {0x01, 0x02, 0xA5, 0x01, 0x01, 0xA5, 0x01, 0x02}},
        {"worked example", [] { return listOf({new ZS2Ascii("AB"), new ZS2UInt4(1000u)}); },
         {0x01, 0x02, 0x41, 0x02, 0x41, 0x42, 0xB1, 0x04, 0x00, 0x00, 0x03, 0xE8}},
        {"nested list", [] { return listOf({listOf({}), listOf({new ZS2Boolean(true)})}); },
         {0x01, 0x02, 0x01, 0x00, 0x01, 0x01, 0x25, 0x01, 0xFF}},
        {"U2 array", [] { return arrayOf<unsigned short>({1, 2, 3}); },
         {0xA9, 0x06, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03}},
        {"I4 array", [] { return arrayOf<int>({-1, 2}); },
         {0x71, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x02}},
        {"F4 array", [] { return arrayOf<float>({1.5f, -2.0f}); },
         {0x91, 0x08, 0x3F, 0xC0, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00}},
        {"I8 array", [] { return arrayOf<std::int64_t>({1, -1}); },
         {0x61, 0x10, 0, 0, 0, 0, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"I1 array", [] { return arrayOf<char>({1, -1}); }, {0x65, 0x02, 0x01, 0xFF}},
        {"boolean array keeps its bytes", [] { const bool b[] = {true, false}; ZS2Array<bool>* a = new ZS2Array<bool>(); a->add(b, 2); return a; },
         {0x25, 0x02, 0x01, 0x00}},
        {"ASCII of 255 bytes, one length byte", [] { return new ZS2Ascii(std::string(255, 'x')); },
         withHeader({0x41, 0xFF}, 255, 'x')},
        {"ASCII of 256 bytes, two length bytes", [] { return new ZS2Ascii(std::string(256, 'x')); },
         withHeader({0x42, 0x01, 0x00}, 256, 'x')},
        {"binary of 65,536 bytes, three length bytes",
         [] { Bytes b(65536, 0x5A); return new ZS2Binary(b.data(), 65536); },
         withHeader({0x23, 0x01, 0x00, 0x00}, 65536, 0x5A)},
        {"U1 array of 300 elements, two length bytes",
         [] { Bytes b(300, 7); ZS2Array<unsigned char>* a = new ZS2Array<unsigned char>(); a->add(b.data(), 300); return a; },
         withHeader({0xA6, 0x01, 0x2C}, 300, 7)},
    };
    for (const EncodingRow& row : rows) {
        SCOPED_TRACE(row.name);
        AtomPtr atom(row.make());
        EXPECT_EQ(row.bytes, encode(*atom));
        std::vector<ZS2Atom*> decoded;
        ASSERT_EQ(0, decodeBody(row.bytes, decoded));
        ASSERT_EQ(1u, decoded.size());
        AtomPtr back(decoded[0]);
        // The round trip is judged by bytes, not by class: the 2-byte text is written as ASCII and
        // decodes as an ASCII item, yet both encode alike.
        EXPECT_EQ(row.bytes, encode(*back));
        AtomPtr copy(atom->replicate());
        EXPECT_EQ(row.bytes, encode(*copy));
    }
}

TEST(ZS2AtomEncoding, OversizedTextAndBinaryAreRefusedAndNothingIsWritten)
{
    // One byte more than the header allows. An item has at most three length bytes, so its length
    // cannot pass 0xFFFFFF, and no header could describe a longer text.
    const std::string big(ZS2ItemHeader::MAX_LENGTH + 1, 'x');
    struct Row {
        AtomPtr atom;
        const char* text;
    };
    // A plain array, because AtomPtr can only be moved, while a std::vector would have to copy the
    // rows out of its initializer list.
    Row rows[] = {
        {AtomPtr(new ZS2Ascii(big)), "ZS2Ascii::get()"},
        {AtomPtr(new ZS2Unicode(big)), "ZS2Ascii::get()"},
        {AtomPtr(new ZS2Jis(big)), "ZS2Jis::get()"},
        {AtomPtr(new ZS2Binary(reinterpret_cast<const unsigned char*>(big.data()),
                               static_cast<unsigned int>(big.size()))),
         "ZS2Binary::get()"},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.text);
        ZS2OStream out;
        try {
            // get must throw before it writes: the zero pcount checked below shows that not even
            // the item header reached the stream, where it would announce data that never follows.
            row.atom->get(out);
            ADD_FAILURE() << "no exception";
        } catch (const std::length_error& e) {
            EXPECT_STREQ(row.text, e.what());
        }
        EXPECT_EQ(0, out.pcount());
    }
}

// check casts by reference, so an atom of the wrong class throws std::bad_cast and fails the test
// instead of giving a null pointer.
struct DecodeRow {
    const char* name;
    Bytes item;
    std::function<void(const ZS2Atom&)> check;
};

TEST(ZS2AtomFactory, PrototypesDecodeOneItemByItsFormatCode)
{
    // For numbers the class follows from the data length: four bytes of U4 make a scalar, eight
    // make an array of two, none an empty scalar. Text and binary stay one atom with several
    // bytes.
    const std::vector<DecodeRow> rows = {
        {"U4 of four bytes", {0xB1, 0x04, 0x00, 0x00, 0x00, 0x07},
         [](const ZS2Atom& a) {
             const ZS2UInt4& v = dynamic_cast<const ZS2UInt4&>(a);
             EXPECT_EQ(7u, v.value());
             EXPECT_EQ(1u, v.count());
         }},
        {"U4 of eight bytes is an array", {0xB1, 0x08, 0, 0, 0, 1, 0, 0, 0, 2},
         [](const ZS2Atom& a) {
             const ZS2Array<unsigned int>& v = dynamic_cast<const ZS2Array<unsigned int>&>(a);
             EXPECT_EQ(2u, v.count());
             // 0x6C is the U4 code 0x2C with the array flag 0x40 set.
             EXPECT_EQ(0x6C, v.format());
             EXPECT_EQ(1u, v.at(0));
             EXPECT_EQ(2u, v.at(1));
             EXPECT_TRUE(v.isUInt4Array());
         }},
        {"U4 of no bytes is empty", {0xB1, 0x00},
         [](const ZS2Atom& a) {
             EXPECT_TRUE(dynamic_cast<const ZS2UInt4&>(a).isEmpty());
             EXPECT_FALSE(a.haveData());
         }},
        {"boolean byte 0x02 is true", {0x25, 0x01, 0x02},
         [](const ZS2Atom& a) { EXPECT_TRUE(dynamic_cast<const ZS2Boolean&>(a).value()); }},
        {"two boolean bytes keep their values", {0x25, 0x02, 0x02, 0x00},
         [](const ZS2Atom& a) {
             const ZS2Array<bool>& v = dynamic_cast<const ZS2Array<bool>&>(a);
             ASSERT_EQ(2u, v.count());
             // The bytes are read through unsigned char, as 0x02 is not a value that a C++ bool
             // may hold in memory; at has to turn it into true by itself.
             const unsigned char* raw = static_cast<const unsigned char*>(v.block());
             EXPECT_EQ(0x02, raw[0]);
             EXPECT_EQ(0x00, raw[1]);
             EXPECT_TRUE(v.at(0));
             EXPECT_FALSE(v.at(1));
         }},
        {"ASCII keeps every byte", {0x41, 0x03, 'A', 0x00, 'B'},
         [](const ZS2Atom& a) {
             EXPECT_EQ(std::string("A\0B", 3), dynamic_cast<const ZS2Ascii&>(a).value());
             EXPECT_EQ(3u, a.count());
         }},
        {"JIS-8 keeps every byte", {0x45, 0x03, 'A', 0x00, 'B'},
         [](const ZS2Atom& a) {
             EXPECT_EQ(std::string("A\0B", 3), dynamic_cast<const ZS2Jis&>(a).value());
             EXPECT_EQ(3u, a.count());
         }},
        {"binary copies the bytes", {0x21, 0x02, 0x0A, 0x0B},
         [](const ZS2Atom& a) {
             const ZS2Binary& v = dynamic_cast<const ZS2Binary&>(a);
             ASSERT_EQ(2u, v.count());
             EXPECT_EQ(0x0B, v.value()[1]);
         }},
        {"I1 of one byte", {0x65, 0x01, 0xFF},
         [](const ZS2Atom& a) {
             EXPECT_EQ(-1, dynamic_cast<const ZS2Int1&>(a).value());
             EXPECT_EQ(1u, a.count());
         }},
        {"F8", {0x81, 0x08, 0x3F, 0xF8, 0, 0, 0, 0, 0, 0},
         [](const ZS2Atom& a) { EXPECT_EQ(1.5, dynamic_cast<const ZS2Float8&>(a).value()); }},
        {"a list header gives a list holding its length bytes as binary", {0x01, 0x01, 0x7F},
         [](const ZS2Atom& a) {
             // The prototype does not decode members: it keeps the byte 0x7F as one binary member.
             // Real members come from the body decoder behind decodeBody.
             const ZS2List& list = dynamic_cast<const ZS2List&>(a);
             ASSERT_EQ(1u, list.memberCount());
             EXPECT_EQ(0x7F, dynamic_cast<const ZS2Binary&>(*list.member(0)).value()[0]);
         }},
    };
    for (const DecodeRow& row : rows) {
        SCOPED_TRACE(row.name);
        AtomPtr atom = decodeItem(row.item);
        ASSERT_TRUE(atom);
        row.check(*atom);
    }
}

// SEMI E5 counts a text item's data bytes and knows no terminator: a zero
// byte is data like any other, kept by every way in and written back out.
struct TextRow {
    const char* name;
    Bytes item;
    // A std::string with its own length, because a const char* would end at the first zero byte
    // and hide the very loss these rows look for.
    std::string text;
};

// 0x45 is the JIS-8 code 0x11 with one length byte. Any other format byte gives an ASCII atom, so
// the rows must use items short enough for one length byte; a JIS-8 item with two would start with
// 0x46.
AtomPtr textAtom(unsigned char formatByte, const std::string& text)
{
    if (formatByte == 0x45)
        return AtomPtr(new ZS2Jis(text));
    return AtomPtr(new ZS2Ascii(text));
}

std::string textOf(const ZS2Atom& atom)
{
    if (const ZS2Jis* jis = dynamic_cast<const ZS2Jis*>(&atom))
        return jis->value();
    return dynamic_cast<const ZS2Ascii&>(atom).value();
}

TEST(ZS2AtomText, TextItemsLoseNoByteAfterAZeroByte)
{
    const std::vector<TextRow> rows = {
        {"ASCII with a zero inside", {0x41, 0x05, 0x41, 0x42, 0x00, 0x43, 0x44}, std::string("AB\0CD", 5)},
        {"JIS-8 with a zero inside", {0x45, 0x05, 0x41, 0x42, 0x00, 0x43, 0x44}, std::string("AB\0CD", 5)},
        {"ASCII ending in a zero", {0x41, 0x02, 0x41, 0x00}, std::string("A\0", 2)},
        {"JIS-8 katakana around a zero", {0x45, 0x03, 0xB1, 0x00, 0xB2}, std::string("\xB1\0\xB2", 3)},
        {"ASCII of only zeros", {0x41, 0x03, 0x00, 0x00, 0x00}, std::string(3, '\0')},
        {"JIS-8 of only zeros", {0x45, 0x02, 0x00, 0x00}, std::string(2, '\0')},
        {"empty ASCII", {0x41, 0x00}, ""},
        {"empty JIS-8", {0x45, 0x00}, ""},
    };
    for (const TextRow& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<ZS2Atom*> decoded;
        ASSERT_EQ(0, decodeBody(row.item, decoded));
        ASSERT_EQ(1u, decoded.size());
        AtomPtr atom(decoded[0]);
        EXPECT_EQ(row.text, textOf(*atom));
        EXPECT_EQ(row.text.size(), atom->count());
        EXPECT_EQ(row.item, encode(*atom));

        // The atom starts with a different text, so a set that returned 0 without storing anything
        // would be noticed, also for the empty rows. This stream begins at the item itself,
        // without the ten header bytes that decodeBody puts in front.
        AtomPtr read = textAtom(row.item[0], "before");
        ZS2IStream in(reinterpret_cast<const char*>(row.item.data()), static_cast<int>(row.item.size()));
        EXPECT_EQ(0, read->set(in));
        EXPECT_EQ(row.text, textOf(*read));

        EXPECT_EQ(row.item, encode(*textAtom(row.item[0], row.text)));
        EXPECT_EQ(row.item, encode(*AtomPtr(atom->replicate())));

        // Cutting the last byte leaves the announced length one too high: 0x41 0x02 0x41 promises
        // two bytes and holds one. The empty rows shrink to a lone format byte and are left out by
        // the size check.
        Bytes truncated(row.item.begin(), row.item.end() - 1);
        if (truncated.size() > 1) {
            ZS2IStream cut(reinterpret_cast<const char*>(truncated.data()), static_cast<int>(truncated.size()));
            EXPECT_EQ(-1, read->set(cut));
            EXPECT_EQ(row.text, textOf(*read));   // unchanged
        }
    }
}

TEST(ZS2AtomFactory, CodesWithoutAnItemClassGiveNoAtom)
{
    // The code is the format byte without its two low bits: 0x49 gives 0x12 and 0x0D gives 3. The
    // factory answers with a null pointer, which callers have to test before use.
    EXPECT_FALSE(decodeItem({0x49, 0x02, 'A', 'B'}));  // 2-byte characters
    EXPECT_FALSE(decodeItem({0x0D, 0x01, 0x00}));      // code 3, unnamed
}

TEST(ZS2AtomFactory, BaseFactoryIsNotSupported)
{
    ZS2Int4 atom(1);
    unsigned char data[4] = {0, 0, 0, 1};
    try {
        // The qualified call switches virtual dispatch off and so reaches the base version,
        // whatever the atom's own class provides.
        atom.ZS2Atom::factory(data, 4);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("ZS2Atom::factory - not supported", e.what());
    }
}

TEST(ZS2AtomFactory, ScalarFromBytesTakesTheFirstElementOrStaysEmpty)
{
    unsigned char bytes[] = {0x00, 0x00, 0x01, 0x02, 0xFF};
    // 00 00 01 02 is read high byte first, giving 0x0102 = 258. Three bytes cannot fill an element
    // and a null pointer offers none, so both leave the atom empty rather than holding 0.
    EXPECT_EQ(0x0102, ZS2Int4(bytes, 4).value());
    EXPECT_TRUE(ZS2Int4(bytes, 3).isEmpty());
    EXPECT_TRUE(ZS2Int4(nullptr, 4).isEmpty());
    EXPECT_TRUE(ZS2Boolean(bytes, 2).isEmpty() == false);
    // A boolean looks past the first byte: 00 00 gives false, but 00 00 01 gives true. Length 0
    // leaves it empty, which is not the same as false.
    EXPECT_FALSE(ZS2Boolean(bytes, 2).value());   // 00 00
    EXPECT_TRUE(ZS2Boolean(bytes, 3).value());    // 00 00 01
    EXPECT_TRUE(ZS2Boolean(bytes, 0).isEmpty());
}

struct PrintRow {
    const char* name;
    std::function<ZS2Atom*()> make;
    const char* plain;
    const char* xml;
};

TEST(ZS2AtomPrint, PlainAndXmlForms)
{
    // A value starts with a blank, and the XML form adds one behind it. This explains the list:
    // its members print as " 1" and " 2" between the braces, giving " { 1 2} ". One-byte integers
    // print as numbers, not characters; F4 has six decimals, F8 an exponent. An empty number gives
    // {} in the plain form but a lone blank in XML, where an empty text keeps both of its blanks.
    const std::vector<PrintRow> rows = {
        {"empty I4", [] { return new ZS2Int4(); }, " {}", " "},
        {"I4", [] { return new ZS2Int4(-5); }, " -5", " -5 "},
        {"I1", [] { return new ZS2Int1(char(-1)); }, " -1", " -1 "},
        {"I8", [] { return new ZS2Int8(-(std::int64_t(1) << 40)); }, " -1099511627776", " -1099511627776 "},
        {"U1", [] { return new ZS2UInt1((unsigned char)200); }, " 200", " 200 "},
        {"U8", [] { return new ZS2UInt8(~std::uint64_t(0)); },
         " 18446744073709551615", " 18446744073709551615 "},
        {"F4", [] { return new ZS2Float4(1.5f); }, " 1.500000", " 1.500000 "},
        {"F8", [] { return new ZS2Float8(1.5); }, " 1.500000e+00", " 1.500000e+00 "},
        {"empty F8", [] { return new ZS2Float8(); }, " {}", " "},
        {"boolean", [] { return new ZS2Boolean(true); }, " true", " true "},
        {"ASCII", [] { return new ZS2Ascii("abc"); }, " \"abc\"", " abc "},
        {"empty ASCII", [] { return new ZS2Ascii(); }, " \"\"", "  "},
        {"JIS-8", [] { return new ZS2Jis("abc"); }, " \"abc\"", " abc "},
        {"one byte", [] { return new ZS2Binary((unsigned char)0x0A); }, " 0x0A", " 0x0A "},
        {"two bytes", [] { const unsigned char b[] = {0x0A, 0x0B}; return new ZS2Binary(b, 2); },
         " { 0x0A 0x0B }", " 0x0A 0x0B "},
        {"list of U1 1 and 2",
         [] { return listOf({new ZS2UInt1((unsigned char)1), new ZS2UInt1((unsigned char)2)}); },
         " { 1 2} ", " <list>  1  2  </list> "},
        {"empty list", [] { return new ZS2List(); }, " {} ", " <list/> "},
        {"array", [] { return arrayOf<int>({1, 2}); }, " { 1 2 }", " 1 2 "},
    };
    for (const PrintRow& row : rows) {
        SCOPED_TRACE(row.name);
        AtomPtr atom(row.make());
        EXPECT_EQ(row.plain, printed(*atom, false));
        EXPECT_EQ(row.xml, printed(*atom, true));
    }
}

// Every byte of a text is shown: bytes outside 0x20 to 0x7E as \xHH, a
// backslash doubled; the XML form writes the markup characters as entities.
TEST(ZS2AtomPrint, TextsPrintEveryByteAfterAZeroByte)
{
    // Doubling the backslash keeps the output unambiguous: a tab byte prints as \x09, whereas a
    // text that really contains those four characters prints as \\x09. Quotes inside a text are
    // not escaped in the plain form, so its end cannot be found by looking for the next quote.
    const std::vector<PrintRow> rows = {
        {"ASCII with a zero inside", [] { return new ZS2Ascii(std::string("AB\0CD", 5)); },
         " \"AB\\x00CD\"", " AB\\x00CD "},
        {"JIS-8 katakana around a zero", [] { return new ZS2Jis(std::string("\xB1\0\xB2", 3)); },
         " \"\\xB1\\x00\\xB2\"", " \\xB1\\x00\\xB2 "},
        {"only zeros", [] { return new ZS2Ascii(std::string(2, '\0')); }, " \"\\x00\\x00\"", " \\x00\\x00 "},
        {"control bytes and a backslash", [] { return new ZS2Ascii("a\tb\n\x7F\\"); },
         " \"a\\x09b\\x0A\\x7F\\\\\"", " a\\x09b\\x0A\\x7F\\\\ "},
        {"markup", [] { return new ZS2Ascii("a<b&c \"d\" 'e' >"); },
         " \"a<b&c \"d\" 'e' >\"", " a&lt;b&amp;c &quot;d&quot; &apos;e&apos; &gt; "},
    };
    for (const PrintRow& row : rows) {
        SCOPED_TRACE(row.name);
        AtomPtr atom(row.make());
        EXPECT_EQ(row.plain, printed(*atom, false));
        EXPECT_EQ(row.xml, printed(*atom, true));
        EXPECT_EQ(row.plain, dumped(*atom));
    }
}

// One element prints as the scalar does, none as the empty scalar, more in
// braces in the plain form and one after another in the XML form.
TEST(ZS2AtomPrint, ArraysPrintEveryElement)
{
    // The boolean row goes through decodeItem to get the bytes 0x02 and 0xFF, which arrayOf with
    // bool values could not produce; both must print as true. release then hands the decoded atom
    // to the loop, which owns it like those built by arrayOf.
    const std::vector<PrintRow> rows = {
        {"U4", [] { return arrayOf<unsigned int>({10, 20, 30}); }, " { 10 20 30 }", " 10 20 30 "},
        {"I1", [] { return arrayOf<char>({-1, 2}); }, " { -1 2 }", " -1 2 "},
        {"I2", [] { return arrayOf<short>({-300, 300}); }, " { -300 300 }", " -300 300 "},
        {"I4", [] { return arrayOf<int>({1, -2}); }, " { 1 -2 }", " 1 -2 "},
        {"I8", [] { return arrayOf<std::int64_t>({-(std::int64_t(1) << 40), 1}); },
         " { -1099511627776 1 }", " -1099511627776 1 "},
        {"U1", [] { return arrayOf<unsigned char>({0, 255}); }, " { 0 255 }", " 0 255 "},
        {"U2", [] { return arrayOf<unsigned short>({1, 65535}); }, " { 1 65535 }", " 1 65535 "},
        {"U8", [] { return arrayOf<std::uint64_t>({~std::uint64_t(0), 0}); },
         " { 18446744073709551615 0 }", " 18446744073709551615 0 "},
        {"F4", [] { return arrayOf<float>({1.5f, -2.0f}); }, " { 1.500000 -2.000000 }", " 1.500000 -2.000000 "},
        {"F8", [] { return arrayOf<double>({1.5, 0.0}); }, " { 1.500000e+00 0.000000e+00 }",
         " 1.500000e+00 0.000000e+00 "},
        {"boolean, as received", [] { return decodeItem({0x25, 0x03, 0x02, 0x00, 0xFF}).release(); },
         " { true false true }", " true false true "},
        {"decoded U4", [] { return decodeItem({0xB1, 0x08, 0, 0, 0, 1, 0, 0, 0, 2}).release(); }, " { 1 2 }", " 1 2 "},
        {"one element", [] { return arrayOf<unsigned int>({7}); }, " 7", " 7 "},
        {"no element", [] { return new ZS2Array<unsigned int>(); }, " {}", " "},
    };
    for (const PrintRow& row : rows) {
        SCOPED_TRACE(row.name);
        AtomPtr atom(row.make());
        EXPECT_EQ(row.plain, printed(*atom, false));
        EXPECT_EQ(row.xml, printed(*atom, true));
        // For texts and arrays dump and the plain print agree. Lists are left out of these rows
        // because their dump omits the list's own braces.
        EXPECT_EQ(row.plain, dumped(*atom));
    }
}

TEST(ZS2AtomPrint, DumpWritesThePlainFormToStandardOutput)
{
    EXPECT_EQ(" 7", dumped(ZS2UInt4(7u)));
    EXPECT_EQ(" {}", dumped(ZS2Int2()));
    EXPECT_EQ(" \"ab\"", dumped(ZS2Ascii("ab")));
    EXPECT_EQ(" false", dumped(ZS2Boolean(false)));
    EXPECT_EQ(" { 0x01 0x02 }", dumped(ZS2Binary(reinterpret_cast<const unsigned char*>("\x01\x02"), 2)));
    AtomPtr list(listOf({new ZS2Int4(1), new ZS2Ascii("x")}));
    EXPECT_EQ(" 1 \"x\"", dumped(*list));   // members only, nothing of the list's own
    AtomPtr array(arrayOf<double>({1.0, 2.0}));
    EXPECT_EQ(" { 1.000000e+00 2.000000e+00 }", dumped(*array));
}

TEST(ZS2AtomFormat, ArrayFlagAndPredicates)
{
    // JIS-8 with three characters carries the array flag, 0x11 | 0x40 = 0x51, while ASCII with
    // three keeps the bare 0x10. Comparing format() directly with Z_JIS therefore fails for such a
    // text.
    EXPECT_EQ(0x51, ZS2Jis("ABC").format());
    EXPECT_TRUE(ZS2Jis("ABC").isArray());
    EXPECT_EQ(0x10, ZS2Ascii("ABC").format());
    EXPECT_FALSE(ZS2Ascii("ABC").isArray());
    ZS2Binary empty;
    EXPECT_EQ(Z_BINARY, empty.format());
    EXPECT_EQ(0u, empty.count());
    AtomPtr list(listOf({new ZS2Int4(1), new ZS2Int4(2)}));
    EXPECT_EQ(0, list->format());
    EXPECT_TRUE(list->isList());

    AtomPtr ints(arrayOf<int>({1, 2}));
    EXPECT_EQ(Z_INT4 | Z_ARRAY, ints->format());
    // The qualified call bypasses the atom's own format() and gives the code without the array
    // flag.
    EXPECT_EQ(Z_INT4, ints->z_value::format());
    EXPECT_TRUE(ints->isInt4() && ints->isInt4Array() && ints->isInt() && ints->isArray());
    EXPECT_FALSE(ints->isInt2Array() || ints->isUInt() || ints->isFloat());
    AtomPtr one(arrayOf<int>({1}));
    // The flag depends on the element count, not on the class: an array object with one element
    // reports the bare code and is no I4 array. With two elements isInt4 and isInt4Array both
    // hold.
    EXPECT_EQ(Z_INT4, one->format());
    EXPECT_FALSE(one->isInt4Array());

    EXPECT_TRUE(ZS2UInt8(std::uint64_t(1)).isUInt8() && ZS2UInt8(std::uint64_t(1)).isUInt());
    EXPECT_TRUE(ZS2Float4(1.0f).isFloat4() && ZS2Float8(1.0).isFloat());
    EXPECT_TRUE(ZS2Unicode(std::string("a")).isUnicode());
    EXPECT_TRUE(ZS2Boolean(true).isBoolean());
    EXPECT_TRUE(ZS2Int8(std::int64_t(1)).isInt8() && ZS2Int1(char(1)).isInt1());
}

TEST(ZS2AtomCopy, CopiesOwnTheirBlocksAndMembers)
{
    ZS2Array<unsigned short> array;
    array.add((unsigned short)1);
    array.add((unsigned short)2);
    ZS2Array<unsigned short> copy(array);
    ZS2Array<unsigned short> assigned;
    assigned = array;
    AtomPtr replica(array.replicate());
    // Copying an array into a ZS2value drops the atom part of the object; the value still needs a
    // block of its own, or two objects would manage the same memory.
    ZS2value value(array);   // a plain value copy of the element block
    EXPECT_NE(array.block(), copy.block());
    EXPECT_NE(array.block(), assigned.block());
    EXPECT_NE(array.block(), replica->block());
    EXPECT_NE(array.block(), value.block());
    // Growing the original after the copies were taken shows that they are independent: copy still
    // counts two elements, and its second is still 2.
    array.add((unsigned short)3);
    EXPECT_EQ(2u, copy.count());
    EXPECT_EQ(2, copy.at(1));
    EXPECT_EQ(encode(copy), encode(*replica));

    ZS2List list;
    list.adopt(new ZS2Ascii("a"));
    list.adopt(arrayOf<int>({1, 2}));
    ZS2List listCopy(list);
    EXPECT_TRUE(listCopy.ownsMembers());
    ASSERT_EQ(2u, listCopy.memberCount());
    // The copy is deep on both levels: the member pointers differ, and so do the blocks inside the
    // members. Sharing members would make two owning lists delete the same atoms.
    EXPECT_NE(list.member(0), listCopy.member(0));
    EXPECT_NE(list.member(1)->block(), listCopy.member(1)->block());
    EXPECT_EQ(encode(list), encode(listCopy));
    ZS2List listAssigned;
    listAssigned = list;
    // Self-assignment must not drop the members before they are replicated; the comparison below
    // would otherwise meet an empty or freed list.
    listAssigned = listAssigned;
    EXPECT_EQ(encode(list), encode(listAssigned));
}

TEST(ZS2AtomList, MembersGivenByPointerStayTheCallersUnlessTheListOwnsThem)
{
    // These atoms live on the stack, so a list that deleted them would free memory that was never
    // allocated with new. They are declared first and outlive the list.
    ZS2UInt1 first((unsigned char)1);
    ZS2UInt1 second((unsigned char)2);
    {
        ZS2List borrowed;
        borrowed.add(&first);
        borrowed.add(&second);
        // The cast picks the pointer overload of add, beside the one taking a ZS2value. A null
        // pointer is dropped, so the count stays 2 and index 2 is past the end, where member gives
        // null.
        borrowed.add(static_cast<const ZS2Atom*>(nullptr));
        EXPECT_FALSE(borrowed.ownsMembers());
        EXPECT_FALSE(borrowed.ownsMember(0));
        EXPECT_EQ(2u, borrowed.count());
        EXPECT_EQ(&first, borrowed.member(0));
        EXPECT_EQ(nullptr, borrowed.member(2));
    }   // destroying the list leaves the members alone
    EXPECT_EQ(1, first.value());

    // The decoder's hand-over: the members are taken out, then the list goes.
    ZS2List* owning = listOf({new ZS2Int4(5)});
    // The order matters: the pointer is fetched while the list exists, and ownership is dropped
    // before the delete, which would otherwise free the atom too. From ownMembers(false) on, the
    // test has to delete the member itself.
    ZS2Atom* member = owning->member(0);
    owning->ownMembers(false);
    delete owning;
    EXPECT_EQ(5, dynamic_cast<ZS2Int4&>(*member).value());
    delete member;

    // ownMembers(true) takes over the members added by pointer before
    // (the sanitizer build reports a leak otherwise).
    ZS2List* taking = new ZS2List;
    taking->add(new ZS2Int4(6));
    taking->ownMembers(true);
    EXPECT_TRUE(taking->ownsMember(0));
    delete taking;
}

TEST(ZS2AtomList, AdoptOfAUniquePointerHandsTheMemberToTheList)
{
    ZS2List list;
    list.adopt(std::make_unique<ZS2Int4>(6));   // the sanitizer build reports a leak otherwise
    // An empty unique_ptr adds no member: the count stays 1, and no null pointer gets into the
    // list.
    list.adopt(std::unique_ptr<ZS2Atom>());
    ASSERT_EQ(1u, list.memberCount());
    EXPECT_TRUE(list.ownsMember(0));
    EXPECT_EQ(6, list.member(0)->getInt());
}

TEST(ZS2AtomList, AddOfAValueAppendsConvertedMembersTheListOwns)
{
    ZS2UInt1 callers((unsigned char)9);
    ZS2List list;
    list.add(&callers);
    // The members are allocated here and deleted after the comparison: the value built from them
    // does not take them over, and the list holds converted atoms, not these objects.
    z_value::List members = {new z_value(1), new z_value("ab")};
    ZS2value listValue{z_value(members)};
    // One list value of two members appends two atoms, not one nested list. With the caller's U1
    // before and the I8 of the next line this makes four, the count byte 0x04 in the encoding.
    EXPECT_EQ(0, list.add(listValue));   // flattened: one atom per member
    EXPECT_EQ(0, list.add(ZS2value(std::int64_t(-1))));
    ASSERT_EQ(4u, list.count());
    EXPECT_EQ(&callers, list.member(0));   // the caller's member stays the caller's
    // Ownership is kept per member: index 0 was added by pointer and stays the caller's, while 1
    // to 3 were made by the list. An index past the end answers false.
    EXPECT_FALSE(list.ownsMember(0));
    for (unsigned i = 1; i < 4; ++i)
        EXPECT_TRUE(list.ownsMember(i)) << i;
    EXPECT_FALSE(list.ownsMember(4));
    EXPECT_EQ((Bytes{0x01, 0x04, 0xA5, 0x01, 0x09, 0x71, 0x04, 0, 0, 0, 1, 0x41, 0x02, 'a', 'b',
                     0x61, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
              encode(list));
    for (z_value* m : members)
        delete m;

    LogCapture log;
    ZS2value jis("x");
    // The text is relabelled as JIS-8, a type for which getAtom refuses to make an atom; 17 in the
    // message is the code 0x11. add then returns -1 and leaves the list at four members.
    jis.format(Z_JIS);
    EXPECT_EQ(-1, list.add(jis));
    EXPECT_EQ(4u, list.count());
    EXPECT_EQ("ZS2value::getAtom: Illegal variable type 17 \n", log.errors());
}

TEST(ZS2AtomList, InitvReplicatesTheGivenMembers)
{
    // Calls initv from a constructor, as a subclass that fills itself would. The atoms given are
    // stack objects, yet the list owns its members, so it must store replicas and never these
    // pointers.
    struct Filled : ZS2List {
        explicit Filled(std::vector<ZS2Atom*>& m) { initv(m); }
    };
    ZS2Int4 a(1);
    ZS2Ascii b("x");
    std::vector<ZS2Atom*> given = {&a, &b};
    Filled list(given);
    EXPECT_TRUE(list.ownsMembers());
    ASSERT_EQ(2u, list.count());
    EXPECT_NE(&a, list.member(0));
    EXPECT_EQ((Bytes{0x01, 0x02, 0x71, 0x04, 0, 0, 0, 1, 0x41, 0x01, 'x'}), encode(list));
}

// The setters a list inherits from the value classes would install plain
// values as members; every member of a list must be an atom.
TEST(ZS2AtomList, InheritedSettersNeverLeaveAPlainValueAsAMember)
{
    // getList gives the members as z_value pointers, so the compiler would not stop a plain value
    // from standing among them; the cast finds one at run time. An empty list passes, which is why
    // the encodings are compared too.
    auto allAtoms = [](const ZS2List& list) {
        for (const z_value* member : list.getList())
            if (!dynamic_cast<const ZS2Atom*>(member))
                return false;
        return true;
    };
    z_value one(1), text("ab");
    const z_value plain(z_value::List{&one, &text});
    const Bytes oneAndAb = {0x01, 0x02, 0x71, 0x04, 0, 0, 0, 1, 0x41, 0x02, 'a', 'b'};

    ZS2List parsed;
    {
        LogCapture log;
        // The text gives no usable members: the list ends up with one empty I4, encoded as 0x71
        // 0x00, and set still returns Z_LIST. The return value alone does not tell a caller that
        // the text was lost.
        EXPECT_EQ(Z_LIST, parsed.set(std::string("x"), Z_LIST));
    }
    EXPECT_TRUE(allAtoms(parsed));
    EXPECT_EQ((Bytes{0x01, 0x01, 0x71, 0x00}), encode(parsed));
    EXPECT_EQ(" { {}} ", printed(parsed, false));
    // These braces are the empty member's; print puts the list's own around them.
    EXPECT_EQ(" {}", dumped(parsed));

    ZS2List fromValue;
    fromValue.set(plain);
    EXPECT_TRUE(allAtoms(fromValue));
    EXPECT_EQ(oneAndAb, encode(fromValue));

    ZS2List fromOwnValue;
    fromOwnValue.set(ZS2value(plain));
    EXPECT_TRUE(allAtoms(fromOwnValue));
    EXPECT_EQ(oneAndAb, encode(fromOwnValue));

    ZS2List gotten;
    fromValue.get(gotten);
    EXPECT_TRUE(allAtoms(gotten));
    EXPECT_EQ(oneAndAb, encode(gotten));

    z_value three(3);
    ZS2List adopted;
    // The container is allocated for set and not deleted here, whereas three is a stack object.
    // The list must therefore convert it into an atom of its own, I4 3, rather than keep or free
    // the pointer.
    adopted.set(new z_value::List{&three}, Z_LIST);
    EXPECT_TRUE(allAtoms(adopted));
    EXPECT_EQ((Bytes{0x01, 0x01, 0x71, 0x04, 0, 0, 0, 3}), encode(adopted));
    EXPECT_EQ(3, three.getInt());   // the caller's member stays the caller's
}


// A list that owns the members it made (by decoding, copying, replicating,
// converting a value or filling itself from a stream) released an atom added
// to it by pointer too, which stays the caller's: the caller's own delete
// then freed it twice (the sanitizer build reports it).
TEST(ZS2AtomList, OwningListFreedAnAtomItsCallerStillOwns)
{
    struct Row {
        const char* name;
        std::function<ZS2List*()> make;   // a list owning the members it made
        Bytes bytes;                      // its encoding with the caller's U1 7 added
    };
    // The value overload of add converts 1 into a U1 atom that the list made and therefore owns,
    // which is the starting state the rows need.
    auto madeByAdd = [] {
        ZS2List* list = new ZS2List;
        EXPECT_EQ(0, list->add(ZS2value(static_cast<unsigned char>(1))));
        return list;
    };
    const Bytes withSeven = {0x01, 0x02, 0xA5, 0x01, 0x01, 0xA5, 0x01, 0x07};
    const std::vector<Row> rows = {
        {"decoded",
         [] {
             std::vector<ZS2Atom*> atoms;
             EXPECT_EQ(0, decodeBody({0x01, 0x01, 0xA5, 0x01, 0x01}, atoms));
             return static_cast<ZS2List*>(atoms.at(0));
         },
         withSeven},
        {"filled from a stream",
         [] {
             // The ten zero bytes stand for the message header. topItem is called for the first
             // item, then listElements fills the list with one atom read from the stream.
             const Bytes message = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xA5, 0x01, 0x01};
             ZS2IStream in(reinterpret_cast<const char*>(message.data()), static_cast<int>(message.size()));
             ZS2ItemHeader first;
             EXPECT_EQ(0, in.topItem(first));
             ZS2List* list = new ZS2List;
             EXPECT_EQ(0, in.listElements(list, 1));
             return list;
         },
         withSeven},
        {"replicated", [&] { return static_cast<ZS2List*>(AtomPtr(madeByAdd())->replicate()); }, withSeven},
        {"copied", [&] { return new ZS2List(*std::unique_ptr<ZS2List>(madeByAdd())); }, withSeven},
        {"converted by getAtom",
         [] {
             // one is a local that is gone when the lambda returns, so getAtom must give a list of
             // converted atoms that no longer refer to it.
             z_value one(static_cast<unsigned char>(1));
             return static_cast<ZS2List*>(ZS2value(z_value(z_value::List{&one})).getAtom());
         },
         withSeven},
        {"made by the list factory",
         [] {
             // The factory turns the data byte into a binary member, so this row expects 0x21 0x01
             // 0x7F where the others have U1 1.
             unsigned char data[] = {0x7F};
             return static_cast<ZS2List*>(ZS2List().factory(data, 1));
         },
         {0x01, 0x02, 0x21, 0x01, 0x7F, 0xA5, 0x01, 0x07}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // mine is declared outside the inner block, so the list is destroyed first. Reading the
        // value after the block and the unique_ptr's own delete both depend on the list having
        // left the atom alone.
        std::unique_ptr<ZS2UInt1> mine(new ZS2UInt1(static_cast<unsigned char>(7)));
        {
            std::unique_ptr<ZS2List> list(row.make());
            ASSERT_TRUE(list);
            list->add(mine.get());
            EXPECT_EQ(row.bytes, encode(*list));
        }
        EXPECT_EQ(7, mine->value());
    }
}
TEST(ZS2AtomRead, SetReadsOneItemFromTheStream)
{
    // The stream is built on the vector's memory, so the bytes are kept in named locals that
    // outlive it; a temporary vector would be gone after its statement.
    auto stream = [](const Bytes& bytes) {
        return std::unique_ptr<ZS2IStream>(
            new ZS2IStream(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size())));
    };
    const Bytes u2 = {0xA9, 0x06, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03};
    ZS2Array<unsigned short> array;
    EXPECT_EQ(0, array.set(*stream(u2)));
    EXPECT_EQ(3u, array.count());
    EXPECT_EQ(3, array.at(2));

    const Bytes twoElements = {0xB1, 0x08, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x08};
    auto in = stream(twoElements);
    ZS2UInt4 u4(5u);
    // A scalar given two elements does not fail: set returns 0, drops the old 5 and consumes only
    // the two header bytes. A caller who reads on has to skip the 8 bytes left, and must test
    // isEmpty rather than the return code.
    EXPECT_EQ(0, u4.set(*in));
    EXPECT_TRUE(u4.isEmpty());
    EXPECT_EQ(8, in->remaining());   // the data bytes stay unread

    const Bytes f4 = {0x91, 0x08, 0x3F, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    ZS2Float4 f;
    // F4 behaves differently from U4: of two elements it takes the first, 0x3FC00000 = 1.5, and
    // passes over the second.
    EXPECT_EQ(0, f.set(*stream(f4)));
    EXPECT_EQ(1.5f, f.value());

    const Bytes booleans = {0x25, 0x02, 0x00, 0x01};
    ZS2Boolean flag(true);
    // Only the first data byte counts here, 0x00, so the old true becomes false. The constructor
    // from bytes differs, as it also looks at later ones.
    EXPECT_EQ(0, flag.set(*stream(booleans)));
    EXPECT_FALSE(flag.value());
    EXPECT_EQ(1u, flag.count());

    const Bytes text = {0x41, 0x03, 'a', 0x00, 'b'};
    ZS2Jis jis;
    // The item's format byte says ASCII and the JIS-8 atom still takes it, so a return of 0 does
    // not prove that the item had the atom's own format.
    EXPECT_EQ(0, jis.set(*stream(text)));
    EXPECT_EQ(std::string("a\0b", 3), jis.value());

    const Bytes list = {0x01, 0x02, 0xA5, 0x01, 0x01};
    in = stream(list);
    ZS2List l;
    // For a list, set reads the header and adds no member, whatever count the header gives; the
    // three bytes left are a member's item, to be read separately.
    EXPECT_EQ(0, l.set(*in));
    EXPECT_EQ(0u, l.count());
    EXPECT_EQ(3, in->remaining());   // only the list header is consumed

    const Bytes binary = {0x21, 0x01, 0x7E};
    ZS2Binary b;
    EXPECT_EQ(0, b.set(*stream(binary)));
    EXPECT_EQ(0x7E, b.value()[0]);
}

TEST(ZS2AtomRead, SetNeverReadsPastTheData)
{
    // Each stream gets its own exactly sized heap copy of the bytes.
    auto exact = [](const Bytes& bytes) {
        // An empty input still gets a block, as new char[0] gives a valid pointer; memcpy is
        // skipped because data() of an empty vector may be null.
        char* block = new char[bytes.size()];
        if (!bytes.empty())
            std::memcpy(block, bytes.data(), bytes.size());
        std::unique_ptr<ZS2IStream> in(new ZS2IStream());
        // setdata passes the raw block to the stream and nothing here frees it, unlike the streams
        // made by the constructor, whose memory stays with the caller.
        in->setdata(block, static_cast<int>(bytes.size()));
        return in;
    };
    // The inputs end at different places: a text with two of five bytes, a binary with one of
    // three, a U4 with one of four, a header that promises two length bytes and has one, and
    // nothing at all.
    const std::vector<Bytes> truncated = {
        {0x41, 0x05, 'a', 'b'}, {0x21, 0x03, 0x01}, {0xB1, 0x04, 0x00}, {0x42, 0x01}, {}};
    for (const Bytes& bytes : truncated) {
        SCOPED_TRACE(bytes.size());
        LogCapture log;
        ZS2Ascii text("keep");
        EXPECT_EQ(-1, text.set(*exact(bytes)));
        EXPECT_EQ("keep", text.value());
        ZS2Jis jis;
        EXPECT_EQ(-1, jis.set(*exact(bytes)));
        ZS2Binary binary;
        EXPECT_EQ(-1, binary.set(*exact(bytes)));
        ZS2Array<unsigned short> array;
        EXPECT_EQ(-1, array.set(*exact(bytes)));
    }
    for (const Bytes& bytes : {Bytes{0xB1, 0x04, 0x00}, Bytes{0x42, 0x01}, Bytes{}}) {
        LogCapture log;
        // On a failed read a scalar differs from a text: it loses its old 9 and is left empty,
        // while the text above keeps its value.
        ZS2UInt4 scalar(9u);
        EXPECT_EQ(-1, scalar.set(*exact(bytes)));
        EXPECT_TRUE(scalar.isEmpty());
    }
}

TEST(ZS2AtomBinary, AddGrowsTheBlock)
{
    ZS2Binary b((unsigned char)1);
    b.add((unsigned char)2);
    // The atom is appended to itself, so add must read the source bytes from the very block it is
    // growing: 1 2 becomes 1 2 1 2. Freeing the old block first, or taking the length after
    // growing, would break this.
    b.add(&b);
    EXPECT_EQ((Bytes{0x21, 0x04, 0x01, 0x02, 0x01, 0x02}), encode(b));
    ZS2Binary empty;
    empty.add(&b);
    EXPECT_EQ(4u, empty.count());
}

TEST(ZS2AtomStreamData, SingleElementsBigEndian)
{
    // These calls get a bare pointer and no length, so the buffer must hold a full element, four
    // bytes for U4 and two for I2. No item header is read or written.
    unsigned char out[8] = {0};
    ZS2UInt4(0x01020304u).getStreamData(out);
    EXPECT_EQ((Bytes{1, 2, 3, 4}), Bytes(out, out + 4));
    ZS2Int2 i2;
    unsigned char in[2] = {0xFF, 0xFE};
    i2.setStreamData(in);
    EXPECT_EQ(-2, i2.value());
    EXPECT_EQ(1u, i2.count());
    ZS2UInt1 u1;   // a 1-byte element replaces only the value
    u1.setStreamData(in);
    EXPECT_EQ(0xFF, u1.value());
    EXPECT_EQ(0u, u1.count());
}

TEST(ZS2AtomGet, ValueAndIdentifierGetters)
{
    ZS2Int2 i2(short(-3));
    z_value out;
    EXPECT_EQ(Z_INT2, i2.get(out));
    EXPECT_EQ(-3, out.getInt());
    z_id id;
    // The getter returns the atom's format, not that of the id it fills. A negative I2 becomes an
    // unsigned 4-byte id: -3 turns into 4294967293.
    EXPECT_EQ(Z_INT2, i2.get(id));
    EXPECT_EQ(Z_UINT4, id.format());
    EXPECT_EQ(static_cast<unsigned int>(-3), id.getUInt());
    ZS2Ascii text("abc");
    EXPECT_EQ(Z_ASCII, text.get(id));
    EXPECT_EQ("abc", id.toString());

    ZS2List target;
    AtomPtr list(listOf({new ZS2Int4(1)}));
    // The cast chooses the z_value overload although the object behind it is a list, so members
    // arriving through the base interface must still encode as atoms.
    EXPECT_EQ(Z_LIST, list->get(static_cast<z_value&>(target)));
    EXPECT_EQ(encode(*list), encode(target));

    LogCapture log;
    // The atom is an argument of a static method, so null can be passed and is answered with -1.
    // The type of the second argument picks the overload, and the log names which one refused.
    EXPECT_EQ(-1, ZS2Atom::get(static_cast<const ZS2Atom*>(nullptr), out));
    EXPECT_EQ(-1, ZS2Atom::get(static_cast<const ZS2Atom*>(nullptr), id));
    EXPECT_EQ("ZS2Atom::get(value): ATOM is null\nZS2Atom::get(id): ATOM is null\n", log.errors());
}

TEST(ZS2AtomTrace, ClassesOnSharedTemplatesTraceUnderTheirOwnNames)
{
    LogCapture log;
    // The trace level is global, so it is set back before the checks and does not leak into other
    // tests. The inner block ends before that, so the destructors are still traced.
    z_setTraceLevel(Z_TRACE_CONSTRUCTOR);
    {
        ZS2Int4 number(1);
        ZS2Jis text("x");
        StringSink sink;
        number.print(&sink);
        text.print(&sink);
    }
    z_setTraceLevel(Z_TRACE_DEFAULT_LEVEL);
    const std::string traced = log.debugs();
    for (const char* name : {"ZS2Int4::ZS2Int4\n", "ZS2Int4::print\n", "ZS2Int4::~ZS2Int4\n",
                             "ZS2Jis::ZS2Jis\n", "ZS2Jis::print\n", "ZS2Jis::~ZS2Jis\n"})
        EXPECT_NE(std::string::npos, traced.find(name)) << name;
}

// What reading an atom gives: the value as text, or "refused" (the loop adds
// the logged reason).
typedef std::function<std::string(const ZS2Atom&)> Reader;

// Unary plus promotes the one-byte types to int, so they show as numbers: a char of -128 gives
// -128. The stream's default precision of six digits shows the large F8 as 1e+300.
template <typename T>
std::string shown(const T& v)
{
    std::ostringstream text;
    text << +v;
    return text.str();
}
// A non-template overload wins over the template on an exact match; through the template, true
// would show as 1.
std::string shown(bool v) { return v ? "true" : "false"; }
std::string shown(const std::string& v) { return "\"" + v + "\""; }
std::string shown(const z_value& v) { return std::string(v.smlName()) + " " + v.toString(); }

// Hides T behind the common Reader type, so that one table can hold reads into different types.
// index is captured by value, because the reader runs after this function has returned.
template <typename T>
Reader one(size_t index = 0)
{
    return [index](const ZS2Atom& atom) {
        T v{};
        return atom.value(v, index) ? shown(v) : std::string("refused");
    };
}

template <typename T>
Reader every()
{
    return [](const ZS2Atom& atom) {
        std::vector<T> all;
        if (!atom.values(all))
            return std::string("refused");
        std::string text;
        // The cast matters for bool: std::vector<bool> yields a proxy object, which would pick the
        // template and show 1 instead of true. No elements give an empty text, which is a success
        // and not a refusal.
        for (size_t i = 0; i < all.size(); ++i)
            text += (i ? "," : "") + shown(static_cast<T>(all[i]));
        return text;
    };
}

struct ReadingRow {
    const char* name;
    Bytes item;         // one encoded item, as a message body holds it
    unsigned count;     // elementCount()
    Reader read;
    const char* expected;
};

TEST(ZS2AtomReading, EveryFormatReadsInTheTypesThatHoldItsValues)
{
    // The samples sit at the edges of their types: I1 0x80 is -128, U2 0x012C is 1 * 256 + 44 =
    // 300 and so just too large for 8 bits, I4 and I8 hold their minimum, U4 and U8 their maximum.
    // In f4s the second element, 0xC0200000, is -2.5.
    const Bytes u1 = {0xA5, 0x01, 0xFF};
    const Bytes i1 = {0x65, 0x01, 0x80};
    const Bytes u2 = {0xA9, 0x02, 0x01, 0x2C};
    const Bytes i4 = {0x71, 0x04, 0x80, 0x00, 0x00, 0x00};
    const Bytes u4 = {0xB1, 0x04, 0xFF, 0xFF, 0xFF, 0xFF};
    const Bytes i8 = {0x61, 0x08, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    const Bytes u8 = {0xA1, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const Bytes f4 = {0x91, 0x04, 0x3F, 0xC0, 0x00, 0x00};
    const Bytes f8 = {0x81, 0x08, 0x3F, 0xF8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    const Bytes f8big = {0x81, 0x08, 0x7E, 0x37, 0xE4, 0x3C, 0x88, 0x00, 0x75, 0x9C};
    const Bytes u2s = {0xA9, 0x06, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03};
    const Bytes i1s = {0x65, 0x02, 0xFF, 0x7F};
    const Bytes f4s = {0x91, 0x08, 0x3F, 0xC0, 0x00, 0x00, 0xC0, 0x20, 0x00, 0x00};
    const Bytes bools = {0x25, 0x02, 0x02, 0x00};
    const Bytes binary = {0x21, 0x02, 0x00, 0xC8};
    const Bytes ascii = {0x41, 0x03, 'A', 'B', 'C'};
    const Bytes list = {0x01, 0x02, 0xA5, 0x01, 0x01, 0x41, 0x01, 'X'};
    // A read is refused when the format is not offered in that type, the value does not fit, or
    // the index has no element. Fit is judged by value, not width: U2 1,2,3 reads as uint8, U2 300
    // does not. U1 reads as double, but F4 is not read as int. F8 reads as float when in range,
    // and infinity passes. Text is read whole at index 0, so an empty text gives "" where an empty
    // U4 has no element 0. The row reading U4's maximum as long needs a 64-bit long.
    const std::vector<ReadingRow> rows = {
        {"U1 255 as uint8", u1, 1, one<unsigned char>(), "255"},
        {"U1 255 as int8", u1, 1, one<signed char>(),
         "refused: ZS2Atom::value: element 0 of U1[1], 255, does not fit int8.\n"},
        {"U1 255 as int", u1, 1, one<int>(), "255"},
        {"U1 255 as double", u1, 1, one<double>(), "255"},
        {"I1 -128 as char", i1, 1, one<char>(), "-128"},
        {"I1 -128 as long long", i1, 1, one<long long>(), "-128"},
        {"I1 -128 as uint32", i1, 1, one<unsigned int>(),
         "refused: ZS2Atom::value: element 0 of I1[1], -128, does not fit uint32.\n"},
        {"U2 300 as short", u2, 1, one<short>(), "300"},
        {"U2 300 as uint8", u2, 1, one<unsigned char>(),
         "refused: ZS2Atom::value: element 0 of U2[1], 300, does not fit uint8.\n"},
        {"U2 300 as bool", u2, 1, one<bool>(), "refused: ZS2Atom::value: U2[1] is not read as bool.\n"},
        {"U2 300 as string", u2, 1, one<std::string>(), "refused: ZS2Atom::value: U2[1] is not read as string.\n"},
        {"U2 300 as z_value", u2, 1, one<z_value>(), "U2 300"},
        {"I4 minimum as int", i4, 1, one<int>(), "-2147483648"},
        {"I4 minimum as short", i4, 1, one<short>(),
         "refused: ZS2Atom::value: element 0 of I4[1], -2147483648, does not fit int16.\n"},
        {"U4 maximum as unsigned", u4, 1, one<unsigned int>(), "4294967295"},
        {"U4 maximum as int", u4, 1, one<int>(),
         "refused: ZS2Atom::value: element 0 of U4[1], 4294967295, does not fit int32.\n"},
        {"U4 maximum as long", u4, 1, one<long>(), "4294967295"},
        {"I8 minimum as long long", i8, 1, one<long long>(), "-9223372036854775808"},
        {"I8 minimum as unsigned long long", i8, 1, one<unsigned long long>(),
         "refused: ZS2Atom::value: element 0 of I8[1], -9223372036854775808, does not fit uint64.\n"},
        {"U8 maximum as unsigned long", u8, 1, one<unsigned long>(), "18446744073709551615"},
        {"U8 maximum as long long", u8, 1, one<long long>(),
         "refused: ZS2Atom::value: element 0 of U8[1], 18446744073709551615, does not fit int64.\n"},
        {"F4 1.5 as float", f4, 1, one<float>(), "1.5"},
        {"F4 1.5 as double", f4, 1, one<double>(), "1.5"},
        {"F4 1.5 as int", f4, 1, one<int>(), "refused: ZS2Atom::value: F4[1] is not read as int32.\n"},
        {"F4 1.5 as z_value", f4, 1, one<z_value>(), "F4 1.5"},
        {"F8 1.5 as float", f8, 1, one<float>(), "1.5"},
        {"F8 1e300 as double", f8big, 1, one<double>(), "1e+300"},
        {"F8 1e300 as float", f8big, 1, one<float>(),
         "refused: ZS2Atom::value: element 0 of F8[1], 1e+300, does not fit float.\n"},
        {"F8 infinity as float", {0x81, 0x08, 0x7F, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 1,
         one<float>(), "inf"},
        {"boolean 0x02 as bool", {0x25, 0x01, 0x02}, 1, one<bool>(), "true"},
        {"boolean as int", {0x25, 0x01, 0x02}, 1, one<int>(),
         "refused: ZS2Atom::value: BOOLEAN[1] is not read as int32.\n"},
        {"empty U4 has no element", {0xB1, 0x00}, 0, one<unsigned int>(),
         "refused: ZS2Atom::value: U4[0] has no element 0.\n"},
        {"empty U4 reads no values", {0xB1, 0x00}, 0, every<unsigned int>(), ""},
        {"U2 array element 2", u2s, 3, one<int>(2), "3"},
        {"U2 array element 3", u2s, 3, one<int>(3), "refused: ZS2Atom::value: U2[3] has no element 3.\n"},
        {"U2 array as uint16", u2s, 3, every<unsigned short>(), "1,2,3"},
        {"U2 array as uint8", u2s, 3, every<unsigned char>(), "1,2,3"},
        {"U2 array as bool", u2s, 3, every<bool>(), "refused: ZS2Atom::values: U2[3] is not read as bool.\n"},
        {"U2 array element 1 as z_value", u2s, 3, one<z_value>(1), "U2 2"},
        {"I1 array as int8", i1s, 2, every<signed char>(), "-1,127"},
        {"I1 array as uint8", i1s, 2, every<unsigned char>(),
         "refused: ZS2Atom::values: element 0 of I1[2], -1, does not fit uint8.\n"},
        {"F4 array as double", f4s, 2, every<double>(), "1.5,-2.5"},
        {"boolean array as bool", bools, 2, every<bool>(), "true,false"},
        {"binary byte 1 as uint8", binary, 2, one<unsigned char>(1), "200"},
        {"binary byte 1 as int8", binary, 2, one<signed char>(1),
         "refused: ZS2Atom::value: element 1 of B[2], 200, does not fit int8.\n"},
        {"binary as bytes", binary, 2, every<unsigned char>(), "0,200"},
        {"binary as string", binary, 2, one<std::string>(), "refused: ZS2Atom::value: B[2] is not read as string.\n"},
        {"binary byte 1 as z_value", binary, 2, one<z_value>(1), "B 0xC8"},
        {"ASCII as string", ascii, 3, one<std::string>(), "\"ABC\""},
        {"ASCII as strings", ascii, 3, every<std::string>(), "\"ABC\""},
        {"ASCII at index 1", ascii, 3, one<std::string>(1),
         "refused: ZS2Atom::value: A[3] is read whole, at index 0, not at 1.\n"},
        {"ASCII as int", ascii, 3, one<int>(), "refused: ZS2Atom::value: A[3] is not read as int32.\n"},
        {"ASCII as z_value", ascii, 3, one<z_value>(), "A ABC"},
        {"empty ASCII as string", {0x41, 0x00}, 0, one<std::string>(), "\"\""},
        {"JIS-8 as string", {0x45, 0x02, 'A', 'B'}, 2, one<std::string>(), "\"AB\""},
        {"JIS-8 as z_value", {0x45, 0x02, 'A', 'B'}, 2, one<z_value>(), "J AB"},
        {"list as int", list, 2, one<int>(), "refused: ZS2Atom::value: L[2] is not read as int32.\n"},
        {"list member 1 as z_value", list, 2, one<z_value>(1), "A X"},
        {"list member 2 as z_value", list, 2, one<z_value>(2), "refused: ZS2Atom::value: L[2] has no element 2.\n"},
        {"list members as z_value", list, 2, every<z_value>(), "U1 1,A X"},
        {"empty list", {0x01, 0x00}, 0, every<z_value>(), ""},
    };
    for (const ReadingRow& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<ZS2Atom*> decoded;
        ASSERT_EQ(0, decodeBody(row.item, decoded));
        ASSERT_EQ(1u, decoded.size());
        AtomPtr atom(decoded[0]);
        EXPECT_EQ(row.count, atom->elementCount());
        // Capturing starts after decoding, so only messages of the read itself are compared. A
        // successful read must log nothing.
        LogCapture log;
        std::string got = row.read(*atom);
        if (got == "refused")
            got += ": " + log.errors();
        else
            EXPECT_EQ("", log.errors());
        EXPECT_EQ(row.expected, got);
    }
}

TEST(ZS2AtomReading, ValuesBuiltByHandReadAsTheDecodedOnesAndARefusalLeavesTheOutputAlone)
{
    ZS2Array<unsigned short>* built = arrayOf<unsigned short>({1, 300});
    AtomPtr array(built);
    std::vector<int> wide;
    ASSERT_TRUE(array->values(wide));
    EXPECT_EQ((std::vector<int>{1, 300}), wide);
    ZS2Int2 scalar(short(-7));
    long long widened = 0;
    ASSERT_TRUE(scalar.value(widened));
    EXPECT_EQ(-7, widened);

    LogCapture log;
    // The first element, 1, would fit uint8 but the second, 300, does not. values must therefore
    // see every element before it touches the output: the vector keeps its 9 and never shows a
    // partial result.
    std::vector<unsigned char> narrow = {9};
    EXPECT_FALSE(array->values(narrow));
    EXPECT_EQ((std::vector<unsigned char>{9}), narrow);
    unsigned char kept = 9;
    EXPECT_FALSE(array->value(kept, 1));
    EXPECT_EQ(9, kept);
    std::string text = "kept";
    EXPECT_FALSE(scalar.value(text));
    EXPECT_EQ("kept", text);
}

TEST(ZS2AtomReading, ListValueReadsByPositionNullPastTheEnd)
{
    std::vector<ZS2Atom*> decoded;
    ASSERT_EQ(0, decodeBody({0x01, 0x02, 0xA5, 0x01, 0x07, 0x41, 0x01, 'X'}, decoded));
    AtomPtr atom(decoded[0]);
    const ZS2List& list = static_cast<const ZS2List&>(*atom);
    ASSERT_EQ(2u, list.memberCount());
    unsigned n = 0;
    ASSERT_NE(nullptr, list.at(0));
    EXPECT_TRUE(list.at(0)->value(n));
    EXPECT_EQ(7u, n);
    std::string x;
    EXPECT_TRUE(list.at(1)->value(x));
    EXPECT_EQ("X", x);
    // Index 2 is one past the end and gives null instead of throwing, so a caller must test the
    // pointer before reading through it, as the ASSERT_NE above does for index 0.
    EXPECT_EQ(nullptr, list.at(2));
    // The cast gives a non-const list, so at is exercised on both kinds. It returns the member
    // itself, not a copy, which the list goes on owning.
    EXPECT_EQ(list.member(1), static_cast<ZS2List&>(*atom).at(1));
}

}  // namespace
