// The process-wide table of open SECS transactions (ZS2TransactionInfo):
// primaries sent that await their reply, primaries received whose reply is
// still to be sent, replies arriving in SECS-I blocks and HSMS control
// requests. It also issues the system bytes of outgoing transactions: the
// source id in the upper 16 bits, a transaction number that runs 1 to 65535
// (never 0) in the lower 16 bits.
//
// Ownership: the table holds one reference to every transaction it lists;
// remove(), info(), removeAll() and close() unlist a transaction and cancel
// its pending timer under the lock, and drop that reference and release the
// cancelled timer's handler after the lock. Every transaction
// belongs to a device (its owner); lookups and removeAll may be narrowed to
// one device, so that devices of one process that share the table never see
// each other's transactions.
//
// Lookups by id go through an index beside the list: the transactions are
// also chained by a hash of their id into buckets, each chain in insertion
// order too, so that the oldest with an id is found among the few in its
// bucket and not among every transaction of the process, however many
// devices share the table.
//
// Thread safety: every public operation except find() takes the table's
// recursive mutex; find() and the protected helpers expect it to be held.
// The steps of a transaction's life that look it up and act on it in one go
// are those of secs_detail::Transactions (detail/Transactions.h), which also
// states the order in which the table lock may be held with others.
#ifndef ZS2TRANSACTIONMANAGER_H
#define ZS2TRANSACTIONMANAGER_H

#include <ace/Recursive_Thread_Mutex.h>

#include "ZS2TransactionInfo.h"

class ZS2BlockHeader;
class ZS2Device;
class ZS2Message;
class ZS2MessageInfo;
class ZS2OStream;
class ZS2TimerHandler;

namespace secs_detail {
class Transactions;
}

class ZS2TransactionManager {
public:
    // The process-wide table, created with source id 1 on first use; null
    // (errno ENOMEM) when it cannot be made.
    static ZS2TransactionManager* instance();
    // Makes table the instance (the caller keeps ownership); returns the
    // previous one.
    static ZS2TransactionManager* instance(ZS2TransactionManager* table);
    // Destroys the instance when instance() created it.
    static void close_singleton();

    explicit ZS2TransactionManager(unsigned int sourceId = 1);
    virtual ~ZS2TransactionManager();

    int open(unsigned int);
    // Removes every transaction; 0.
    int close();

    void sourceId(int id);
    // A newly issued id.
    unsigned int getTransactionId();

    // Registers the transaction of the encoded message in stream. A
    // received primary keeps the peer's system bytes; every other type gets
    // a newly issued id. The new transaction owns stream and record and is
    // listed under owner. Null when a transaction of that type (and owner)
    // has that key already, or when memory runs out: the caller then still
    // owns stream and record.
    ZS2TransactionInfo* insert(TransactionType type, ZS2OStream* stream, ZS2MessageInfo* record,
                               ZS2Device* owner = nullptr);

    // The oldest transaction with id and type (TT_ANY: any type) of owner
    // (null: any owner); null when there is none. The table lock must be
    // held, and kept as long as the result is used without hold().
    ZS2TransactionInfo* find(unsigned int id, TransactionType type, const ZS2Device* owner = nullptr);
    // find() by the system bytes of header, or of the stream's first ten
    // bytes (key 0 when it holds fewer). Locked; the pointer value -1 when
    // the lock cannot be taken.
    ZS2TransactionInfo* buffer(ZS2BlockHeader* header, TransactionType type, const ZS2Device* owner = nullptr);
    ZS2TransactionInfo* buffer(ZS2OStream* stream, TransactionType type, const ZS2Device* owner = nullptr);

    int numTransactionsInType(TransactionType type);
    // Writes the ids of the transactions of type into ids, oldest first, at
    // most size of them; 0. The count comes from numTransactionsInType.
    int transactionList(TransactionType type, unsigned int* const ids, unsigned int size);

    // Ends t and hands its record to the caller with result and message
    // (the record's delete flag set): null when t had ended already, and
    // then the message stays the caller's.
    ZS2MessageInfo* info(ZS2TransactionInfo* t, int result, ZS2Message* message);
    // Ends t: unlisted, its timer cancelled, the table's reference dropped.
    // 0; -1 when t had ended already.
    int remove(ZS2TransactionInfo* t);
    void removeAll();
    // The transactions of one device only (a lost link of that device).
    void removeAll(const ZS2Device* owner);

    void dump();

    // The devices that use the table: a device attaches when it is made
    // and detaches when it is destroyed; detach() returns how many are left.
    void attach();
    int detach();

    static ZS2TransactionManager* _trans_mgr;
    static int _delete_trans_mgr;

    // A transaction taken off the list with the lock held, and the handler
    // of its timer when that was still pending: both are released once the
    // lock is no longer held (a handler takes its receiver's lock as it goes).
    struct Unlisted {
        ZS2TransactionInfo* transaction = nullptr;
        ZS2TimerHandler* timer = nullptr;
        void release();
    };

protected:
    unsigned int transaction_id();
    int insert(unsigned int id, TransactionType type, ZS2TransactionInfo* info);
    int append(unsigned int id, TransactionType type, ZS2TransactionInfo* info);
    int checkState(TransactionType type, unsigned int id);
    int getType(unsigned int id, TransactionType& type);
    int setType(unsigned int id, TransactionType type);

private:
    friend class secs_detail::Transactions;
    friend class ZS2TransactionInfo;

    // A power of two; 64 KiB of chain heads.
    static const unsigned int kBuckets = 4096;
    struct Bucket {
        ZS2TransactionInfo* first = nullptr;
        ZS2TransactionInfo* last = nullptr;
    };
    Bucket& bucketOf(unsigned int id);
    // Locked: gives t the new id, in its bucket at its place in list order.
    void refile(ZS2TransactionInfo* t, unsigned int id);
    void fileAfter(ZS2TransactionInfo* previous, ZS2TransactionInfo* t);
    void unfile(ZS2TransactionInfo* t);

    ZS2TransactionManager(const ZS2TransactionManager&) = delete;
    ZS2TransactionManager& operator=(const ZS2TransactionManager&) = delete;

    // The table lock, for the steps of secs_detail::Transactions that look
    // a transaction up and act on it at once. Recursive.
    ACE_Recursive_Thread_Mutex& mutex() { return m_mutex; }
    void unlink(ZS2TransactionInfo* t);
    // With the lock held: unlinks t and stops its timer.
    Unlisted unlist(ZS2TransactionInfo* t);
    // With the lock held: takes t's record, with result and message, its
    // delete flag set.
    static ZS2MessageInfo* handOver(ZS2TransactionInfo* t, int result, ZS2Message* message);
    template <class Match>
    void removeWhere(Match match);

    mutable ACE_Recursive_Thread_Mutex m_mutex;
    ZS2TransactionInfo* m_first;
    ZS2TransactionInfo* m_last;
    Bucket m_buckets[kBuckets];
    int m_count;
    unsigned int m_transaction_id;
    int m_srcid;
    int m_devices;
};

#endif
