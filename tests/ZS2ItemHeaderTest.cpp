// Pins the SECS-II item header: the format byte and the big-endian length
// bytes against literal encodings (length-byte choice at 255/256/65535/65536,
// the array flag dropped), dataLength(), data() offsets in place, the
// out_of_range/length_error texts, and fits() on headers cut by the buffer end.
#include "ZS2ItemHeader.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "z_value.h"

namespace {

// Checks how an item header is written, read back and measured. Some tests build a header with
// set() and compare its bytes with literals; others lay a header over raw bytes with inPlace, as
// when reading a received buffer, and ask for length, data position or fit. Blocks from exactBlock
// end right after the given bytes, so reading too far shows up in a sanitizer build. The errors
// follow two styles: set(), dataLength() and data() throw, while itemSize() and fits() answer with
// 0 or false.
typedef std::vector<unsigned char> Bytes;

Bytes encoded(const ZS2ItemHeader& header)
{
    return Bytes(header.bytes(), header.bytes() + header.size());
}

// A heap block of exactly the given bytes, so that the sanitizer build
// reports any read past them.
std::unique_ptr<unsigned char[]> exactBlock(const Bytes& bytes)
{
    std::unique_ptr<unsigned char[]> block(new unsigned char[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), block.get());
    return block;
}

// Nothing is copied: the reference looks straight at the caller's bytes, which must outlive it.
// They may be fewer than the type itself holds, so copying the referenced header could read past a
// short block.
const ZS2ItemHeader& inPlace(const unsigned char* at)
{
    return *reinterpret_cast<const ZS2ItemHeader*>(at);
}

// The parameter is a plain function pointer, so only lambdas without captures can be passed. An
// exception of another type is not caught and fails the test; no exception gives a text that
// matches no expected message.
template <typename E>
std::string thrownText(void (*body)())
{
    try {
        body();
    } catch (const E& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

}  // namespace

TEST(ZS2ItemHeader, ChoosesTheFewestLengthBytes)
{
    // The first byte is the format shifted left by two, plus the number of length bytes. ASCII,
    // format 0x10, with 255 bytes gives 0x41 0xFF; at 256 a second length byte is needed and the
    // result is 0x42 0x01 0x00.
    struct Row { const char* name; int format; int length; Bytes expected; } rows[] = {
        {"empty list", Z_LIST, 0, {0x01, 0x00}},
        {"list of two", Z_LIST, 2, {0x01, 0x02}},
        {"empty ASCII", Z_ASCII, 0, {0x41, 0x00}},
        {"U4 scalar", Z_UINT4, 4, {0xB1, 0x04}},
        {"255 bytes", Z_ASCII, 255, {0x41, 0xFF}},
        {"256 bytes", Z_ASCII, 256, {0x42, 0x01, 0x00}},
        {"65535 bytes", Z_BINARY, 65535, {0x22, 0xFF, 0xFF}},
        {"65536 bytes", Z_BINARY, 65536, {0x23, 0x01, 0x00, 0x00}},
        {"largest length", Z_ASCII, 0xFFFFFF, {0x43, 0xFF, 0xFF, 0xFF}},
        {"U2 array flag dropped", Z_UINT2 | Z_ARRAY, 6, {0xA9, 0x06}},
        {"F4", Z_FLOAT4, 4, {0x91, 0x04}},
        {"JIS-8", Z_JIS, 3, {0x45, 0x03}},
    };
    for (const Row& row : rows) {
        ZS2ItemHeader header;
        unsigned char* end = header.set(row.format, row.length);
        EXPECT_EQ(row.expected, encoded(header)) << row.name;
        // The pointer returned by set() is the first position after the header, where the item's
        // data would start.
        EXPECT_EQ(header.m_header + row.expected.size(), end) << row.name;
        EXPECT_EQ(static_cast<unsigned int>(row.length), header.dataLength()) << row.name;
        // The format field has six bits, so the mask takes off the array flag: a U2 array reads
        // back as plain U2.
        EXPECT_EQ(row.format & 0x3F, header.format()) << row.name;
        EXPECT_EQ(row.format == Z_LIST, header.isList()) << row.name;
    }
}

TEST(ZS2ItemHeader, ExplicitLengthBytesAreWrittenAsAsked)
{
    struct Row { int format; int lengthBytes; int length; Bytes expected; } rows[] = {
        {Z_UINT4, 1, 4, {0xB1, 0x04}},
        {Z_ASCII, 2, 5, {0x42, 0x00, 0x05}},
        {Z_ASCII, 3, 5, {0x43, 0x00, 0x00, 0x05}},
        {Z_LIST, 3, 0x010203, {0x03, 0x01, 0x02, 0x03}},
        // Only the low bits of the length fit in the bytes asked for.
        {Z_BINARY, 1, 0x1234, {0x21, 0x34}},
    };
    for (const Row& row : rows) {
        ZS2ItemHeader header;
        // With three arguments the middle one is the number of length bytes; with two, the second
        // is already the length. Mixing them up compiles, as both are ints.
        unsigned char* end = header.set(row.format, row.lengthBytes, row.length);
        EXPECT_EQ(row.expected, encoded(header));
        EXPECT_EQ(header.m_header + 1 + row.lengthBytes, end);
    }
}

TEST(ZS2ItemHeader, RefusesLengthByteCountsAndLengthsItCannotEncode)
{
    // The count of length bytes must be 1 to 3, so 0 and 4 give out_of_range. A length that three
    // bytes cannot hold, above 0xFFFFFF or negative, gives length_error instead.
    EXPECT_EQ("ZS2ItemHeader::set()", thrownText<std::out_of_range>([] { ZS2ItemHeader().set(Z_ASCII, 0, 1); }));
    EXPECT_EQ("ZS2ItemHeader::set()", thrownText<std::out_of_range>([] { ZS2ItemHeader().set(Z_ASCII, 4, 1); }));
    EXPECT_EQ("ZS2ItemHeader::set()", thrownText<std::length_error>([] { ZS2ItemHeader().set(Z_LIST, 0x1000000); }));
    EXPECT_EQ("ZS2ItemHeader::set()", thrownText<std::length_error>([] { ZS2ItemHeader().set(Z_ASCII, -1); }));

    ZS2ItemHeader header;
    header.set(Z_ASCII, 2);
    // A refused length must leave the header as it was, so the check has to come before the first
    // byte is written.
    EXPECT_THROW(header.set(Z_LIST, 0x1000000), std::length_error);
    EXPECT_EQ((Bytes{0x41, 0x02}), encoded(header));
}

TEST(ZS2ItemHeader, DataLengthReadsTheLengthBytesBigEndian)
{
    // The most significant byte comes first: 0x01 0x02 is 1 * 256 + 2 = 258.
    struct Row { Bytes bytes; unsigned int expected; } rows[] = {
        {{0x41, 0x05}, 5},
        {{0x42, 0x01, 0x02}, 258},
        {{0x43, 0x01, 0x00, 0x00}, 65536},
        {{0x23, 0xFF, 0xFF, 0xFF}, 0xFFFFFF},
    };
    for (const Row& row : rows) {
        std::unique_ptr<unsigned char[]> block = exactBlock(row.bytes);
        EXPECT_EQ(row.expected, inPlace(block.get()).dataLength());
    }
}

TEST(ZS2ItemHeader, DataFollowsTheHeaderInItsBuffer)
{
    unsigned char buffer[] = {0x41, 0x01, 'A', 0x42, 0x00, 0x01, 'B', 0x43, 0x00, 0x00, 0x01, 'C'};
    // Data starts after the format byte and the length bytes. The item at 3 has two length bytes,
    // so its data is at 3 + 1 + 2 = 6; the one at 7 has three, so 7 + 1 + 3 = 11.
    struct Row { int offset; int dataOffset; } rows[] = {{0, 2}, {3, 6}, {7, 11}};
    for (const Row& row : rows) {
        const ZS2ItemHeader& header = inPlace(buffer + row.offset);
        EXPECT_EQ(buffer + row.dataOffset, header.data());
        EXPECT_EQ(1u, header.dataLength());
        // Covers the non-const data() as well, which must give the same position as the const one.
        ZS2ItemHeader& writable = *reinterpret_cast<ZS2ItemHeader*>(buffer + row.offset);
        EXPECT_EQ(buffer + row.dataOffset, writable.data());
    }
}

TEST(ZS2ItemHeader, AHeaderWithoutLengthBytesCannotBeMeasured)
{
    ZS2ItemHeader header;
    // The low two bits are zero, so there is no length to read and no known start of data.
    header.m_header[0] = 0x40;  // ASCII, no length bytes
    EXPECT_EQ(0, header.lengthBytes());
    EXPECT_EQ(1, header.size());
    try {
        header.dataLength();
        ADD_FAILURE() << "dataLength() did not throw";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ("ZS2ItemHeader::dataLength()", e.what());
    }
    try {
        header.data();
        ADD_FAILURE() << "data() did not throw";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ("ZS2ItemHeader::data()", e.what());
    }
    // These two report the same condition without throwing, so fits() can be asked first about a
    // header that came from outside.
    EXPECT_EQ(0u, header.itemSize());
    EXPECT_FALSE(header.fits(100));
}

TEST(ZS2ItemHeader, ListsAreTheFormatBytesUpToThree)
{
    // Goes through all 256 format bytes. A list has format 0, which leaves only the two
    // length-count bits: 0x00 to 0x03. For example, 0x0D splits into format 3 and one length byte.
    for (int byte = 0; byte < 0x100; ++byte) {
        ZS2ItemHeader header;
        header.m_header[0] = static_cast<unsigned char>(byte);
        EXPECT_EQ(byte <= 0x03, header.isList()) << byte;
        EXPECT_EQ(byte >> 2, header.format()) << byte;
        EXPECT_EQ(byte & 3, header.lengthBytes()) << byte;
    }
}

// fits() is asked of headers in place in exactly sized heap blocks: a cut
// header or cut data is refused without any byte past the block being read.
TEST(ZS2ItemHeader, FitsRefusesItemsThatRunPastTheAvailableBytes)
{
    // The itemSize is the header plus the announced data, whether or not it is there: the cut text
    // still gives 2 + 2 = 4. For a list it is the header alone, because the length counts members.
    // A 0 means the size is not compared; with a cut header, working it out would need length
    // bytes outside the block.
    struct Row { const char* name; Bytes bytes; bool fits; unsigned int itemSize; } rows[] = {
        {"complete ASCII", {0x41, 0x02, 'A', 'B'}, true, 4},
        {"ASCII data cut", {0x41, 0x02, 'A'}, false, 4},
        {"empty ASCII", {0x41, 0x00}, true, 2},
        {"list header counts no members", {0x01, 0x05}, true, 2},
        {"three-byte length cut after one", {0x43, 0x00}, false, 0},
        {"two-byte length cut", {0x42}, false, 0},
        {"huge announced length", {0x23, 0xFF, 0xFF, 0xFF, 0x00}, false, 0},
        {"no length bytes", {0x40, 0x00}, false, 0},
    };
    for (const Row& row : rows) {
        std::unique_ptr<unsigned char[]> block = exactBlock(row.bytes);
        const ZS2ItemHeader& header = inPlace(block.get());
        // The argument is the number of bytes available from the format byte on, header included.
        EXPECT_EQ(row.fits, header.fits(static_cast<int>(row.bytes.size()))) << row.name;
        if (row.itemSize != 0) {
            EXPECT_EQ(row.itemSize, header.itemSize()) << row.name;
        }
    }
    Bytes one = {0x41};
    std::unique_ptr<unsigned char[]> block = exactBlock(one);
    // With nothing available not even the format byte may be relied on, and a negative count must
    // be refused rather than taken as a large unsigned one.
    EXPECT_FALSE(inPlace(block.get()).fits(0));
    EXPECT_FALSE(inPlace(block.get()).fits(-1));
}
