// One open SECS transaction: a primary and its reply share the four system
// bytes of the message header (bytes 6 to 9), which are the transaction id.
//
// Ownership: a transaction owns its encoded message (the stream) and the
// result record that goes to the application when it ends. It is shared by
// reference count between the table that lists it and the threads that act
// on it after the table lock is released (the thread that hands it to the
// driver, the thread that decodes the reply, a pending timer):
// hold() before the lock is released, release() when done. The last release
// destroys it. A transaction is open while it is listed in a table
// (getTransactionManager() is not null); that is read and changed only under
// the table lock, and whoever unlists it has ended it.
//
// Thread safety: the stored header is read and written under the
// transaction's own lock (the driver refreshes it while it sends, as a
// decoding thread compares a reply with it); every other field is changed
// only under the table lock or by the one thread that has ended the
// transaction.
#ifndef ZS2TRANSACTIONINFO_H
#define ZS2TRANSACTIONINFO_H

#include <ace/Thread_Mutex.h>
#include <ace/Time_Value.h>

#include <atomic>

#include "ZS2BlockHeader.h"

class ZS2Device;
class ZS2MessageInfo;
class ZS2OStream;
class ZS2TimerHandler;
class ZS2TransactionManager;

namespace secs_detail {
class Transactions;
}

enum TransactionType {
    TT_ANY = 0,              // in a lookup or count: every type
    TT_SENT_PRIMARY = 1,     // a primary sent with the wait bit; T3 runs for its reply
    TT_RECEIVED_PRIMARY = 2, // a primary from the peer: its reply is due, or its blocks arrive
    TT_REPLY_ASSEMBLY = 3,   // a sent primary whose reply arrives in SECS-I blocks; T4 runs
    TT_CONTROL = 4           // an HSMS control request awaiting its response; T6 runs
};

class ZS2TransactionInfo {
public:
    ZS2TransactionInfo();
    // Takes over stream and record (either may be null); writes id into the
    // record's transaction id and the stream's first ten bytes into the
    // stored header.
    ZS2TransactionInfo(int id, ZS2OStream* stream, ZS2MessageInfo* record);
    // Destroys the stream and the record. A transaction that has been shared
    // is destroyed by its last release() instead.
    ~ZS2TransactionInfo();

    ZS2TransactionInfo(const ZS2TransactionInfo&) = delete;
    ZS2TransactionInfo& operator=(const ZS2TransactionInfo&) = delete;

    // Reference count: a new transaction has one reference, its creator's.
    void hold();
    void release();

    unsigned int self() const { return m_transid; }
    // A listed transaction is filed again under its new id, under the
    // table lock.
    void self(unsigned int id);
    int type() const { return m_type; }
    void type(TransactionType type) { m_type = type; }
    int timer_id() const { return m_timer_id; }
    void timer_id(int id) { m_timer_id = id; }
    ZS2TransactionManager* getTransactionManager() const { return m_table; }
    ZS2MessageInfo* eventHeader() const { return m_record; }
    ZS2OStream* buffer() const { return m_stream; }
    // The device whose link the transaction belongs to (null: none named).
    ZS2Device* owner() const { return m_owner; }

    // The stream or the record, which the transaction forgets; the caller
    // owns it.
    ZS2OStream* removeBuffer();
    ZS2MessageInfo* removeEventHeader();
    // Stores stream (under the transaction's lock) and returns the previous
    // one, which the caller owns.
    ZS2OStream* exchangeBuffer(ZS2OStream* stream);
    // Copies the stream's first ten bytes into the stored header again; the
    // drivers call it after writing the link's header bytes.
    void restoreHeader();
    // A copy of the stored header, taken under the transaction's lock.
    ZS2BlockHeader header() const;

    // The SECS-I block counter in bytes 4 and 5 of the stored header: the
    // 15-bit block number under the end bit.
    int blockCount() const;
    void blockCount(int n);
    // Adds 1; -1 when the number passes 32767 (it wraps within 15 bits).
    int incBlockCount();

    // The HSMS control time-out: ms as seconds and microseconds, without
    // normalizing; or a copy of t, normalized.
    void timeout(int ms);
    void timeout(ACE_Time_Value& t);
    const ACE_Time_Value& timeout() const { return m_timeout; }

    ZS2TransactionInfo* get_next() const { return m_next; }
    void set_next(ZS2TransactionInfo* next) { m_next = next; }

    // 1 when other has the same id and its stored header is the reply to
    // this one's: same device id and stream, other's function even and one
    // more than this one's, same system bytes.
    int operator==(const ZS2TransactionInfo& other) const;
    int operator!=(const ZS2TransactionInfo& other) const { return !(*this == other); }

    void dump() const;

private:
    friend class ZS2TransactionManager;
    friend class secs_detail::Transactions;

    void storeHeader();
    // With the table lock held: cancels the pending timer, if any. The
    // handler of a timer that was still pending is returned, for the caller
    // to release once the lock is no longer held; a timer that has expired
    // already is on its way to its callback, which finds itself no longer
    // this transaction's timer and releases itself.
    ZS2TimerHandler* stopTimer();

    ZS2TransactionInfo* m_next;
    ZS2TransactionInfo* m_prev;
    // The links of the table's chain of transactions whose ids share a
    // bucket (null while in no table).
    ZS2TransactionInfo* m_bucketNext;
    ZS2TransactionInfo* m_bucketPrev;
    unsigned int m_transid;
    int m_type;
    int m_timer_id;
    ZS2TransactionManager* m_table;
    mutable ACE_Thread_Mutex m_lock;
    ZS2OStream* m_stream;
    ZS2MessageInfo* m_record;
    ZS2BlockHeader m_header;
    ACE_Time_Value m_timeout;
    ZS2Device* m_owner;
    ZS2TimerHandler* m_timer;   // the pending timer's handler; changed under the table lock
    std::atomic<int> m_refs;
};

#endif
