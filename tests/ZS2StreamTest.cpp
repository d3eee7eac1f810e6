// Pins the byte streams: big-endian typed writes and reads against literal
// bytes (IEEE bit patterns included), the worked list example, buffer growth,
// freeze/str/reset/make and block ownership, the item-header walk over a body
// at every truncation point (nothing read past the data), and the short-header text.
#include "ZS2Stream.h"

#include <gtest/gtest.h>

#include <ace/Log_Priority.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "z_value.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// Copies what has been written so far. The pointer is fetched anew on each call because a write
// may have moved the data to a larger block.
Bytes written(const ZS2OStream& out)
{
    const unsigned char* top = reinterpret_cast<const unsigned char*>(out.ptop());
    return Bytes(top, top + out.pcount());
}

// Takes all data from the start of the get area, however far the stream has been read.
Bytes contents(const ZS2IStream& in)
{
    const unsigned char* top = reinterpret_cast<const unsigned char*>(in.gtop());
    return Bytes(top, top + in.size());
}

// Only size() bytes count: the format byte and the length bytes it announces, so 2 for 41 02 and 3
// for 42 01 00.
Bytes headerBytes(const ZS2ItemHeader& header)
{
    return Bytes(header.bytes(), header.bytes() + header.size());
}

// An input stream owning an exactly sized heap copy of the bytes, so that the
// sanitizer build reports any read past the data.
std::unique_ptr<ZS2IStream> exactStream(const Bytes& bytes)
{
    char* block = new char[bytes.size()];
    // The data() of an empty vector may be null, which memcpy must not be given even for zero
    // bytes. The block itself is valid, since new char[0] returns a pointer that can be deleted.
    if (!bytes.empty())
        std::memcpy(block, bytes.data(), bytes.size());
    std::unique_ptr<ZS2IStream> in(new ZS2IStream());
    // From here on the stream owns the block and releases it, so it must come from new[] and must
    // not be deleted here.
    in->setdata(block, static_cast<int>(bytes.size()));
    return in;
}

// The first argument is taken by value, so shared constants such as kS1F13Header are extended only
// as a copy.
Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A complete ten-byte header: 0x81 is the wait bit with stream 1, 0x0D is function 13, and the
// last four bytes are the system bytes 0x12345678.
const Bytes kS1F13Header = {0x80, 0x01, 0x81, 0x0D, 0x80, 0x00, 0x12, 0x34, 0x56, 0x78};

// Writes a value, compares it with the literal bytes, then reads those bytes back. Callers name T
// explicitly, because it selects the stream operator under test: a plain -2 would be an int and
// take four bytes instead of one.
template <typename T>
void expectRoundTrip(const char* name, T value, const Bytes& wire)
{
    ZS2OStream out;
    out << value;
    EXPECT_EQ(wire, written(out)) << name;

    // Reading starts from the literal bytes, not from the output just written, so a mistake made
    // the same way in both directions cannot cancel itself out.
    std::unique_ptr<ZS2IStream> in = exactStream(wire);
    T read{};
    *in >> read;
    EXPECT_FALSE(in->fail()) << name;
    // The bit patterns are compared rather than the values, which for floating point also tells 0
    // from -0.
    EXPECT_EQ(0, std::memcmp(&value, &read, sizeof(T))) << name;
    EXPECT_TRUE(in->isDataOver()) << name;
}

}  // namespace

// The values are chosen so that byte order and sign matter. -2 fills the upper bytes with FF,
// whereas 0x80FF as unsigned int must keep them zero. -2.5f is -1.25 * 2, sign 1 and exponent 128,
// hence C0 20 00 00.
TEST(ZS2Stream, TypedValuesTravelBigEndian)
{
    expectRoundTrip<char>("char", -2, {0xFE});
    expectRoundTrip<unsigned char>("unsigned char", 0x80, {0x80});
    expectRoundTrip<short>("short", -2, {0xFF, 0xFE});
    expectRoundTrip<unsigned short>("unsigned short", 0x1280, {0x12, 0x80});
    expectRoundTrip<int>("int", -2, {0xFF, 0xFF, 0xFF, 0xFE});
    expectRoundTrip<unsigned int>("unsigned int", 0x80FF, {0x00, 0x00, 0x80, 0xFF});
    expectRoundTrip<std::int64_t>("int64", -2, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE});
    expectRoundTrip<std::uint64_t>("uint64", 0x0102030405060708ull, {1, 2, 3, 4, 5, 6, 7, 8});
    expectRoundTrip<float>("float 1", 1.0f, {0x3F, 0x80, 0x00, 0x00});
    expectRoundTrip<float>("float -2.5", -2.5f, {0xC0, 0x20, 0x00, 0x00});
    expectRoundTrip<double>("double 1", 1.0, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0});
    expectRoundTrip<double>("double 0.1", 0.1, {0x3F, 0xB9, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9A});
}

TEST(ZS2Stream, BooleansAreOneByte)
{
    ZS2OStream out;
    out << true << false;
    EXPECT_EQ((Bytes{0xFF, 0x00}), written(out));

    // True is written as FF, but any other value than zero has to read as true, here 02. Both
    // variables start with the opposite of what is expected, so a read that did nothing would
    // show.
    std::unique_ptr<ZS2IStream> in = exactStream({0x02, 0x00});
    bool first = false, second = true;
    *in >> first >> second;
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
}

TEST(ZS2Stream, ReadsFromTheLiteralEdgeBytes)
{
    // Split by the reads into 12 80, 00 00 80 FF and FF FE. Bytes from 0x80 up would spoil the
    // neighbouring ones if they were widened as signed char while being put together.
    std::unique_ptr<ZS2IStream> in = exactStream({0x12, 0x80, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFE});
    unsigned short u2 = 0;
    unsigned int u4 = 0;
    short i2 = 0;
    *in >> u2 >> u4 >> i2;
    EXPECT_EQ(0x1280, u2);
    EXPECT_EQ(0x80FFu, u4);
    EXPECT_EQ(-2, i2);
}

TEST(ZS2Stream, AShortReadTakesOnlyTheBytesThereAndLeavesTheValue)
{
    // One byte too few for an unsigned int. The read uses up all three, sets the fail state and
    // leaves the variable at 7 instead of storing a partly filled number.
    std::unique_ptr<ZS2IStream> in = exactStream({0x12, 0x34, 0x56});
    unsigned int value = 7;
    *in >> value;
    EXPECT_EQ(7u, value);
    EXPECT_TRUE(in->fail());
    EXPECT_TRUE(in->isDataOver());

    // reset() clears the fail state and also goes back to the first byte, so the three bytes
    // already taken can be read again.
    in->reset();
    EXPECT_FALSE(in->fail());
    char out[8] = {};
    // A raw read that asks for more than there is returns the number of bytes delivered, 3 of 8
    // here, and 0 once the data is used up.
    EXPECT_EQ(3, in->read(out, 8));
    EXPECT_EQ(0, std::memcmp(out, "\x12\x34\x56", 3));
    EXPECT_EQ(0, in->read(out, 8));
}

TEST(ZS2Stream, WorkedListExampleIsBuiltFromItemHeaders)
{
    ZS2OStream out;
    ZS2ItemHeader list, ascii, u4;
    list.set(Z_LIST, 2);
    ascii.set(Z_ASCII, 2);
    // The arguments are format, element count and element size: 1 element of 4 bytes gives length
    // 4, so the header is B1 04. The list before it is given its number of members instead.
    u4.set(Z_UINT4, 1, 4);
    out << list << ascii << 'A' << 'B' << u4 << 1000u;
    EXPECT_EQ((Bytes{0x01, 0x02, 0x41, 0x02, 0x41, 0x42, 0xB1, 0x04, 0x00, 0x00, 0x03, 0xE8}), written(out));

    std::unique_ptr<ZS2IStream> in = exactStream(written(out));
    ZS2ItemHeader header;
    *in >> header;
    EXPECT_EQ((Bytes{0x01, 0x02}), headerBytes(header));
    *in >> header;
    EXPECT_EQ((Bytes{0x41, 0x02}), headerBytes(header));
    char text[2];
    // Extracting a header moves the stream only past the header. The two text bytes have to be
    // read before the next extraction, or they would be taken for a header.
    EXPECT_EQ(2, in->read(text, 2));
    *in >> header;
    unsigned int value = 0;
    *in >> value;
    EXPECT_EQ(Z_UINT4, header.format());
    EXPECT_EQ(1000u, value);
    EXPECT_TRUE(in->isDataOver());
}

TEST(ZS2Stream, WritingPast512BytesGrowsOnce)
{
    ZS2OStream out;
    // 513 is one more than the first block of 512 bytes holds, so the last write has to grow the
    // buffer. The values wrap at 256, which makes the final byte 0.
    for (int i = 0; i < 513; ++i)
        out << static_cast<unsigned char>(i);
    EXPECT_TRUE(out.good());
    EXPECT_EQ(513, out.pcount());
    // make() returns a new stream that the caller must delete, hence the unique_ptr.
    std::unique_ptr<ZS2IStream> in(out.make());
    ASSERT_NE(nullptr, in);
    EXPECT_EQ(513, in->size());
    Bytes bytes = contents(*in);
    for (int i = 0; i < 513; ++i)
        ASSERT_EQ(static_cast<unsigned char>(i), bytes[i]) << i;
}

TEST(ZS2Stream, ALargeMessageKeepsEveryByte)
{
    ZS2OStream out;
    // 250,000 values of 4 bytes are 1,000,000 bytes, so the buffer has to grow well past its first
    // block, and each value shows whether its place survived the copying.
    const unsigned int count = 250000;
    for (unsigned int i = 0; i < count; ++i)
        out << i;
    ASSERT_EQ(static_cast<int>(count * 4), out.pcount());
    std::unique_ptr<ZS2IStream> in(out.make());
    ASSERT_NE(nullptr, in);
    for (unsigned int i = 0; i < count; ++i) {
        unsigned int value = 0;
        *in >> value;
        ASSERT_EQ(i, value);
    }
    EXPECT_TRUE(in->isDataOver());
}

TEST(ZS2Stream, StrFreezesAndTheNextWriteStillGrows)
{
    ZS2OStream out;
    out << 'A';
    char* top = out.str();
    EXPECT_EQ(out.ptop(), top);
    // A frozen buffer offers no room for writing. The next character is still accepted because the
    // buffer grows for it, and it stays frozen after that.
    EXPECT_TRUE(out.rdbuf()->isFrozen());
    out << 'B';
    EXPECT_TRUE(out.good());
    EXPECT_EQ((Bytes{'A', 'B'}), written(out));
    EXPECT_TRUE(out.rdbuf()->isFrozen());

    out.freeze(false);
    EXPECT_FALSE(out.rdbuf()->isFrozen());
    char* before = out.ptop();
    out << 'C';
    // Once unfrozen, the buffer writes into the room it already has; the unchanged address shows
    // that C did not cause another growth.
    EXPECT_EQ(before, out.ptop());
    EXPECT_EQ((Bytes{'A', 'B', 'C'}), written(out));
}

TEST(ZS2Stream, UnfreezingGivesTheRoomBack)
{
    ZS2OStream out;
    out << 'A';
    // The address is the evidence in this test. No byte is written while the buffer is frozen, so
    // if unfreezing restores the room, B and C land in this same block.
    char* top = out.ptop();
    out.freeze(true);
    out.freeze(true);
    out.freeze(false);  // one unfreeze undoes any number of freezes
    out << 'B';
    EXPECT_EQ(top, out.ptop());
    out.freeze(false);  // unfreezing an unfrozen buffer changes nothing
    out << 'C';
    EXPECT_EQ(top, out.ptop());
    EXPECT_EQ((Bytes{'A', 'B', 'C'}), written(out));
}

TEST(ZS2Stream, DumpShowsTheWrittenBytesAndUnfreezes)
{
    ZS2OStream out;
    out << 'A' << 'B';
    // str() is called to freeze the buffer, so that the later check can see dump() undo it.
    char* top = out.str();
    std::string text = captureStdout([&] { out.dump(); });
    // Models one output row after its offset: the hexadecimal bytes begin at index 1, the readable
    // characters at index 50, and the line break is the last of 70 characters. Everything between
    // is padded with spaces, even for a row of two bytes.
    std::string line(70, ' ');
    line.replace(1, 5, "41 42");
    line.replace(50, 4, ": AB");
    line[69] = '\n';
    EXPECT_EQ("00000000 " + line, text);
    EXPECT_FALSE(out.rdbuf()->isFrozen());
    out << 'C';
    EXPECT_EQ(top, out.ptop());
}

namespace {

// Splits the captured dump at its line breaks. Text after the last break would be dropped, so a
// row counts only once it is finished.
std::vector<std::string> dumpedLines(const ZS2StreamBuf& buf)
{
    std::string text = captureStdout([&] { buf.dump(); });
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

// A buffer whose derived class has narrowed both areas within the block:
// the get area to bytes 16..39, the put area to bytes 16..47.
struct NarrowedBuf : ZS2StreamBuf {
    NarrowedBuf()
    {
        // At this point the base class has set up its own block of INITIAL_SIZE bytes. Filling it
        // with its own indexes lets a dumped byte tell where in the block it came from.
        char* block = gtop();
        for (int i = 0; i < INITIAL_SIZE; ++i)
            block[i] = static_cast<char>(i);
        setg(block + 16, block + 16, block + 40);
        setp(block + 16, block + 48);
    }
};

}  // namespace

TEST(ZS2Stream, BufferDumpSpansTheAreasNotTheWholeBlock)
{
    NarrowedBuf narrowed;
    std::vector<std::string> lines = dumpedLines(narrowed);
    // The two areas together cover bytes 16 to 47, 32 bytes or two rows of 16. The printed offset
    // starts at 0 while the first byte shown is 0x10, so offsets count from the start of the
    // areas, not of the block.
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("00000000  10 11 12", lines[0].substr(0, 18));
    EXPECT_EQ("00000010  20 21 22", lines[1].substr(0, 18));

    // Frozen, the put area keeps no room; the dump still reaches its real end.
    ZS2StreamBuf frozen;
    frozen.sputn("abc", 3);
    frozen.freeze(true);
    lines = dumpedLines(frozen);
    // 512 bytes make 32 rows of 16, and the last begins at offset 496, or 0x1f0. The 00 behind
    // "abc" comes from a part of the block that was never written.
    ASSERT_EQ(32u, lines.size());
    EXPECT_EQ("00000000  61 62 63 00", lines[0].substr(0, 21));
    EXPECT_EQ("000001f0 ", lines[31].substr(0, 9));
}

TEST(ZS2Stream, ResetDiscardsTheWrittenBytes)
{
    ZS2OStream out;
    out << 0x01020304u << 'x';
    out.reset();
    EXPECT_EQ(0, out.pcount());
    out << static_cast<unsigned short>(0xABCD);
    EXPECT_EQ((Bytes{0xAB, 0xCD}), written(out));

    ZS2OStream frozen;
    frozen << 'A';
    // str() is called for its freezing alone; its result is not needed. Reset must make even a
    // frozen buffer start over, so that B stands alone in it.
    frozen.str();
    frozen.reset();
    frozen << 'B';
    EXPECT_EQ((Bytes{'B'}), written(frozen));
}

TEST(ZS2Stream, MakeCopiesExactlyTheWrittenBytes)
{
    ZS2OStream out;
    out << 'A' << 'B' << 'C';
    std::unique_ptr<ZS2IStream> in(out.make());
    ASSERT_NE(nullptr, in);
    // Writing over the output stream after make() shows that the new stream has its own copy of
    // the bytes.
    out.reset();
    out << 'Z';
    EXPECT_EQ((Bytes{'A', 'B', 'C'}), contents(*in));
    EXPECT_EQ(in->gtop(), in->curptr());

    // An output without a single byte still gives a stream, one of size 0 and already at its end,
    // not a null pointer.
    ZS2OStream empty;
    std::unique_ptr<ZS2IStream> none(empty.make());
    ASSERT_NE(nullptr, none);
    EXPECT_EQ(0, none->size());
    EXPECT_TRUE(none->isDataOver());
}

TEST(ZS2Stream, MessageHeaderNeedsTenBytes)
{
    ZS2OStream out;
    // Stops one short and writes nine bytes. Stream and function are already there, yet the header
    // calls return -1 and both questions are answered false until the tenth byte arrives.
    for (size_t i = 0; i + 1 < kS1F13Header.size(); ++i)
        out << kS1F13Header[i];
    ZS2BlockHeader header;
    EXPECT_EQ(-1, out.blockHeader(header));
    EXPECT_FALSE(out.isPrimary());
    EXPECT_FALSE(out.isWait());
    std::unique_ptr<ZS2IStream> shortIn(out.make());
    EXPECT_EQ(-1, shortIn->header(header));
    EXPECT_FALSE(shortIn->isPrimary());
    EXPECT_FALSE(shortIn->isWait());

    out << kS1F13Header.back();
    EXPECT_EQ(0, out.blockHeader(header));
    EXPECT_EQ(kS1F13Header, Bytes(header.bytes(), header.bytes() + ZS2BlockHeader::SIZE));
    EXPECT_TRUE(out.isPrimary());
    EXPECT_TRUE(out.isWait());

    std::unique_ptr<ZS2IStream> in = exactStream(concat(kS1F13Header, {0x41, 0x00}));
    unsigned char first = 0;
    *in >> first;  // the tests look at the start of the data, not the read position
    ZS2BlockHeader read;
    EXPECT_EQ(0, in->header(read));
    EXPECT_EQ(0x12345678u, read.getSystemBytes());
    EXPECT_TRUE(in->isPrimary());
    EXPECT_TRUE(in->isWait());
}

TEST(ZS2Stream, TopItemAndNextItemWalkTheBody)
{
    // After the ten header bytes the body is a list of a U1 with value 1 and an empty text.
    std::unique_ptr<ZS2IStream> in = exactStream(concat(kS1F13Header, {0x01, 0x02, 0xA5, 0x01, 0x01, 0x41, 0x00}));
    ZS2ItemHeader header;
    ASSERT_EQ(0, in->topItem(header));
    EXPECT_EQ((Bytes{0x01, 0x02}), headerBytes(header));
    // From a list the walk steps over the two header bytes only and so lands on its first member.
    // From the U1 it steps over header and data, three bytes, to reach the text. Members and their
    // parents come out in one flat sequence.
    ASSERT_EQ(0, in->nextItem(header));
    EXPECT_EQ((Bytes{0xA5, 0x01}), headerBytes(header));
    ASSERT_EQ(0, in->nextItem(header));
    EXPECT_EQ((Bytes{0x41, 0x00}), headerBytes(header));
    EXPECT_EQ(-1, in->nextItem(header));
    EXPECT_EQ(-1, in->nextItem(header));

    // topItem starts over from wherever the stream stands.
    ASSERT_EQ(0, in->topItem(header));
    EXPECT_EQ((Bytes{0x01, 0x02}), headerBytes(header));
}

TEST(ZS2Stream, PeekingDoesNotMoveAndFindsTheDataInPlace)
{
    std::unique_ptr<ZS2IStream> in = exactStream({0x41, 0x02, 'A', 'B'});
    ZS2ItemHeader header;
    ASSERT_EQ(0, in->sgetItemHeader(header));
    EXPECT_EQ(in->gtop(), in->curptr());
    // The returned pointer looks straight into the stream's block, so it holds only while that
    // block does. Its data() therefore lies two bytes behind the start.
    const ZS2ItemHeader* inPlace = in->currentItem();
    ASSERT_NE(nullptr, inPlace);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(in->gtop()) + 2, inPlace->data());
    // Nothing has been consumed, so remaining() is 4 and still includes the header: 2 header bytes
    // plus 2 data bytes just fit.
    EXPECT_TRUE(inPlace->fits(in->remaining()));
}

// Every prefix of a nested body, each in an exactly sized heap block: the walk
// yields exactly the headers that lie wholly inside the prefix and never reads
// past it; an item whose data is cut is still seen, and fits() refuses it.
TEST(ZS2Stream, TheWalkStopsAtEveryTruncationPoint)
{
    // L[2] { L[1] { U2 7 }, A "ABC" }
    const Bytes body = {0x01, 0x02, 0x01, 0x01, 0xA9, 0x02, 0x00, 0x07, 0x41, 0x03, 'A', 'B', 'C'};
    // Offsets count from the start of the body. The end of a list is the end of its header, since
    // its members are items of their own.
    struct Item { size_t offset; Bytes header; size_t end; } items[] = {
        {0, {0x01, 0x02}, 2}, {2, {0x01, 0x01}, 4}, {4, {0xA9, 0x02}, 8}, {8, {0x41, 0x03}, 13},
    };
    // The bound is inclusive so that the uncut body is walked too. With cut 7 the U2 header at 4
    // is seen, but its data ends at 8, so the item is reported as incomplete and the walk ends
    // there.
    for (size_t cut = 0; cut <= body.size(); ++cut) {
        std::unique_ptr<ZS2IStream> in = exactStream(concat(kS1F13Header, Bytes(body.begin(), body.begin() + cut)));
        std::vector<Bytes> seen;
        std::vector<bool> complete;
        ZS2ItemHeader header;
        for (int result = in->topItem(header); result == 0; result = in->nextItem(header)) {
            seen.push_back(headerBytes(header));
            complete.push_back(in->currentItem()->fits(in->remaining()));
        }
        std::vector<Bytes> expected;
        std::vector<bool> expectedComplete;
        for (const Item& item : items) {
            if (item.offset + item.header.size() <= cut) {
                expected.push_back(item.header);
                // The format code of a list is 0, which leaves only the two bits for the number of
                // length bytes; its first byte is therefore 3 at most. A list needs nothing beyond
                // its header to fit.
                bool isList = item.header[0] <= 0x03;
                expectedComplete.push_back(isList || item.end <= cut);
            }
        }
        EXPECT_EQ(expected, seen) << "cut " << cut;
        EXPECT_EQ(expectedComplete, complete) << "cut " << cut;
    }
}

TEST(ZS2Stream, AHeaderCutByTheEndIsNoHeader)
{
    // The low two bits of the first byte say how many length bytes follow. 42 calls for two and 43
    // for three, more than are there; 40 calls for none, which is refused although another byte
    // follows.
    struct Row { const char* name; Bytes bytes; } rows[] = {
        {"nothing", {}},
        {"two length bytes, one there", {0x42, 0x01}},
        {"three length bytes, two there", {0x43, 0x01, 0x00}},
        {"no length bytes announced", {0x40, 0x00}},
    };
    for (const Row& row : rows) {
        std::unique_ptr<ZS2IStream> in = exactStream(row.bytes);
        ZS2ItemHeader header;
        // A recognisable header, 21 09, is put in first. Finding it afterwards shows that a
        // refused peek does not write to its argument.
        header.set(Z_BINARY, 9);
        EXPECT_EQ(-1, in->sgetItemHeader(header)) << row.name;
        EXPECT_EQ((Bytes{0x21, 0x09}), headerBytes(header)) << row.name;
        EXPECT_EQ(nullptr, in->currentItem()) << row.name;
        EXPECT_EQ(-1, in->nextItem(header)) << row.name;
    }
}

TEST(ZS2Stream, ReadingACutHeaderLogsUnexpectedDataSize)
{
    // 43 announces three length bytes and only one follows. Unlike the peek, the extraction uses
    // up what is there, sets the fail state and logs one error.
    std::unique_ptr<ZS2IStream> in = exactStream({0x43, 0x01});
    LogCapture log;
    ZS2ItemHeader header;
    *in >> header;
    EXPECT_TRUE(in->fail());
    EXPECT_TRUE(in->isDataOver());
    std::vector<LoggedRecord> records = log.records();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(static_cast<unsigned long>(LM_ERROR), records[0].priority);
    EXPECT_EQ("ZS2IStream::operator>>ZS2ItemHeader&: unexpected to read data size. \n", records[0].text);

    // Without even a format byte the header is left as it was, silently.
    log.clear();
    ZS2ItemHeader kept;
    kept.set(Z_ASCII, 5);
    *in >> kept;
    EXPECT_EQ((Bytes{0x41, 0x05}), headerBytes(kept));
    EXPECT_EQ("", log.errors());
}

TEST(ZS2Stream, CallersBlockIsReadInPlaceAndNeverReleased)
{
    const char data[] = {0x41, 0x01, 'Q'};
    {
        // The constructor takes a const block and only borrows it, so the array has to outlive the
        // stream, which the inner scope ensures.
        ZS2IStream in(data, sizeof data);
        EXPECT_EQ(data, in.gtop());
        EXPECT_EQ(3, in.size());
        ZS2ItemHeader header;
        ASSERT_EQ(0, in.sgetItemHeader(header));
        EXPECT_EQ(1u, header.dataLength());
    }  // releasing the caller's stack block here would be caught by the sanitizer
    EXPECT_EQ('Q', data[2]);
}

TEST(ZS2Stream, GrowingPastACallersBlockKeepsTheWrittenBytes)
{
    char caller[4] = {};
    {
        ZS2StreamBuf buf(caller, sizeof caller);
        // A buffer over a caller's block starts with nothing to read; its four bytes are room for
        // writing only.
        EXPECT_EQ(0, buf.gsize());
        // Six characters go into four bytes of room, so the buffer must move to a block of its own
        // and take along those already written.
        EXPECT_EQ(6, buf.sputn("abcdef", 6));
        EXPECT_EQ(6, buf.pcount());
        EXPECT_NE(caller, buf.ptop());
        EXPECT_EQ(0, std::memcmp(buf.ptop(), "abcdef", 6));
    }
    // The caller's block received the first four characters before the growth and keeps them after
    // the buffer is gone.
    EXPECT_EQ(0, std::memcmp(caller, "abcd", 4));
}

TEST(ZS2Stream, AdoptedBlocksAreOwnedAndReleasedOnce)
{
    ZS2StreamBuf buf;
    EXPECT_EQ(512, buf.gsize());
    buf.setbuf(new char[8], 8);       // the default block is released
    buf.setdata(new char[16], 16);    // and so is the adopted one
    EXPECT_EQ(16, buf.gsize());
    char* same = buf.gtop();
    // If the old block were released before the pointers are compared, the buffer would be left
    // holding freed memory and would free it again at the end.
    buf.setbuf(same, 16);             // adopting the block already held keeps it
    EXPECT_EQ(same, buf.gtop());

    // xsetbuf leaves the old block to its caller.
    char* previous = buf.gtop();
    buf.xsetdata(new char[4], 4);
    delete[] previous;
    EXPECT_EQ(4, buf.gsize());
}

TEST(ZS2Stream, PositionsStayWithinTheirAreas)
{
    std::unique_ptr<ZS2IStream> in = exactStream({1, 2, 3});
    // A step of 10 over 3 bytes stops at the end, leaving 0 to read, and the step back of 10 stops
    // at the first byte, leaving 3.
    in->rdbuf()->gnext(10);
    EXPECT_EQ(0, in->remaining());
    in->rdbuf()->gnext(-10);
    EXPECT_EQ(3, in->remaining());

    ZS2OStream out;
    out << 'A';
    out.rdbuf()->pnext(-5);
    EXPECT_EQ(0, out.pcount());
    // The write position is held in the same way, at 0 below and at the 512 bytes of the first
    // block above. Moving it does not make the buffer grow, as writing would.
    out.rdbuf()->pnext(600);
    EXPECT_EQ(512, out.pcount());
}
