// The sending half of one device. send() encodes a message in the calling
// thread, registers the transaction of a primary that expects a reply and
// queues a send request; the sender thread takes the requests in order,
// starts the reply timer T3 (or the control timer T6 for an HSMS control
// request) just before it hands the transaction to the driver, and cleans up
// when the driver fails. Replies go out under the transaction of the primary
// they answer, with the peer's system bytes. When the link has been idle for
// the linktest interval, the thread sends a linktest of its own.
//
// When nothing is queued and the driver can write in its caller's thread
// (HSMS), an application thread's send() of a message up to
// CALLER_FRAME_LIMIT bytes hands its request to the driver itself, with the
// sender thread's own steps (T3 armed just before the frame goes out, the
// same clean-up when the driver fails), instead of waking the sender thread.
// Requests keep their order: a caller hands its request over only while no
// request is queued or being handed over by the sender thread, and while it
// does, the hand-over lock keeps the sender thread from writing one queued
// meanwhile. A caller that finds the lock taken queues. The runtime's own
// threads (the reading, sender and receiver threads, marked by
// secs_detail::RuntimeThread), the stream 9 messages (which the timer thread
// sends too) and the driver's control messages always queue: they must not
// block on the socket.
//
// Ownership: a message given to send() stays the caller's (it is encoded at
// once). A queued request owns its stream and record until they are handed
// on; a request for a registered transaction holds a reference to it.
//
// Threads: send() in any thread (the application's, and the runtime's own
// for the stream 9 messages it generates); svc() in the sender thread. The
// intervals are set before traffic starts.
//
// Locks: the hand-over lock is held while one request is handed to the
// driver; under it the hand-over takes, one at a time, the transaction
// table's lock, the driver's write lock (and, for a Separate.req that is
// out, its status lock), the receiver's event lock and what a layer over the
// device takes to deliver a failed send. Only the sender thread waits for
// the hand-over lock; a caller of send() only tries it, so that holding any
// lock of its own it never waits for the sender thread.
#ifndef ZS2SENDER_H
#define ZS2SENDER_H

#include <ace/Synch_Traits.h>
#include <ace/Task_T.h>
#include <ace/Time_Value.h>

#include <atomic>
#include <mutex>
#include <type_traits>

#include "detail/QueueFlush.h"
#include "detail/TaskQueue.h"

class ZS2BlockHeader;
class ZS2Device;
class ZS2Driver;
class ZS2Message;
class ZS2MessageInfo;
class ZS2OStream;
class ZS2Receiver;
class ZS2TransactionInfo;
class ZS2TransactionManager;

class ZS2Sender : public ACE_Task<ACE_MT_SYNCH> {
public:
    // The longest encoded message (header and body) that a caller of send()
    // may write itself; longer ones always go through the sender thread.
    enum { CALLER_FRAME_LIMIT = 64 * 1024 };

    explicit ZS2Sender(ZS2Device* device);
    // Requests still queued are discarded.
    ~ZS2Sender() override;

    // Intervals in milliseconds.
    void T3(long ms);
    void T6(long ms);
    void setLinktestTime(long ms);
    long T3() const;
    long T6() const;
    long getLinktestTime() const;

    // Starts the sender thread: 0, or -1 with "%p\n" "spawn".
    int open(void* args = nullptr) override;
    // The close hook, run when the thread ends.
    int close(u_long flags = 0) override;
    int put(ACE_Message_Block* block, ACE_Time_Value* timeout = nullptr) override;
    int svc() override;
    // Ends the sender thread and waits for it (an empty request ends the
    // loop). Any thread but the sender thread.
    int stop();
    // Waits until the sender thread has handed every request queued before
    // the call to the driver, at most limit: true when it has (or when no
    // sender thread runs). Any thread but the sender thread.
    bool drain(const ACE_Time_Value& limit);

    // Encodes and queues message: the 16-bit transaction number of a
    // primary with the wait bit or of a reply; -1 for a primary without the
    // wait bit (it is sent all the same) and on every failure.
    virtual int send(ZS2Message* message, void* userData);
    // send() with a reply timer of the primary's own: T3 of t3Ms
    // milliseconds for this message alone (0: the sender's T3).
    int sendWithT3(ZS2Message* message, void* userData, long t3Ms);

protected:
    friend class ZS2Driver;

    // The same for a message already encoded; takes ownership of stream.
    // The message is data, whatever its header holds.
    int send(ZS2OStream* stream, void* userData);
    int send(ZS2OStream* stream, void* userData, long t3Ms);
    // Queues an HSMS control message that a driver built (owned from here
    // on): a request awaiting its response is registered by the sender
    // thread under T6. 0, or -1 when it could not be queued.
    int sendControl(ZS2OStream* stream);

private:
    // One queue element: what the sender thread hands to the driver.
    struct Request {
        ZS2OStream* stream;
        ZS2MessageInfo* record;
        ZS2TransactionInfo* transaction;
        bool control;   // an HSMS control message built by the driver
        long t3Ms;      // the primary's own T3; 0 for the sender's
    };
    // A request travels through the queue as the bytes of a message block.
    static_assert(std::is_trivially_copyable<Request>::value, "a request is copied byte for byte");

    static bool awaitsResponse(ZS2OStream* stream);
    // A stream to encode the next message into.
    ZS2OStream* newStream();
    // The caller's thread hands request to the driver itself when it may
    // and nothing is queued before it: true when it did.
    bool handOverHere(const Request& request);
    // True, with the hand-over lock taken in handing, when this thread may
    // write request now.
    bool takeHandOver(const Request& request, std::unique_lock<std::mutex>& handing);
    bool mayHandOverHere(const Request& request) const;
    int queue(const Request& request, int result);
    int enqueue(ACE_Message_Block* block, const Request& request);
    void discard(const Request& request);
    void transmit(const Request& request);
    void sendLinktest();
    void sendControlRequest(ZS2OStream* stream, ZS2MessageInfo* record);
    void sendPrimary(ZS2TransactionInfo* t, long t3Ms);
    int sendPrimaryHere(ZS2OStream* stream, ZS2MessageInfo* record, long t3Ms);
    void writePrimary(ZS2TransactionInfo* t);
    // The T3 of a primary: t3Ms when above 0, the device's otherwise.
    ACE_Time_Value t3Of(long t3Ms) const;
    void sendReply(ZS2TransactionInfo* t, ZS2OStream* stream);
    void sendUnregistered(ZS2OStream* stream, ZS2MessageInfo* record, int type);
    static void reportNotSent(const ZS2BlockHeader& header);

    // The task's queue (msg_queue()), with ACE's default limits.
    secs_detail::TaskQueue m_queue;
    secs_detail::QueueFlush m_drained;
    ACE_Time_Value m_t3;
    ACE_Time_Value m_t6;
    ACE_Time_Value m_linktest;
    ZS2Device* m_device;
    // Set by open() before the sender thread starts and read from then on
    // (m_opened tells the callers of send() that they are set).
    ZS2Receiver* m_receiver;
    ZS2Driver* m_driver;
    std::atomic<bool> m_opened;
    // Held while a request is handed to the driver, by the sender thread or
    // by a caller of send().
    std::mutex m_handOver;
    // Requests queued and not yet handed over by the sender thread.
    std::atomic<int> m_waiting;
    // The length of the message encoded last, any thread's.
    std::atomic<int> m_lastLength;
};

#endif
