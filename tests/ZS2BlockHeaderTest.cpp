// Pins the 10-byte message header: every field read from and written to the
// literal wire bytes (R-bit/device id, W-bit/stream, function, E-bit/block,
// source, transaction, system bytes), flag bits kept by the setters, and the
// debug-priority dump, one log record per field.
#include "ZS2BlockHeader.h"

#include <gtest/gtest.h>

#include <ace/Log_Priority.h>

#include <vector>

#include "LogCapture.h"

namespace {

// All three flag bits are set, each sharing a byte with a small number: 0x80 0x01 is reverse plus
// device 1, 0x81 is wait plus stream 1, 0x80 0x00 is end bit plus block 0. The last four bytes all
// differ, so a swapped byte order shows in any test.
const unsigned char kS1F13[ZS2BlockHeader::SIZE] = {0x80, 0x01, 0x81, 0x0D, 0x80, 0x00, 0x12, 0x34, 0x56, 0x78};

// Copies exactly SIZE bytes out of the header, so a whole header is compared at once and gtest
// prints both sides on a mismatch.
std::vector<unsigned char> bytesOf(const ZS2BlockHeader& header)
{
    return std::vector<unsigned char>(header.bytes(), header.bytes() + ZS2BlockHeader::SIZE);
}

}  // namespace

TEST(ZS2BlockHeader, ReadsEveryFieldFromTheWireBytes)
{
    ZS2BlockHeader header(kS1F13);
    EXPECT_TRUE(header.isReverse());
    EXPECT_EQ(1, header.getDeviceId());
    EXPECT_TRUE(header.isWait());
    EXPECT_EQ(1, header.getStream());
    EXPECT_EQ(13, header.getFunction());
    EXPECT_TRUE(header.isPrimary());
    EXPECT_TRUE(header.isEndBit());
    EXPECT_EQ(0, header.getBlock());
    EXPECT_EQ(0x1234, header.getSource());
    EXPECT_EQ(0x5678, header.getTransaction());
    EXPECT_EQ(0x12345678u, header.getSystemBytes());

    // The opposite case: each flag is clear while the bits beside it are nearly all ones, so a
    // mask that is one bit off gives a wrong flag or number. Function 0x0E is even, which makes it
    // a secondary.
    const unsigned char reply[ZS2BlockHeader::SIZE] = {0x7F, 0xFF, 0x7F, 0x0E, 0x7F, 0xFE, 0xFF, 0xFF, 0x00, 0x01};
    ZS2BlockHeader other(reply);
    EXPECT_FALSE(other.isReverse());
    EXPECT_EQ(0x7FFF, other.getDeviceId());
    EXPECT_FALSE(other.isWait());
    EXPECT_EQ(127, other.getStream());
    EXPECT_FALSE(other.isPrimary());
    EXPECT_FALSE(other.isEndBit());
    EXPECT_EQ(0x7FFE, other.getBlock());
    EXPECT_EQ(0xFFFF, other.getSource());
    // Source forms the upper 16 bits and transaction the lower: 0xFFFF and 0x0001 give 0xFFFF0001.
    EXPECT_EQ(0xFFFF0001u, other.getSystemBytes());
}

TEST(ZS2BlockHeader, SettersBuildTheWireBytes)
{
    ZS2BlockHeader header;
    // A default header is all zero, so each bit compared at the end was put there by a setter.
    EXPECT_EQ(std::vector<unsigned char>(ZS2BlockHeader::SIZE, 0), bytesOf(header));
    header.setReverse(true);
    header.setDeviceId(1);
    header.setWait(true);
    header.setStream(1);
    header.setFunction(13);
    header.setEndBit(true);
    header.setBlock(0);
    header.setSource(0x1234);
    header.setTransaction(0x5678);
    EXPECT_EQ(std::vector<unsigned char>(kS1F13, kS1F13 + ZS2BlockHeader::SIZE), bytesOf(header));

    ZS2BlockHeader bySystemBytes(kS1F13);
    // Replaces only the last four bytes, high byte first; the first six must stay as they were.
    bySystemBytes.setSystemBytes(0xCAFE0102u);
    EXPECT_EQ((std::vector<unsigned char>{0x80, 0x01, 0x81, 0x0D, 0x80, 0x00, 0xCA, 0xFE, 0x01, 0x02}),
              bytesOf(bySystemBytes));
}

TEST(ZS2BlockHeader, FieldSettersKeepTheFlagBitsBesideThem)
{
    ZS2BlockHeader header(kS1F13);
    header.setDeviceId(0x8123);   // only 15 bits are the device id
    header.setStream(0x85);       // only 7 bits are the stream
    header.setBlock(0xFFFF);      // only 15 bits are the block number
    EXPECT_TRUE(header.isReverse());
    EXPECT_EQ(0x0123, header.getDeviceId());
    EXPECT_TRUE(header.isWait());
    EXPECT_EQ(5, header.getStream());
    EXPECT_TRUE(header.isEndBit());
    EXPECT_EQ(0x7FFF, header.getBlock());

    // Clearing the flags must leave the numbers alone: 0x81 0x23 becomes 0x01 0x23, and 0xFF 0xFF
    // becomes 0x7F 0xFF.
    header.setReverse(false);
    header.setWait(false);
    header.setEndBit(false);
    EXPECT_EQ((std::vector<unsigned char>{0x01, 0x23, 0x05, 0x0D, 0x7F, 0xFF, 0x12, 0x34, 0x56, 0x78}),
              bytesOf(header));
}

TEST(ZS2BlockHeader, DumpLogsOneDebugRecordPerField)
{
    // The capture has to exist before dump() runs, or its records are missed.
    LogCapture log;
    ZS2BlockHeader(kS1F13).dump();
    std::vector<std::string> expected = {
        "\n*** secs message header ***\n", " reverse = 1,", " device-id = 1,", " wait = 1,",
        " stream = 1,", " function = 13\n", " end-bit = 1,", " block = 0,", " source = 4660,",
        " transaction = 22136\n",
    };
    std::vector<LoggedRecord> records = log.records();
    // Fatal on purpose: the loop indexes records by the expected count.
    ASSERT_EQ(expected.size(), records.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(static_cast<unsigned long>(LM_DEBUG), records[i].priority) << i;
        EXPECT_EQ(expected[i], records[i].text) << i;
    }
}

TEST(ZS2BlockHeader, DeviceIdIsDumpedInHexadecimal)
{
    LogCapture log;
    ZS2BlockHeader header;
    // Device 1 reads the same in decimal and hexadecimal; 0x7ABC does not, so this value settles
    // the base.
    header.setDeviceId(0x7ABC);
    header.dump();
    EXPECT_NE(std::string::npos, log.debugs().find(" device-id = 7abc,"));
    EXPECT_EQ("", log.errors());
}
