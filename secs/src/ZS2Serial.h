// The SECS-I driver (SEMI E4): one RS-232 port per device. A message goes
// out as blocks of at most 254 bytes (the 10-byte header and up to 244 data
// bytes) behind a length byte and followed by a 16-bit checksum; each block
// is transferred with the handshake
//
//   sender  ENQ ->            (request to send)
//                <- EOT       (ready to receive)
//           block ->
//                <- ACK / NAK (block accepted / refused)
//
// under the protocol timer T2 and a retry limit. When both sides bid at
// once the host gives way: it answers the equipment's ENQ, takes its block,
// and bids again; the equipment ignores the host's ENQ.
//
// Receiving (secs_detail::SecsIReceiving), a block is checked (length,
// checksum, repetition of the block accepted last) before it is answered,
// and an accepted block goes to the device's SECS-I receiver, which joins
// the blocks of a message under T4. A block that announced its length is
// complete when its bytes are in, and short only after a pause longer than
// the inter-character time-out (SEMI E4 T1, SerialParameter
// interCharacterTimeout); the read interval t1 only separates one burst of
// bytes from the next, inside which a control code among noise is ignored.
//
// Threads: the reading thread (reads the port, answers ENQ, checks blocks,
// writes EOT, ACK and NAK, ends every wait of the sender it concerns); the
// sender thread (send: the bids, the block writes, the waits for EOT and
// ACK); application threads (open, close, enable, disable). Every write
// goes through one write lock, so a control character never splits a block.
// The sending and the receiving side keep a state each, each under its own
// lock; the reading thread never waits for the sender thread. Each of the
// driver's locks (write, line, receiving side) is held alone. close()
// returns after the reading thread has ended (unless the reading thread
// itself calls it) and ends every wait of the sender thread.
//
// The port's descriptor belongs to the reading thread from open() on: other
// threads write to it only under the write lock, and only the reading
// thread closes it, under the write lock, as it ends. close() and a lost
// port wake every waiting thread and never close the descriptor themselves,
// so that no write reaches a descriptor the system may have given to
// someone else.
//
// Ownership: the receive and transmit areas are fixed buffers inside the
// driver; a block never exceeds 257 bytes on the line.
#ifndef ZS2SERIAL_H
#define ZS2SERIAL_H

#include <ace/DEV_Connector.h>
#include <ace/Time_Value.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "ZS2Driver.h"
#include "ZS2TTY_IO.h"
#include "detail/DriverThread.h"
#include "detail/SecsIReceiving.h"

class ZS2Serial : public ZS2Driver, private secs_detail::SecsIReceiving::Line {
public:
    // The sending side's states.
    enum LineState {
        IDLE = 0,
        ENQ_SENT = 1,       // a bid is out, EOT awaited
        EOT_RECEIVED = 2,   // the peer is ready for the block
        SENDING = 3,        // the block is being written
        BLOCK_SENT = 4,     // the block is out, ACK awaited
        ACK_RECEIVED = 5,   // the peer accepted the block
        YIELDED = 7         // host: the equipment's bid came first; receive, then bid again
    };
    // The receiving side's states: IDLE, or RECEIVING from the EOT that
    // answers a bid until the block that follows has been handled.
    enum { RECEIVING = 8 };
    enum { AREA = 512, MAX_BLOCK = 254, MAX_DATA = 244, MAX_BLOCKS = 0x7FFF };

    ZS2Serial();
    // Closes the driver (ending the reading thread).
    ~ZS2Serial() override;

    void dump() const override;
    int initialize(DeviceParameter* parameter, ZS2Device* device) override;
    int open() override;
    int recv(char* buffer, int size) override;
    int send(ZS2TransactionInfo* transaction) override;
    int close() override;
    int recv_thread(void* argument) override;
    bool canSend() const override;
    ZS2OStream* makeLinktestMessage() override;
    int enable() override;
    int disable() override;
    int disconnect_endpoint() override;

    int lineState() const;
    int recvState() const;

private:
    enum Wake { SIGNALLED, TIMED_OUT, CLOSED };
    typedef std::chrono::steady_clock Clock;

    // One block transfer of length header and data bytes: 0, or -1 when it
    // failed within the retry limit.
    int send(char* data, int length);
    // One write to the port under the write lock: 0, -1 when the port is
    // closed.
    int send_sub(char* data, int length);
    int sendControl(char c);
    int recv_control(unsigned char* c);
    // What one read brought, reading thread.
    int protocol(unsigned char* data, int length);
    int checksum(unsigned char* data, int length) const;
    void T2(long milliseconds);
    long T2() const;

    static void readingThread(void* driver);
    void readLoop();
    void lost();
    void wakeAll();
    // Reading thread as it ends, and the opening thread before the reading
    // thread starts: releases the descriptor under the write lock.
    void closePort();

    bool bid();
    bool transfer();
    void answerBid();
    void startReceiving();
    void advanceLine(int from, int orFrom, int to);

    void setLine(int state);
    Wake waitLine(Clock::time_point deadline);
    void signalLine();
    void setRecv(int state);
    bool waitRecvIdle();
    void endReceiving(bool withBlock);

    // What the receiving side asks of the driver, reading thread.
    void onControl(unsigned char c) override;
    void onAnswer(unsigned char reply, int length) override;
    int onBlock(unsigned char* block, int length) override;
    void onReceivingEnded(bool withBlock) override;
    bool isReceiving() const override;
    bool isSendingIdle() const override;

    char m_commName[16];
    ACE_TTY_IO::Serial_Params m_params;
    char m_parity[8];                // the parity text m_params points to
    ZS2TTY_IO m_tty;
    ACE_DEV_Connector m_connector;
    // The wake-ups of the reading thread's wait and of a write waiting for
    // the port: eventfd descriptors, readable from close() until open().
    int m_readEvent;
    int m_writeEvent;
    ACE_Time_Value m_t2;
    int m_retryLimit;
    int m_retryCount;
    std::mutex m_writeLock;

    mutable std::mutex m_lineLock;
    std::condition_variable m_lineEvent;
    int m_lineState;
    bool m_lineSignal;       // the line event, reset by every new state of the sender
    bool m_yieldBlock;       // a yielded host's wait ended with a block received

    mutable std::mutex m_recvLock;
    std::condition_variable m_recvIdle;
    int m_recvState;

    char m_recvArea[AREA];
    char m_sendArea[AREA];

    // The reading thread's receiving side: the block under assembly and the
    // header of the block accepted last.
    secs_detail::SecsIReceiving m_receiving;

    secs_detail::DriverThread m_thread;
};

#endif
