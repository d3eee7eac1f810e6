// The receiving half of one device. The link driver's reading thread hands
// every received HSMS message or SECS-I block to dispatch(), which drops what
// this device must not accept (the equipment answers with S9F1, S9F3 or S9F5)
// and queues the rest; the receiver thread takes the queue in order and calls
// parse(), which the HSMS and SECS-I receivers implement. Results for the
// application go on the event list, from which receive(), receiveWithLimit()
// and sense() deliver them in the application's thread.
//
// The receiver also schedules the device's timers on the process-wide timer
// service (T3, T4 and T6 for transactions, the receive limit) and handles the
// stream 9 messages of the peer.
//
// Ownership: the queued data are copies; records on the event list belong to
// the list until a receive moves them into the application's record and
// destroys them. The message in a delivered record is the application's.
//
// Threads: dispatch() runs in the driver's reading thread, svc() and parse()
// in the receiver thread, the timer callbacks in the thread that runs the
// proactor's event loop, the receive operations and stopReceive() in any
// application thread (one receive at a time per device). An HSMS receiver
// also parses in the reading thread: when nothing is queued for the
// receiver thread and it parses nothing, dispatch() parses the message
// itself instead of copying it into the queue and waking the receiver
// thread, so that the reply reaches a waiting receive with one wake-up.
// Messages keep their order: only while no message is queued or being
// parsed does the reading thread parse, and the parse lock keeps the
// receiver thread from parsing one queued meanwhile until it is done.
//
// Locks: each of the receiver's locks guards the members beside it and is
// held alone, with two exceptions. Under the parse lock a parse takes what
// parse() takes (the transaction table's lock, the event lock, a layer's
// locks, the sender's queue lock, the message dictionary's mutex for the
// look-up of a definition, not for the decoding); only the receiver thread
// waits for the parse lock, the reading thread only tries it. And the
// receive limit is scheduled and cancelled with the limit lock held (limit
// lock, then the timer service's deadline list lock, a leaf): the limit's
// callback may run before schedule() returns and must find itself the
// pending limit. The transaction table is reached only through
// secs_detail::Transactions, never under a lock of the receiver.
#ifndef ZS2RECEIVER_H
#define ZS2RECEIVER_H

#include <ace/Condition_Thread_Mutex.h>
#include <ace/Synch_Traits.h>
#include <ace/Task_T.h>
#include <ace/Thread_Mutex.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

#include "detail/AutoEvent.h"
#include "detail/QueueFlush.h"
#include "detail/TaskQueue.h"

class ZS2BlockHeader;
class ZS2Device;
class ZS2Message;
class ZS2MessageInfo;
class ZS2OStream;
class ZS2ReceiveTimer;
class ZS2TimerHandler;
class ZS2TransactionInfo;
class ZS2TransactionTimer;
class ZS2TransactionManager;

namespace secs_detail {
class Transactions;
}

class ZS2Receiver : public ACE_Task<ACE_MT_SYNCH> {
public:
    explicit ZS2Receiver(ZS2Device* device);
    // Waits until every timer handler made for this receiver is released
    // (a timer that expired is released by its own callback, so the
    // proactor's event loop must still run; after ten seconds without it the
    // wait ends with an error text). Records left on the event list are
    // destroyed with their messages.
    ~ZS2Receiver() override;

    // Starts the receiver thread: 0, or -1 with "%p\n" "spawn".
    int open(void* args = nullptr) override;
    // The close hook, run when the thread ends.
    int close(u_long flags = 0) override;
    int put(ACE_Message_Block* block, ACE_Time_Value* timeout = nullptr) override;
    int svc() override;
    // Ends the receiver thread and waits for it (an empty block ends the
    // loop). Any thread but the receiver thread; a thread that never ran
    // is no error.
    int stop();

    // Reading thread: one received message or block, the ten header bytes
    // and what follows. Filters and queues a copy; 0 (-1 when the data are
    // shorter than a header or cannot be copied).
    virtual int dispatch(char* data, int length);
    // Receiver thread: one queued message or block; 0 when a record was
    // queued for the application.
    virtual int parse(char* data, int length);

    // Waits for the next record and moves it into info: 0, also when
    // stopped (info then holds no message); -1 when another receive is in
    // progress.
    int receive(ZS2MessageInfo& info);
    // receive() that gives up after limit (when given). How it ended
    // (ZS2MessageInfo::ReceiveEnd): RECEIVED with a record; without one
    // RECEIVE_LIMIT_REACHED, RECEIVE_LINK_LOST or RECEIVE_STOPPED; -1 when
    // another receive is in progress.
    int receiveWithLimit(ZS2MessageInfo& info, ACE_Time_Value* limit);
    // Takes a queued record without waiting: 0 when one was delivered, -1
    // when none was queued or another receive is in progress.
    int sense(ZS2MessageInfo& info);
    // Makes a pending receive return without a record; 0.
    int stopReceive();
    // The same for a lost link: receiveWithLimit returns RECEIVE_LINK_LOST.
    int linkLost();
    // Waits until the receiver thread has parsed everything queued before
    // the call, at most limit: true when it has (or runs no thread). Any
    // thread but the receiver thread.
    bool flush(const ACE_Time_Value& limit);

    // Schedules a transaction timer for t (T3, T4, T6), replacing a pending
    // one: 0; -1 with "schedule failed", or when t has ended already.
    int addTimer(const ACE_Time_Value& delay, ZS2TransactionInfo* t);
    // Schedules handler once: its timer id, or -1 with "schedule failed".
    // The caller releases a handler whose timer it cancels.
    int addTimer(const ACE_Time_Value& delay, ZS2TimerHandler* handler);
    // Cancels a timer by id: 1 when it was pending, 0 when not, -1 for a
    // negative id. Its handler is not released.
    int cancelTimer(int id);
    int listTimer();

    ZS2Device* getDevice() const { return m_device; }

    // Every timer handler that refers to this device counts itself here
    // while it lives (made, released); the destructor waits for the count to
    // drop to zero.
    void timerMade();
    void timerReleased();
    // Transaction timers that ended, kept for the next ones: a kept one,
    // counted as made, or null; and a timer released (counted as such),
    // false when it is not kept and the caller destroys it.
    ZS2TransactionTimer* reuseTimer();
    bool keepTimer(ZS2TransactionTimer* timer);

protected:
    friend class ZS2ReceiveTimer;
    friend class ZS2Sender;
    friend class ZS2TransactionTimer;
    friend class secs_detail::Transactions;

    int putEventInfo(ZS2MessageInfo* record);
    int notifyEventInfo(ZS2MessageInfo* record);
    // Takes the first record (null when none): the number of records the
    // list held before.
    int getEventInfo(ZS2MessageInfo*& record);

    // A stream 9 message from the peer: ends the transaction it names.
    int parseStreamNine(char* data, int length);

    // Helpers of the two parses.
    // True when header r answers h: the same device id and stream, r's
    // function even and one more than h's, the same system bytes.
    static bool answers(const ZS2BlockHeader& r, const ZS2BlockHeader& h);
    ZS2TransactionManager* table() const;
    // A new stream holding a copy of the bytes; the caller owns it.
    static ZS2OStream* streamOf(const char* data, int length);
    // The received message in stream decoded against its definition, a
    // noise message, or null.
    static ZS2Message* make(ZS2OStream* stream);
    // The same for a received message in place: its header and body bytes.
    static ZS2Message* make(const char* data, int length);
    // Equipment only: S9F7 (illegal data) about header r.
    void sendIllegalData(const ZS2BlockHeader& r);
    // The header as it came over the link, for the stream 9 message that
    // complains about it. The queued data may differ (HSMS).
    virtual ZS2BlockHeader asReceived(const ZS2BlockHeader& header) const;
    // A complete primary from the peer decoded into message, with stream
    // (owned; may be null without the wait bit) holding at least its header:
    // registers its transaction when it has the wait bit and queues the
    // record; 0, or -1 when it cannot be registered.
    int deliverPrimary(ZS2OStream* stream, ZS2Message* message, bool wait);
    // Ends t with result and message and queues its record; false when t
    // had ended already (message then destroyed).
    bool deliverReply(ZS2TransactionInfo* t, int result, ZS2Message* message);
    // The same for the record a claim finished t with (null when t had
    // none): it gets its result and message here.
    bool deliverRecord(ZS2TransactionInfo* t, ZS2MessageInfo* record, int result, ZS2Message* message);

    ZS2Device* m_device;
    // Set once by a receiver whose parse() may run in the reading thread.
    bool m_parsesInReader;

private:
    // Queues the record of a primary's reply; with none (t had its outcome
    // already) logs the late reply and destroys message.
    bool deliver(ZS2TransactionInfo* t, ZS2MessageInfo* record, ZS2Message* message);
    // Reading thread: parses data at once when that keeps the order; true
    // when it did.
    bool parseHere(char* data, int length);
    void parseReported(char* data, int length);
    void waitForTimers();
    // Every stopReceive() counts; a receive is stopped by the ones that come
    // after the count it began with.
    unsigned stopCount();
    int receiveSince(ZS2MessageInfo& info, unsigned stops);
    void setReceiving(int on);
    void deliver(ZS2MessageInfo* record, ZS2MessageInfo& info);
    void putBack(ZS2MessageInfo* record);
    void sendError(int sf, const ZS2BlockHeader& header);
    // The receive limit of receiveWithLimit: scheduled (null when it could
    // not be), ended, expired (timer thread).
    ZS2ReceiveTimer* startLimit(const ACE_Time_Value& limit);
    void endLimit(ZS2ReceiveTimer* timer);
    void limitExpired(ZS2ReceiveTimer* timer);
    void stopFor(int reason);

    // The task's queue (msg_queue()), with ACE's default limits.
    secs_detail::TaskQueue m_queue;
    // Held while one message is parsed, by the receiver thread or by the
    // reading thread.
    std::mutex m_parsing;
    // Messages queued and not yet parsed by the receiver thread.
    std::atomic<int> m_waiting;
    // Signalled for every record listed and by stopReceive().
    secs_detail::AutoEvent m_event;
    std::deque<ZS2MessageInfo*> m_events;
    ACE_Thread_Mutex m_eventLock;
    int m_receiving;
    ACE_Thread_Mutex m_receivingLock;
    std::atomic<unsigned> m_stops;
    std::atomic<int> m_stopReason;   // ZS2MessageInfo::ReceiveEnd of the latest stop
    secs_detail::QueueFlush m_flushed;
    // The receive-limit timer of the receive in progress.
    ZS2ReceiveTimer* m_limitTimer;
    ACE_Thread_Mutex m_limitLock;
    // The timer handlers that refer to this receiver, alive.
    int m_timers;
    // Guarded by m_timersLock, as the count; at most KEPT_TIMERS.
    enum { KEPT_TIMERS = 32 };
    std::vector<ZS2TransactionTimer*> m_keptTimers;
    ACE_Thread_Mutex m_timersLock;
    ACE_Condition_Thread_Mutex m_timersGone;
};

#endif
