// SECS-I over a real pseudo-terminal against a scripted peer that writes and
// reads the line byte for byte: the blocks a device puts on the line (length,
// header with R-bit, E-bit and block numbers, checksum), the ENQ/EOT/ACK/NAK
// handshake with T2 and the retry limit, contention by role, the checks on
// received blocks, the bounded receiving state, the port settings, and the
// end of the link when the port goes away.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "RawSerialPeer.h"
#include "RuntimeHelpers.h"
#include "SecsI.h"
#include "ZS2MessageInfo.h"

namespace {

using secsi::ACK;
using secsi::ENQ;
using secsi::EOT;
using secsi::NAK;
typedef std::vector<unsigned char> Bytes;
typedef std::chrono::steady_clock Clock;

const int kWait = 2000;   // the longest a test waits for a byte that must come

Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes slice(const Bytes& b, size_t from, size_t count)
{
    return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + count));
}

unsigned sum(const Bytes& b, size_t from, size_t count)
{
    unsigned total = 0;
    for (size_t i = from; i < from + count; ++i)
        total += b[i];
    return total & 0xFFFF;
}

// The 16-bit checksum a block read from the line carries behind its L bytes.
unsigned carried(const Bytes& block)
{
    return static_cast<unsigned>(block[block.size() - 2] << 8 | block.back());
}

// The next message the device receives within ms; null when none came.
MessagePtr nextMessage(ZS2Device& device, int ms = kWait)
{
    ZS2MessageInfo info;
    receiveSoon(device, info, ms);
    return taken(info);
}

// A device on the peer's line, started; throws when it does not start.
std::unique_ptr<ZS2Device> started(SerialParameter settings)
{
    std::unique_ptr<ZS2Device> device(new ZS2Device);
    if (device->initialize(&settings) != 0)
        throw std::runtime_error("the device did not start");
    return device;
}

class SecsILine : public testing::Test {
protected:
    // The peer takes one block transfer from the device: EOT for its ENQ,
    // the block, then the given answer.
    Bytes takeBlock(unsigned char answer = ACK)
    {
        EXPECT_TRUE(peer.expect(ENQ, kWait));
        peer.writeByte(EOT);
        Bytes block = peer.readBlock(kWait);
        if (answer)
            peer.writeByte(answer);
        return block;
    }

    // The peer transfers one block (header and data) to the device and
    // returns the device's answer (-1: none).
    int giveBlock(const Bytes& headerAndData)
    {
        peer.writeByte(ENQ);
        EXPECT_TRUE(peer.expect(EOT, kWait));
        peer.write(secsiBlock(headerAndData));
        return peer.readByte(kWait);
    }

    LogCapture log;
    RawSerialPeer peer;
};

// A message of 254 bytes (header and 244 body bytes) is one block with the
// E-bit; one of 255 bytes is two blocks of 254 and 11 bytes, numbered 1 and
// 2, the E-bit on the second. The equipment sets the R-bit in every block,
// the host in none. The body is S7F3 L[2] <A "RECIPE-1"> <B n bytes>.
struct BlockCase {
    const char* name;
    bool isHost;
    int binaryBytes;   // the message is 24 + binaryBytes bytes long
    std::vector<Bytes> headers;   // bytes 0 to 5 of each block's header
    std::vector<int> lengths;     // each block's length byte
};

class SecsIBlocks : public SecsILine, public testing::WithParamInterface<BlockCase> {};

TEST_P(SecsIBlocks, MessagesAreSplitIntoNumberedChecksummedBlocks)
{
    const BlockCase& c = GetParam();
    std::unique_ptr<ZS2Device> device = started(serialParameter(c.isHost, peer.path()));
    ASSERT_GT(device->send(makeS7F3(c.binaryBytes).get()), 0);

    Bytes data;
    Bytes systemBytes;
    for (size_t i = 0; i < c.headers.size(); ++i) {
        const Bytes block = takeBlock();
        ASSERT_EQ(block.size(), static_cast<size_t>(c.lengths[i] + 3)) << "block " << i + 1;
        EXPECT_EQ(block[0], c.lengths[i]);
        EXPECT_EQ(slice(block, 1, 6), c.headers[i]) << "block " << i + 1;
        if (i == 0)
            systemBytes = slice(block, 7, 4);
        EXPECT_EQ(slice(block, 7, 4), systemBytes);
        EXPECT_EQ(carried(block), sum(block, 1, block[0]));
        data = concat(data, slice(block, 11, block[0] - 10u));
    }
    const Bytes bodyStart = {0x01, 0x02, 0x41, 0x08, 'R', 'E', 'C', 'I', 'P', 'E', '-', '1', 0x21};
    EXPECT_EQ(slice(data, 0, bodyStart.size()), bodyStart);
    EXPECT_EQ(data.size(), 14u + c.binaryBytes);
    EXPECT_EQ(data[13], c.binaryBytes);
    EXPECT_EQ(data.back(), static_cast<unsigned char>((c.binaryBytes - 1) * 7));
    EXPECT_TRUE(peer.quiet(100));
}

INSTANTIATE_TEST_SUITE_P(
    Roles, SecsIBlocks,
    testing::Values(
        BlockCase{"Equipment254", false, 230, {{0x80, 0x01, 0x87, 0x03, 0x80, 0x01}}, {254}},
        BlockCase{"Host254", true, 230, {{0x00, 0x01, 0x87, 0x03, 0x80, 0x01}}, {254}},
        BlockCase{"Equipment255",
                  false,
                  231,
                  {{0x80, 0x01, 0x87, 0x03, 0x00, 0x01}, {0x80, 0x01, 0x87, 0x03, 0x80, 0x02}},
                  {254, 11}},
        BlockCase{"Host255",
                  true,
                  231,
                  {{0x00, 0x01, 0x87, 0x03, 0x00, 0x01}, {0x00, 0x01, 0x87, 0x03, 0x80, 0x02}},
                  {254, 11}}),
    [](const testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

// A block number has 15 bits: a message of more than 32,767 blocks is
// refused whole, before any of it goes on the line.
TEST_F(SecsILine, AMessageOfMoreThan32767BlocksIsRefusedBeforeAnyByte)
{
    std::unique_ptr<ZS2Device> device = started(serialParameter(true, peer.path()));
    // 16 bytes of list and text around the binary item: 32,767 full blocks
    // and one byte more.
    const int number = device->send(makeS7F3(32767 * 244 + 1 - 16).get());
    ASSERT_GT(number, 0);
    ZS2MessageInfo info;
    receiveSoon(*device, info);
    EXPECT_EQ(static_cast<int>(info.getTransactionID() & 0xFFFF), number);
    EXPECT_NE(log.errors().find("SECS-I block count over."), std::string::npos) << log.errors();
    EXPECT_TRUE(peer.quiet(200));
}

TEST_F(SecsILine, ASilentLineGetsFourBidsAndTheSendFails)
{
    std::unique_ptr<ZS2Device> device = started(serialParameter(true, peer.path()));
    ZS2MessageInfo info;
    const int number = device->send(makeS1F1().get());
    ASSERT_GT(number, 0);
    for (int bid = 0; bid < 4; ++bid)
        EXPECT_TRUE(peer.expect(ENQ, kWait)) << "bid " << bid + 1;
    // The failed send ends the transaction with its record, without a reply.
    receiveSoon(*device, info);
    EXPECT_EQ(static_cast<int>(info.getTransactionID() & 0xFFFF), number);
    EXPECT_EQ(info.getMessage(), nullptr);
    EXPECT_TRUE(peer.quiet(500));
    const std::string errors = log.errors();
    size_t at = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        at = errors.find("<EOT> T2 timeout (" + std::to_string(attempt) + ")", at);
        EXPECT_NE(at, std::string::npos) << "attempt " << attempt << " in " << errors;
    }
    EXPECT_EQ(errors.find("<EOT> T2 timeout (4)"), std::string::npos);
}

TEST_F(SecsILine, ANakedBlockIsBidForAgainAfterT2)
{
    std::unique_ptr<ZS2Device> device = started(serialParameter(false, peer.path()));
    ASSERT_GT(device->send(makeS1F1().get()), 0);
    const Bytes first = takeBlock(NAK);
    ASSERT_FALSE(first.empty());
    const Bytes again = takeBlock(ACK);
    EXPECT_EQ(again, first);
    EXPECT_NE(log.errors().find("<ACK> T2 timeout (0)"), std::string::npos) << log.errors();
    EXPECT_TRUE(peer.quiet(500));
}

// Both sides bid at once. The host answers the equipment's ENQ with EOT,
// takes its block, and bids again without counting a failed attempt.
TEST_F(SecsILine, TheHostGivesWayToTheEquipmentsBid)
{
    std::unique_ptr<ZS2Device> host = started(serialParameter(true, peer.path()));
    ASSERT_GT(host->send(makeS1F1().get()), 0);
    ASSERT_TRUE(peer.expect(ENQ, kWait));
    peer.writeByte(ENQ);
    ASSERT_TRUE(peer.expect(EOT, kWait));
    // S1F1 from the equipment: R-bit, device 1, W, block 1 with the E-bit.
    peer.write(secsiBlock({0x80, 0x01, 0x81, 0x01, 0x80, 0x01, 0x00, 0x00, 0x00, 0x07}));
    EXPECT_TRUE(peer.expect(ACK, kWait));
    const Bytes block = takeBlock();
    ASSERT_EQ(block.size(), 13u);
    EXPECT_EQ(slice(block, 1, 6), (Bytes{0x00, 0x01, 0x81, 0x01, 0x80, 0x01}));

    MessagePtr received = nextMessage(*host);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->sf(), 0x0101u);
    EXPECT_NE(log.errors().find("not <EOT> received. abort ?"), std::string::npos);
    EXPECT_EQ(log.errors().find("<EOT> T2 timeout"), std::string::npos) << log.errors();
}

// The equipment keeps its bid: the host's ENQ gets no answer, and the
// equipment's block follows the host's EOT.
TEST_F(SecsILine, TheEquipmentKeepsItsBid)
{
    std::unique_ptr<ZS2Device> equipment = started(serialParameter(false, peer.path()));
    ASSERT_GT(equipment->send(makeS1F1().get()), 0);
    ASSERT_TRUE(peer.expect(ENQ, kWait));
    peer.writeByte(ENQ);
    EXPECT_TRUE(peer.quiet(100));
    peer.writeByte(EOT);
    const Bytes block = peer.readBlock(kWait);
    ASSERT_EQ(block.size(), 13u);
    EXPECT_EQ(slice(block, 1, 6), (Bytes{0x80, 0x01, 0x81, 0x01, 0x80, 0x01}));
    peer.writeByte(ACK);
    EXPECT_TRUE(peer.quiet(100));
}

// A received block is checked before it is answered. The header is S1F1
// from the host to device 1 (block 1, E-bit, system bytes 1).
const Bytes kS1F1 = {0x00, 0x01, 0x81, 0x01, 0x80, 0x01, 0x00, 0x00, 0x00, 0x01};

struct RefusedCase {
    const char* name;
    Bytes line;              // what follows the device's EOT
    const char* logged;      // the error text it causes
};

class SecsIRefused : public SecsILine, public testing::WithParamInterface<RefusedCase> {};

TEST_P(SecsIRefused, BadBlocksAreAnsweredWithNak)
{
    const RefusedCase& c = GetParam();
    std::unique_ptr<ZS2Device> device = started(serialParameter(false, peer.path()));
    peer.writeByte(ENQ);
    ASSERT_TRUE(peer.expect(EOT, kWait));
    peer.write(c.line);
    EXPECT_EQ(peer.readByte(kWait), NAK);
    EXPECT_NE(log.errors().find(c.logged), std::string::npos) << log.errors();
    EXPECT_FALSE(nextMessage(*device, 200));
    // The receiving side is idle again: a correct block is taken.
    EXPECT_EQ(giveBlock(kS1F1), ACK);
    EXPECT_TRUE(nextMessage(*device));
}

INSTANTIATE_TEST_SUITE_P(
    Checks, SecsIRefused,
    testing::Values(
        RefusedCase{"LengthNine",
                    {0x09, 0x00, 0x01, 0x81, 0x01, 0x80, 0x01, 0x00, 0x00, 0x00, 0x01, 0x05},
                    "received data size error 9:12"},
        RefusedCase{"Length255", concat({0xFF}, Bytes(257, 0x00)), "received data size error 255:258"},
        RefusedCase{"AByteTooFew",
                    {0x0A, 0x00, 0x01, 0x81, 0x01, 0x80, 0x01, 0x00, 0x00, 0x00, 0x01, 0x01},
                    "received data size error 10:12"},
        RefusedCase{"AByteTooMany",
                    {0x0A, 0x00, 0x01, 0x81, 0x01, 0x80, 0x01, 0x00, 0x00, 0x00, 0x01, 0x01, 0x05, 0x00},
                    "received data size error 10:14"},
        RefusedCase{"WrongChecksum",
                    {0x0A, 0x00, 0x01, 0x81, 0x01, 0x80, 0x01, 0x00, 0x00, 0x00, 0x01, 0x01, 0x06},
                    "check-sum error 0x106:0x105"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST(SecsIChecksum, IsTheSixteenBitSumHighByteFirst)
{
    // 0x0A + 0xFF * 18 + 0x3C = 0x1234: the block ends 0x12, 0x34.
    Bytes headerAndData(18, 0xFF);
    headerAndData.insert(headerAndData.begin(), 0x0A);
    headerAndData.push_back(0x3C);
    const Bytes block = secsiBlock(headerAndData);
    EXPECT_EQ(slice(block, block.size() - 2, 2), (Bytes{0x12, 0x34}));
}

// After its EOT the device takes the next byte as the length byte, whatever
// its value: the length 21 is also the NAK code. Every length a block can
// have is received and acknowledged. The blocks come from the equipment to a
// host (which answers nothing of its own), each with system bytes of its own.
TEST_F(SecsILine, ABlockOfLength21IsNotTakenForANakNorIsAnyOtherLength)
{
    std::unique_ptr<ZS2Device> host = started(serialParameter(true, peer.path()));
    std::vector<int> refused;
    for (int length = 10; length <= 254; ++length) {
        Bytes block = {0x80, 0x01, 0x06, 0x0B, 0x80, 0x01, 0x00, 0x00, 0x01, static_cast<unsigned char>(length)};
        block.resize(static_cast<size_t>(length), 0x5A);
        if (giveBlock(block) != ACK)
            refused.push_back(length);
    }
    EXPECT_TRUE(refused.empty()) << "first refused length " << refused.front() << ", " << refused.size()
                                 << " refused; " << log.errors();
}

// A block that has announced its length is complete when its bytes are in,
// however the line paces them: a USB adapter delivers in bursts at its
// latency timer, a terminal server later still. Only a pause longer than the
// inter-character time-out (SEMI E4 T1, 0.5 s by default) gives the block up
// as short. The timers are the defaults: T2 10 s, T1 0.5 s.
struct PauseCase {
    const char* name;
    int pauseMs;            // between the block's fifth and sixth byte
    unsigned char answer;
};

class SecsIPause : public SecsILine, public testing::WithParamInterface<PauseCase> {};

TEST_P(SecsIPause, APauseInsideABlockCostsANakOnlyPastTheInterCharacterTimeout)
{
    const PauseCase& c = GetParam();
    SerialParameter settings = serialParameter(false, peer.path());
    settings.t2 = SerialParameter().t2;
    std::unique_ptr<ZS2Device> device = started(settings);
    // S1F1 from the host, system bytes 7: no byte of it is a control code.
    const Bytes block = secsiBlock({0x00, 0x01, 0x81, 0x01, 0x80, 0x01, 0x00, 0x00, 0x00, 0x07});
    peer.writeByte(ENQ);
    ASSERT_TRUE(peer.expect(EOT, kWait));
    peer.write(slice(block, 0, 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(c.pauseMs));
    peer.write(slice(block, 5, block.size() - 5));
    EXPECT_EQ(peer.readByte(kWait), c.answer);
    EXPECT_EQ(static_cast<bool>(nextMessage(*device, c.answer == ACK ? kWait : 200)), c.answer == ACK);
    if (c.answer == NAK) {
        EXPECT_NE(log.errors().find("received data size error 10:5"), std::string::npos) << log.errors();
    }
    // The receiving side is idle again: the next block is taken.
    EXPECT_EQ(giveBlock(kS1F1), ACK);
}

INSTANTIATE_TEST_SUITE_P(Pauses, SecsIPause,
                         testing::Values(PauseCase{"Pause20ms", 20, ACK}, PauseCase{"Pause400ms", 400, ACK},
                                         PauseCase{"Pause1s", 1000, NAK}),
                         [](const testing::TestParamInfo<PauseCase>& info) { return std::string(info.param.name); });

// While the line is idle, a control code inside line noise is noise: ENQ
// between other bytes of one burst gets no EOT. An ENQ alone, or behind
// another control code (an ACK, then the peer's own bid, delivered together
// by a USB adapter), is a bid and gets its EOT.
struct IdleBytesCase {
    const char* name;
    Bytes line;
    bool bid;
};

class SecsIIdleBytes : public SecsILine, public testing::WithParamInterface<IdleBytesCase> {};

TEST_P(SecsIIdleBytes, AnEnqInsideLineNoiseIsNotABid)
{
    const IdleBytesCase& c = GetParam();
    std::unique_ptr<ZS2Device> device = started(serialParameter(false, peer.path()));
    peer.write(c.line);
    if (c.bid) {
        ASSERT_TRUE(peer.expect(EOT, kWait)) << "received " << peer.received().size() << " bytes";
        peer.write(secsiBlock(kS1F1));
        EXPECT_EQ(peer.readByte(kWait), ACK);
    } else {
        EXPECT_TRUE(peer.quiet(300));
        EXPECT_EQ(giveBlock(kS1F1), ACK);
    }
    EXPECT_TRUE(nextMessage(*device));
}

INSTANTIATE_TEST_SUITE_P(
    Idle, SecsIIdleBytes,
    testing::Values(IdleBytesCase{"EnqInsideNoise", {0x41, ENQ, 0x42}, false},
                    IdleBytesCase{"AckThenEnq", {ACK, ENQ}, true}, IdleBytesCase{"LoneEnq", {ENQ}, true}),
    [](const testing::TestParamInfo<IdleBytesCase>& info) { return std::string(info.param.name); });

// The peer's ACK was lost, so it sends the same block again: the repetition
// is acknowledged and not delivered a second time.
TEST_F(SecsILine, ARepeatedBlockIsAcknowledgedAndDeliveredOnce)
{
    std::unique_ptr<ZS2Device> device = started(serialParameter(false, peer.path()));
    EXPECT_EQ(giveBlock(kS1F1), ACK);
    EXPECT_EQ(giveBlock(kS1F1), ACK);
    EXPECT_TRUE(nextMessage(*device));
    EXPECT_FALSE(nextMessage(*device, 300));
    // A new block with another header is delivered again.
    Bytes next = kS1F1;
    next[9] = 0x02;
    EXPECT_EQ(giveBlock(next), ACK);
    EXPECT_TRUE(nextMessage(*device));
}

TEST_F(SecsILine, BytesWhileIdleAreDropped)
{
    std::unique_ptr<ZS2Device> device = started(serialParameter(false, peer.path()));
    // A block without a bid, and a stray byte.
    peer.write({0x0A, 0x00, 0x01, 0x81, 0x01, 0x80, 0x01, 0x00, 0x00, 0x00, 0x01, 0x01, 0x07, 0x33});
    EXPECT_TRUE(peer.quiet(200));
    EXPECT_EQ(giveBlock(kS1F1), ACK);
    EXPECT_TRUE(nextMessage(*device));
    EXPECT_FALSE(nextMessage(*device, 200));
}

// After its EOT the receiving side waits T2 for the block; meanwhile the
// equipment refuses a further bid and its own message waits. Then it is idle:
// its message goes out and the next bid is answered.
TEST_F(SecsILine, TheReceivingStateEndsAfterT2)
{
    std::unique_ptr<ZS2Device> device = started(serialParameter(false, peer.path()));
    peer.writeByte(ENQ);
    ASSERT_TRUE(peer.expect(EOT, kWait));
    ASSERT_GT(device->send(makeS1F1().get()), 0);
    peer.writeByte(ENQ);
    EXPECT_EQ(peer.readByte(kWait), NAK);
    EXPECT_EQ(takeBlock().size(), 13u);
    EXPECT_NE(log.errors().find("<block> T2 timeout"), std::string::npos) << log.errors();
    EXPECT_EQ(giveBlock(kS1F1), ACK);
}

// A multi-block primary is joined under T4; when its last block does not
// come, the equipment answers S9F9 (transaction timer timeout) once T4
// expires.
TEST_F(SecsILine, AThreeBlockMessageIsJoinedAndAMissingBlockEndsInS9F9)
{
    SerialParameter settings = serialParameter(false, peer.path());
    settings.t4 = 300;
    std::unique_ptr<ZS2Device> equipment = started(settings);
    // S7F3 from the host, L[2] <A "RECIPE-1"> <B 500 bytes>, in three blocks.
    Bytes body = {0x01, 0x02, 0x41, 0x08, 'R', 'E', 'C', 'I', 'P', 'E', '-', '1', 0x22, 0x01, 0xF4};
    body.resize(body.size() + 500, 0x5A);
    auto blockOf = [&](unsigned char system, int number, bool last, size_t from, size_t count) {
        Bytes h = {0x00, 0x01, 0x87, 0x03, static_cast<unsigned char>(last ? 0x80 : 0),
                   static_cast<unsigned char>(number), 0x00, 0x00, 0x00, system};
        return concat(h, slice(body, from, count));
    };
    EXPECT_EQ(giveBlock(blockOf(0x21, 1, false, 0, 244)), ACK);
    EXPECT_EQ(giveBlock(blockOf(0x21, 2, false, 244, 244)), ACK);
    EXPECT_EQ(giveBlock(blockOf(0x21, 3, true, 488, 27)), ACK);
    MessagePtr program = nextMessage(*equipment);
    ASSERT_TRUE(program);
    EXPECT_EQ(program->sf(), 0x0703u);

    // The same message again (system bytes 0x22) without its third block.
    EXPECT_EQ(giveBlock(blockOf(0x22, 1, false, 0, 244)), ACK);
    EXPECT_EQ(giveBlock(blockOf(0x22, 2, false, 244, 244)), ACK);
    const Bytes s9f9 = takeBlock();
    ASSERT_EQ(s9f9.size(), 25u);
    EXPECT_EQ(slice(s9f9, 1, 6), (Bytes{0x80, 0x01, 0x09, 0x09, 0x80, 0x01}));
    // Its body is the header of the message that did not complete.
    EXPECT_EQ(slice(s9f9, 11, 12), (Bytes{0x21, 0x0A, 0x00, 0x01, 0x87, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x22}));
}

// The port settings: the accepted values reach the port; values a line
// cannot have fail the open with "<port> control".
TEST_F(SecsILine, PortSettingsReachThePort)
{
    SerialParameter settings = serialParameter(false, peer.path());
    settings.baudRate = 38400;
    settings.dataBits = 7;
    settings.stopBits = 2;
    std::strcpy(settings.parity, "ODD");
    std::unique_ptr<ZS2Device> device = started(settings);
    const int fd = ::open(peer.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_NE(fd, -1);
    termios tio;
    ASSERT_EQ(::tcgetattr(fd, &tio), 0);
    ::close(fd);
    // A pseudo-terminal has no character framing and keeps 8 data bits, one
    // stop bit and no parity bit whatever it is told; a real port takes the
    // 7, 2 and odd parity too. The parity check of the input shows.
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B38400));
    EXPECT_TRUE(tio.c_iflag & INPCK);
    EXPECT_FALSE(tio.c_cflag & CRTSCTS);
    EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(tio.c_iflag & (IXON | ICRNL | ISTRIP));
    EXPECT_FALSE(tio.c_oflag & OPOST);
}

struct BadSetting {
    const char* name;
    int baudRate;
    int dataBits;
    int stopBits;
};

class SecsIBadSettings : public SecsILine, public testing::WithParamInterface<BadSetting> {};

TEST_P(SecsIBadSettings, FailTheOpen)
{
    SerialParameter settings = serialParameter(false, peer.path());
    settings.baudRate = GetParam().baudRate;
    settings.dataBits = GetParam().dataBits;
    settings.stopBits = GetParam().stopBits;
    ZS2Device device;
    EXPECT_EQ(device.initialize(&settings), -1);
    EXPECT_NE(log.errors().find(peer.path() + " control"), std::string::npos) << log.errors();
    EXPECT_NE(log.errors().find("device module is not opened SECS-I 1"), std::string::npos);
    EXPECT_EQ(device.getDriver(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Settings, SecsIBadSettings,
                         testing::Values(BadSetting{"Baud110", 110, 8, 1}, BadSetting{"NineDataBits", 9600, 9, 1},
                                         BadSetting{"FourDataBits", 9600, 4, 1},
                                         BadSetting{"ThreeStopBits", 9600, 8, 3},
                                         BadSetting{"Unset", 9600, 0, 0}),
                         [](const testing::TestParamInfo<BadSetting>& info) { return std::string(info.param.name); });

TEST_F(SecsILine, AMissingPortFailsTheOpen)
{
    ZS2Device device;
    SerialParameter settings = serialParameter(false, "/dev/nonexist");
    EXPECT_EQ(device.initialize(&settings), -1);
    EXPECT_NE(log.errors().find("/dev/nonexist is not connected"), std::string::npos) << log.errors();
}

TEST_F(SecsILine, EnableAndDisableOnlySwitchSending)
{
    ZS2Serial driver;
    EXPECT_TRUE(driver.canSend());
    EXPECT_EQ(driver.disable(), -1);
    EXPECT_NE(log.errors().find("comm-port is not opened"), std::string::npos);

    std::unique_ptr<ZS2Device> device = started(serialParameter(false, peer.path()));
    ZS2Serial* serial = serialOf(*device);
    EXPECT_EQ(serial->disable(), 0);
    EXPECT_FALSE(serial->canSend());
    // Reception goes on while disabled.
    EXPECT_EQ(giveBlock(kS1F1), ACK);
    EXPECT_EQ(serial->enable(), 0);
    EXPECT_TRUE(serial->canSend());
    EXPECT_EQ(serial->makeLinktestMessage(), nullptr);
    EXPECT_EQ(serial->open(), -1);
    EXPECT_NE(log.errors().find("comm-port is opened " + peer.path()), std::string::npos);
}

// A port that goes away ends the link: the reading thread reports it, calls
// disconnected() (the open transactions end) and ends; a message sent
// afterwards fails.
TEST_F(SecsILine, ALostPortEndsTheLinkWithAnError)
{
    std::unique_ptr<ZS2Device> device = started(serialParameter(false, peer.path()));
    // An S1F1 awaiting its reply keeps a transaction open.
    EXPECT_EQ(giveBlock(kS1F1), ACK);
    EXPECT_TRUE(nextMessage(*device));
    peer.hangUp();
    EXPECT_TRUE(eventually([&] { return openOfType(*device, TT_ANY) == 0; }));
    EXPECT_TRUE(eventually([&] { return !serialOf(*device)->isOpened(); }));
    EXPECT_NE(log.errors().find("comm-port is lost " + peer.path()), std::string::npos) << log.errors();
    const int number = device->send(makeS1F1().get());
    ASSERT_GT(number, 0);
    ZS2MessageInfo failed;
    receiveSoon(*device, failed);
    EXPECT_EQ(static_cast<int>(failed.getTransactionID() & 0xFFFF), number);
    EXPECT_EQ(failed.getMessage(), nullptr);
    EXPECT_EQ(serialOf(*device)->close(), 0);
}

// A writer stalled on the port (its output suspended, as flow control
// does) is inside its write when the driver closes. Closing ends its wait,
// and the port is closed only after it is out, by the reading thread that
// owns the port: never under the writer, whose next write could otherwise
// reach a descriptor the system has given to someone else. The writer's
// report of its incomplete write, made before it lets go of the port, is
// there when close() returns.
TEST_F(SecsILine, ThePortIsNotClosedUnderAStalledWriter)
{
    SerialParameter settings = serialParameter(false, peer.path());
    settings.t2 = 60000;
    std::unique_ptr<ZS2Device> device = started(settings);
    const int port = ::open(peer.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_NE(port, -1);
    ASSERT_EQ(::tcflow(port, TCOOFF), 0);
    ASSERT_GT(device->send(makeS1F1().get()), 0);
    EXPECT_TRUE(eventually([&] { return serialOf(*device)->lineState() == ZS2Serial::ENQ_SENT; }));
    // The bid does not reach the line: its writer waits for the port.
    EXPECT_TRUE(peer.quiet(100));
    EXPECT_EQ(serialOf(*device)->close(), 0);
    EXPECT_NE(log.errors().find("Probable Write Timeout: Total of 0 bytes sent"), std::string::npos) << log.errors();
    device.reset();
    ::tcflow(port, TCOON);
    ::close(port);
}

// The sender bids again and again (T2 of 1 ms, no retry limit to speak of)
// while the device closes, again and again: no bid may be written to a port
// that closing has released.
TEST_F(SecsILine, ThePortIsNotClosedUnderABiddingSender)
{
    SerialParameter settings = serialParameter(false, peer.path());
    settings.t2 = 1;
    settings.retryLimit = 1 << 30;
    for (int round = 0; round < 20; ++round) {
        std::unique_ptr<ZS2Device> device = started(settings);
        device->setCloseLimit(0);
        ASSERT_GT(device->send(makeS1F1().get()), 0);
        for (int bid = 0; bid < 5; ++bid)
            ASSERT_TRUE(peer.expect(ENQ, kWait)) << "round " << round << ", bid " << bid + 1;
        device.reset();
        while (peer.readByte(20) != -1) {
        }
    }
}

// Closing ends every wait at once: the reading thread's for a block it was
// promised, the sender's for the receiving side, and the sender's for an EOT,
// though T2 is a minute.
TEST_F(SecsILine, CloseEndsTheWaitsAtOnce)
{
    SerialParameter settings = serialParameter(false, peer.path());
    settings.t2 = 60000;
    const std::function<void(ZS2Device&)> waits[] = {
        [&](ZS2Device& device) {
            peer.writeByte(ENQ);
            ASSERT_TRUE(peer.expect(EOT, kWait));
            ASSERT_GT(device.send(makeS1F1().get()), 0);
        },
        [&](ZS2Device& device) {
            ASSERT_GT(device.send(makeS1F1().get()), 0);
            ASSERT_TRUE(peer.expect(ENQ, kWait));
        },
    };
    for (const std::function<void(ZS2Device&)>& wait : waits) {
        std::unique_ptr<ZS2Device> device = started(settings);
        wait(*device);
        const Clock::time_point start = Clock::now();
        device.reset();
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 5000);
        while (peer.readByte(100) != -1) {
        }
    }
}

}  // namespace
