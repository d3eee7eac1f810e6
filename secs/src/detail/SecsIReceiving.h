// The receiving side of a SECS-I line (SEMI E4): what each byte from the
// line means, given what came before it and how long ago. Outside a block a
// byte is a control character (ENQ, EOT, ACK, NAK) for the driver to act on,
// or line noise; after the EOT that answers the peer's bid it begins the
// announced block, which is assembled, checked (length, checksum, repetition
// of the block accepted last), answered with ACK or NAK and handed on.
// Internal to the library: ZS2Serial runs it on its reading thread, and a
// fuzz target feeds it bytes and pauses directly.
//
// Time comes in as the caller's clock readings, so that the rules on pauses
// (the inter-character time-out inside a block, the gap that separates one
// burst of bytes from the next, T2 for the announced block) are decided the
// same way whether the bytes come from a port or from a test.
//
// Threads: every operation, and every call back into the Line, runs on the
// one thread that reads the line.
//
// Ownership: bytes() reads its bytes during the call only; the block handed
// to Line::deliver is lent for that call.
#ifndef SECS_DETAIL_SECSIRECEIVING_H
#define SECS_DETAIL_SECSIRECEIVING_H

#include <chrono>

namespace secs_detail {

namespace secsi {

// SEMI E4 control characters.
constexpr unsigned char EOT = 0x04;   // ready to receive
constexpr unsigned char ENQ = 0x05;   // request to send
constexpr unsigned char ACK = 0x06;   // block accepted
constexpr unsigned char NAK = 0x15;   // block refused

constexpr int HEADER = 10;       // a block holds at least the 10-byte header
constexpr int MAX_BLOCK = 254;   // and at most 244 data bytes behind it

inline bool isControl(unsigned char c)
{
    return c == ENQ || c == EOT || c == ACK || c == NAK;
}

// The length byte counts the header and the data of a block.
inline bool validLength(int length)
{
    return length >= HEADER && length <= MAX_BLOCK;
}

// The unsigned 16-bit sum of the bytes, carries dropped.
inline int checksum(const unsigned char* data, int length)
{
    unsigned int sum = 0;
    for (int i = 0; i < length; ++i)
        sum += data[i];
    return static_cast<int>(sum & 0xFFFF);
}

}  // namespace secsi

class SecsIReceiving {
public:
    typedef std::chrono::steady_clock Clock;

    // What the receiving side needs of the driver it belongs to.
    class Line {
    public:
        // A control character outside a block, to act on.
        virtual void onControl(unsigned char c) = 0;
        // The block whose length byte was length is answered with reply
        // (ACK or NAK).
        virtual void onAnswer(unsigned char reply, int length) = 0;
        // A checked block, header and data: 0 when the receiver took it.
        virtual int onBlock(unsigned char* block, int length) = 0;
        // The block our EOT announced has been answered (withBlock), or has
        // not begun within its wait: the receiving side is idle again.
        virtual void onReceivingEnded(bool withBlock) = 0;
        // True from our EOT until onReceivingEnded.
        virtual bool isReceiving() const = 0;
        // True while the sending side has no bid and no block out.
        virtual bool isSendingIdle() const = 0;

    protected:
        ~Line() = default;
    };

    explicit SecsIReceiving(Line& line) : m_line(line) {}
    SecsIReceiving(const SecsIReceiving&) = delete;
    SecsIReceiving& operator=(const SecsIReceiving&) = delete;

    // interCharacterMs: the longest pause between two bytes of a block
    // (SEMI E4 T1). burstMs: a pause this long ends one burst of bytes.
    void configure(int interCharacterMs, int burstMs);
    // Forgets the block accepted last and any block under assembly: a port
    // opened anew.
    void reset();
    // Our EOT goes out at now: the block it announces must begin within
    // waitMs (SEMI E4: the receiver's T2).
    void expectBlock(Clock::time_point now, long waitMs);
    // Bytes that arrived at now.
    void bytes(const unsigned char* data, int length, Clock::time_point now);
    // How long the reading thread may wait for the next byte before
    // silence() is due, in milliseconds; -1: as long as it likes.
    int waitMs(Clock::time_point now) const;
    // No byte came until now.
    void silence(Clock::time_point now);
    // True while a block is being assembled.
    bool collecting() const { return m_collecting; }

private:
    bool startsBlock(unsigned char c) const;
    bool inNoise(Clock::time_point now) const;
    int collect(const unsigned char* data, int length);
    bool blockComplete() const;
    void endBlock();
    int acceptBlock();

    Line& m_line;
    std::chrono::milliseconds m_interCharacter{500};
    std::chrono::milliseconds m_burst{15};

    unsigned char m_block[secsi::MAX_BLOCK + 3] = {};
    int m_blockBytes = 0;        // bytes of it received, beyond what is kept too
    bool m_collecting = false;
    bool m_overlong = false;     // more bytes came than its length byte announced
    Clock::time_point m_lastByte;        // of the block under assembly
    Clock::time_point m_blockDeadline;   // for the first byte of an announced block
    Clock::time_point m_noiseUntil;      // the burst of the last noise byte lasts until then
    unsigned char m_lastHeader[secsi::HEADER] = {};
};

}  // namespace secs_detail

#endif
