// The life of one device's transactions, in one place. A transaction is
// registered (a primary sent with the wait bit, a primary received, an HSMS
// control request), has its timer armed (T3, T4, T6), and ends in exactly
// one of these ways: its reply or response is claimed by a received header,
// its timer expires, its send fails, the application's reply to it goes
// out, a stream 9 message names it, or the link of its device is lost. Every
// step that looks a transaction up and acts on it takes the table lock once,
// here; the sender, the receivers, the drivers and the transaction timer
// call these steps instead of taking the lock themselves.
//
// Ownership: a step that hands a transaction to its caller returns a
// HeldTransaction, a reference that keeps the transaction alive after the
// table lock is released, whoever ends it meanwhile. What a step ends under
// the lock (the table's reference, a cancelled timer's handler) is released
// after the lock, so that nothing that takes a lock of its own runs inside
// it.
//
// Lock order. The runtime holds one lock at a time, except that with the
// table lock (ZS2TransactionManager::mutex()) held one of these two leaves
// may be taken, never the other way round and never both:
//   - a transaction's header lock (ZS2TransactionInfo), held to copy ten
//     bytes: a received header is compared with the stored one of its
//     transaction while the transaction cannot end under the caller;
//   - the timer service's deadline list lock (DeadlineList, inside
//     schedule and cancel), under which only ACE's timer queue lock is
//     taken, to move the list's one proactor timer, and no code of ours
//     runs: a timer is scheduled and cancelled under the table lock,
//     because its callback may run before schedule() returns and must then
//     find the transaction pointing at it, and because cancelling and
//     clearing the transaction's timer must be one step for the callback to
//     tell a cancelled timer from its own.
// Nothing else runs under the table lock: timers are made before it, and
// what a step ends is released after it. Two locks of the runtime are held
// around whole steps, never taken under the table lock: the sender's
// hand-over lock (while one request is handed to the driver) and the
// receiver's parse lock (while one received message is parsed).
//
// Threads: any; each step is safe against every other step of any thread.
#ifndef SECS_DETAIL_TRANSACTIONS_H
#define SECS_DETAIL_TRANSACTIONS_H

#include <ace/Guard_T.h>
#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Time_Value.h>

#include "ZS2BlockHeader.h"
#include "ZS2TransactionInfo.h"
#include "ZS2TransactionManager.h"

class ZS2Device;
class ZS2Message;
class ZS2MessageInfo;
class ZS2OStream;
class ZS2TimerHandler;
class ZS2TransactionTimer;

namespace secs_detail {

// One reference to a transaction (hold() taken, release() on destruction).
class HeldTransaction {
public:
    HeldTransaction() noexcept : m_t(nullptr) {}
    // Takes a new reference: the caller holds the table lock or a reference.
    static HeldTransaction hold(ZS2TransactionInfo* t);
    // Takes over a reference the caller already holds.
    static HeldTransaction adopt(ZS2TransactionInfo* t) noexcept { return HeldTransaction(t); }

    HeldTransaction(HeldTransaction&& other) noexcept : m_t(other.m_t) { other.m_t = nullptr; }
    HeldTransaction& operator=(HeldTransaction&& other) noexcept;
    HeldTransaction(const HeldTransaction&) = delete;
    HeldTransaction& operator=(const HeldTransaction&) = delete;
    ~HeldTransaction();

    ZS2TransactionInfo* get() const noexcept { return m_t; }
    ZS2TransactionInfo* operator->() const noexcept { return m_t; }
    explicit operator bool() const noexcept { return m_t != nullptr; }
    // Hands the reference on (a queued send request keeps it).
    ZS2TransactionInfo* release() noexcept;

private:
    explicit HeldTransaction(ZS2TransactionInfo* t) noexcept : m_t(t) {}
    ZS2TransactionInfo* m_t;
};

class Transactions {
public:
    explicit Transactions(ZS2Device* device);

    // Registration. The new transaction owns stream and record; an empty
    // handle when the key is taken already or memory runs out, and then the
    // caller still owns both. A primary sent and a control request get newly
    // issued system bytes; a received primary keeps the peer's.
    HeldTransaction registerSent(ZS2OStream* stream, ZS2MessageInfo* record);
    HeldTransaction registerReceived(ZS2OStream* stream, ZS2MessageInfo* record);
    HeldTransaction registerControl(ZS2OStream* stream, ZS2MessageInfo* record);

    enum Armed { ARMED, NOT_SCHEDULED, ENDED };
    // Schedules t's timer after delay, replacing a pending one. ENDED when t
    // has ended already; NOT_SCHEDULED (with "schedule failed") when the
    // timer service refused.
    Armed arm(ZS2TransactionInfo* t, const ACE_Time_Value& delay);
    // registerSent and arm in one step, for a primary that goes out at once
    // in the caller's thread: one hold of the table lock instead of two.
    HeldTransaction registerSentArmed(ZS2OStream* stream, ZS2MessageInfo* record, const ACE_Time_Value& delay);

    // The received primary whose reply stream is about to go out (by the
    // system bytes of its header); empty when there is none.
    HeldTransaction findReceived(const ZS2OStream* reply);

    // What a received message does to the transaction under its system
    // bytes, decided with the table lock held: take it (its timer stops, the
    // caller goes on with it), leave it as it is, end it, or finish it (it
    // ends, and its record goes to the caller, who gives it its result: a
    // reply in one frame takes the table lock once, not twice).
    enum Verdict { TAKE, LEAVE, END, FINISH };
    struct Claim {
        bool found = false;
        Verdict verdict = LEAVE;
        // Held for the caller whenever found, also to report a refusal.
        HeldTransaction transaction;
        // FINISH: the transaction's record, null when it had none.
        ZS2MessageInfo* record = nullptr;
    };
    // The transaction a received header belongs to: for a primary the
    // peer's open primary with the same system bytes (a later block of it),
    // for anything else a primary this device sent (or the reply to it being
    // assembled): a reply never ends a primary of the peer that happens to
    // carry the same system bytes. judge(ZS2TransactionInfo&) returns the
    // verdict; it runs under the table lock, may change the transaction's
    // type and takes no other lock but a transaction's header lock.
    template <class Judge>
    Claim claim(const ZS2BlockHeader& received, Judge judge);
    // The same for the transaction of one type under the system bytes of key.
    template <class Judge>
    Claim claim(const ZS2BlockHeader& key, TransactionType type, Judge judge);

    // Timer thread: ends t when timer is still its timer and t is open.
    struct Expiry {
        bool expired = false;
        int type = TT_ANY;
        ZS2BlockHeader header;          // t's stored header
        ZS2MessageInfo* record = nullptr;   // a primary sent: its record, result TIMEOUT
    };
    Expiry expire(ZS2TransactionInfo* t, ZS2TimerHandler* timer);

    // Ending. Each is a no-op on a transaction that has ended already.
    // end: false when t had ended already.
    bool end(ZS2TransactionInfo* t);
    // Ends the transaction of type under the system bytes of header: false
    // when there is none.
    bool end(const ZS2BlockHeader& header, TransactionType type);
    // Ends t and hands over its record with result and message (the
    // record's delete flag set); null when t had ended already.
    ZS2MessageInfo* finish(ZS2TransactionInfo* t, int result, ZS2Message* message);
    // Ends t and hands over its record as it is; null when t had ended.
    ZS2MessageInfo* takeRecord(ZS2TransactionInfo* t);
    // The link of the device is gone: every transaction of it ends, and each
    // primary sent that awaited its reply (queued or sent) gives its record
    // to the application with result LINK_LOST.
    void endAll();

private:
    typedef ACE_Guard<ACE_Recursive_Thread_Mutex> Lock;

    // This device's transaction of type under id, or, with orAssembly, a
    // reply being assembled under id when there is none of type.
    ZS2TransactionInfo* find(unsigned int id, TransactionType type, bool orAssembly) const;
    template <class Judge>
    Claim claim(const ZS2BlockHeader& key, TransactionType type, bool orAssembly, Judge& judge);

    HeldTransaction enter(TransactionType type, ZS2OStream* stream, ZS2MessageInfo* record);
    // With the table lock held: timer (made before the lock, without a
    // transaction) becomes t's and is scheduled, replacing t's pending one
    // (handed back in replaced); when it is scheduled, timer is set to null.
    static Armed schedule(ZS2TransactionInfo* t, ZS2TransactionTimer*& timer, const ACE_Time_Value& delay,
                          ZS2TimerHandler*& replaced);
    // After the lock: what schedule left to release, and its error text.
    static void armed(Armed result, ZS2TransactionTimer* timer, ZS2TimerHandler* replaced);
    template <class Judge>
    Claim claimLocked(unsigned int id, TransactionType type, bool orAssembly, Judge& judge,
                      ZS2TransactionManager::Unlisted& ended, ZS2TimerHandler*& stopped);
    static void releaseStopped(ZS2TimerHandler* timer);

    ZS2Device* m_device;
    ZS2TransactionManager* m_table;
};

template <class Judge>
Transactions::Claim Transactions::claim(const ZS2BlockHeader& received, Judge judge)
{
    const bool primary = received.isPrimary();
    return claim(received, primary ? TT_RECEIVED_PRIMARY : TT_SENT_PRIMARY, !primary, judge);
}

template <class Judge>
Transactions::Claim Transactions::claim(const ZS2BlockHeader& key, TransactionType type, Judge judge)
{
    return claim(key, type, false, judge);
}

template <class Judge>
Transactions::Claim Transactions::claim(const ZS2BlockHeader& key, TransactionType type, bool orAssembly,
                                        Judge& judge)
{
    ZS2TransactionManager::Unlisted ended;
    ZS2TimerHandler* stopped = nullptr;
    Claim claimed;
    {
        Lock lock(m_table->mutex());
        claimed = claimLocked(key.getSystemBytes(), type, orAssembly, judge, ended, stopped);
    }
    releaseStopped(stopped);
    ended.release();
    return claimed;
}

template <class Judge>
Transactions::Claim Transactions::claimLocked(unsigned int id, TransactionType type, bool orAssembly, Judge& judge,
                                             ZS2TransactionManager::Unlisted& ended, ZS2TimerHandler*& stopped)
{
    Claim claimed;
    ZS2TransactionInfo* t = find(id, type, orAssembly);
    if (!t)
        return claimed;
    claimed.found = true;
    claimed.transaction = HeldTransaction::hold(t);
    claimed.verdict = judge(*t);
    if (claimed.verdict == TAKE)
        stopped = t->stopTimer();
    else if (claimed.verdict == FINISH)
        claimed.record = t->removeEventHeader();
    if (claimed.verdict == END || claimed.verdict == FINISH)
        ended = m_table->unlist(t);
    return claimed;
}

}  // namespace secs_detail

#endif
