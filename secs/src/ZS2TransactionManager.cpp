/*
 * Lists open transactions in a doubly linked list, oldest first, and chains the same objects into
 * hash buckets for lookup by id. append() enters a transaction in both and unlink() takes it out
 * of both; a null m_table marks it as ended. Ending has two stages: unlist() works under the mutex
 * and gathers what must go, and Unlisted::release() lets go of it after the guard's block. The
 * mutex is recursive, so a caller that already holds it still holds it during that second stage.
 */
#include "ZS2TransactionManager.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <ace/OS_NS_unistd.h>
#include <ace/Static_Object_Lock.h>

#include <cerrno>
#include <new>
#include <vector>

#include "ZS2BlockHeader.h"
#include "ZS2MessageInfo.h"
#include "ZS2Stream.h"
#include "ZS2TimerHandler.h"
#include "detail/LogAddress.h"
#include "detail/Singleton.h"
#include "zellib.h"

// Replaced with a release store, so that a thread that loads the pointer with acquire sees a fully
// built table.
ZS2TransactionManager* ZS2TransactionManager::_trans_mgr = nullptr;
// Nonzero only for a table that close_singleton() may destroy; a table set by a caller has 0 here.
int ZS2TransactionManager::_delete_trans_mgr = 0;

namespace {

// A lock that cannot be taken is waited out for nine seconds, one at a time,
// without trying again; the operation then fails.
bool lockFailed()
{
    for (int i = 0; i < 9; ++i)
        ACE_OS::sleep(1);
    // Always true, so that the lock macro's condition goes on to its return.
    return true;
}

unsigned int keyOf(const ZS2OStream* stream)
{
    ZS2BlockHeader header;
    if (stream)
        stream->blockHeader(header);
    return header.getSystemBytes();
}

}  // namespace

// The guard lives until the end of the enclosing block, so a method that has work to do after
// unlocking puts this in an inner block. The arguments are the value returned on failure; void
// methods pass none.
#define TABLE_LOCK_OR_RETURN(...)                          \
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(m_mutex); \
    if (!guard.locked() && lockFailed())                   \
    return __VA_ARGS__

// The transaction number starts at 0, which is not issued itself: with source id 1 the first id is
// 0x00010001.
ZS2TransactionManager::ZS2TransactionManager(unsigned int sourceId)
    : m_first(nullptr), m_last(nullptr), m_count(0), m_transaction_id(sourceId << 16),
      m_srcid(static_cast<int>(sourceId)), m_devices(0)
{
    Z_TRACE_CTOR("ZS2TransactionManager::ZS2TransactionManager");
}

ZS2TransactionManager::~ZS2TransactionManager()
{
    Z_TRACE_CTOR("ZS2TransactionManager::~ZS2TransactionManager");
    close();
}

ZS2TransactionManager* ZS2TransactionManager::instance()
{
    Z_TRACE("ZS2TransactionManager::instance");
    return secs_detail::singletonInstance(_trans_mgr, _delete_trans_mgr,
                                        [] { return new (std::nothrow) ZS2TransactionManager(1); });
}

ZS2TransactionManager* ZS2TransactionManager::instance(ZS2TransactionManager* table)
{
    Z_TRACE("ZS2TransactionManager::instance");
    ACE_Recursive_Thread_Mutex* lock = ACE_Static_Object_Lock::instance();
    if (!lock)
        return nullptr;
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(*lock);
    ZS2TransactionManager* previous = _trans_mgr;
    __atomic_store_n(&_trans_mgr, table, __ATOMIC_RELEASE);
    // The table belongs to the caller, so close_singleton() must not delete it. The previous table
    // is no longer deleted there either, even if instance() had created it.
    _delete_trans_mgr = 0;
    return previous;
}

void ZS2TransactionManager::close_singleton()
{
    Z_TRACE("ZS2TransactionManager::close_singleton");
    secs_detail::singletonClose(_trans_mgr, _delete_trans_mgr);
}

int ZS2TransactionManager::open(unsigned int)
{
    Z_TRACE("ZS2TransactionManager::open");
    return 0;
}

int ZS2TransactionManager::close()
{
    Z_TRACE("ZS2TransactionManager::close");
    removeAll();
    return 0;
}

void ZS2TransactionManager::sourceId(int id)
{
    Z_TRACE("ZS2TransactionManager::sourceId");
    // Under the lock: another device of the process may be issuing ids.
    TABLE_LOCK_OR_RETURN();
    // Affects ids issued from now on; listed transactions keep theirs and the transaction number
    // runs on.
    m_srcid = id;
}

// Expects the lock to be held. The upper half is rebuilt from m_srcid each time, so a carry out of
// the number cannot reach it: after 0x0001FFFF the masked sum is 0, which becomes 1, and the next
// id is 0x00010001.
unsigned int ZS2TransactionManager::transaction_id()
{
    Z_TRACE("ZS2TransactionManager::transaction_id");
    unsigned int number = (m_transaction_id + 1) & 0xFFFF;
    if (number == 0)
        number = 1;
    m_transaction_id = (static_cast<unsigned int>(m_srcid) << 16) + number;
    return m_transaction_id;
}

unsigned int ZS2TransactionManager::getTransactionId()
{
    Z_TRACE("ZS2TransactionManager::getTransactionId");
    TABLE_LOCK_OR_RETURN(0);
    return transaction_id();
}

ZS2TransactionInfo* ZS2TransactionManager::insert(TransactionType type, ZS2OStream* stream,
                                                  ZS2MessageInfo* record, ZS2Device* owner)
{
    Z_TRACE("ZS2TransactionManager::insert");
    TABLE_LOCK_OR_RETURN(nullptr);
    unsigned int key = keyOf(stream);
    // Looked up by the system bytes in the stream and before an id is issued, so a refused message
    // uses up no number.
    if (find(key, type, owner))
        return nullptr;
    // A received primary keeps the peer's system bytes, so that the reply
    // goes out with them.
    if (type != TT_RECEIVED_PRIMARY)
        key = transaction_id();
    // The constructor also writes the key into the record. Its initial reference becomes the
    // table's, so no hold() is needed for the listing.
    ZS2TransactionInfo* t = new (std::nothrow) ZS2TransactionInfo(static_cast<int>(key), stream, record);
    if (!t) {
        _ft.error("can't entry transaction info. (%d)\n", key);
        return nullptr;
    }
    t->m_owner = owner;
    append(key, type, t);
    return t;
}

// Stricter than the public insert: an id listed with any type or owner is refused. On -1 for a
// duplicate, info has not been touched.
int ZS2TransactionManager::insert(unsigned int id, TransactionType type, ZS2TransactionInfo* info)
{
    Z_TRACE("ZS2TransactionManager::insert");
    TABLE_LOCK_OR_RETURN(-1);
    if (find(id, TT_ANY))
        return -1;
    return append(id, type, info);
}

// Expects the lock to be held and makes no check for duplicates; that is the callers' part. A null
// info is replaced by a blank transaction. The table takes over the caller's reference without a
// hold().
int ZS2TransactionManager::append(unsigned int id, TransactionType type, ZS2TransactionInfo* info)
{
    Z_TRACE("ZS2TransactionManager::append");
    if (!info) {
        info = new (std::nothrow) ZS2TransactionInfo;
        if (!info) {
            errno = ENOMEM;
            return -1;
        }
    }
    // Set before fileAfter(), which chooses the bucket by the transaction's own id.
    info->m_transid = id;
    info->m_type = type;
    info->m_table = this;
    info->m_prev = m_last;
    info->m_next = nullptr;
    (m_last ? m_last->m_next : m_first) = info;
    m_last = info;
    // Behind the bucket's last entry, so that the chain keeps insertion order and find() meets the
    // oldest first.
    fileAfter(bucketOf(id).last, info);
    ++m_count;
    return 0;
}

// Expects the lock to be held and t to be listed here. The timer and the table's reference are
// left alone; unlist() and Unlisted::release() see to them.
void ZS2TransactionManager::unlink(ZS2TransactionInfo* t)
{
    (t->m_prev ? t->m_prev->m_next : m_first) = t->m_next;
    (t->m_next ? t->m_next->m_prev : m_last) = t->m_prev;
    t->m_next = t->m_prev = nullptr;
    unfile(t);
    // From here on info(), remove() and refile() treat the transaction as ended.
    t->m_table = nullptr;
    --m_count;
}

// The transaction number of the lower half runs through the buckets; the
// source id of the upper half spreads the peers' numbers from ours.
ZS2TransactionManager::Bucket& ZS2TransactionManager::bucketOf(unsigned int id)
{
    // The product is formed before the exclusive or. Id 0x00010001 gives 0x00019E36, masked to
    // bucket 0xE36 (3638); 0x00010002 falls into 3637, and 0x00020001, from source 2, into 3183.
    return m_buckets[(id ^ (id >> 16) * 0x9E37u) & (kBuckets - 1)];
}

// Links t into the bucket of its id after previous (null: first).
void ZS2TransactionManager::fileAfter(ZS2TransactionInfo* previous, ZS2TransactionInfo* t)
{
    Bucket& bucket = bucketOf(t->m_transid);
    // A reference to the pointer that will lead to t. Its old value, the successor, must be saved
    // in t and linked back before the last line overwrites it.
    ZS2TransactionInfo*& next = previous ? previous->m_bucketNext : bucket.first;
    t->m_bucketPrev = previous;
    t->m_bucketNext = next;
    (next ? next->m_bucketPrev : bucket.last) = t;
    next = t;
}

void ZS2TransactionManager::unfile(ZS2TransactionInfo* t)
{
    // Found through the current id, so this must run before m_transid changes; otherwise the ends
    // of a wrong bucket could be altered.
    Bucket& bucket = bucketOf(t->m_transid);
    (t->m_bucketPrev ? t->m_bucketPrev->m_bucketNext : bucket.first) = t->m_bucketNext;
    (t->m_bucketNext ? t->m_bucketNext->m_bucketPrev : bucket.last) = t->m_bucketPrev;
    t->m_bucketNext = t->m_bucketPrev = nullptr;
}

// Nothing in the library renames a listed transaction, so the walk back
// through the list for the place in the new bucket costs nothing that runs.
void ZS2TransactionManager::refile(ZS2TransactionInfo* t, unsigned int id)
{
    TABLE_LOCK_OR_RETURN();
    // The transaction may have been unlisted before the lock was taken; then it is in no bucket
    // and only the number changes.
    if (t->m_table != this) {
        t->m_transid = id;
        return;
    }
    unfile(t);
    t->m_transid = id;
    Bucket* const bucket = &bucketOf(id);
    ZS2TransactionInfo* previous = t->m_prev;
    // Finds the nearest older transaction that is already in the new bucket. With A, B, C in the
    // list and only A in that bucket, C is filed right behind A; when none is found, t becomes the
    // first.
    while (previous && &bucketOf(previous->m_transid) != bucket)
        previous = previous->m_prev;
    fileAfter(previous, t);
}

ZS2TransactionInfo* ZS2TransactionManager::find(unsigned int id, TransactionType type, const ZS2Device* owner)
{
    Z_TRACE_CTOR("ZS2TransactionManager::find");
    // Different ids can share a bucket, so the id itself is compared too.
    for (ZS2TransactionInfo* t = bucketOf(id).first; t; t = t->m_bucketNext)
        if (t->m_transid == id && (type == TT_ANY || t->m_type == type) && (!owner || t->m_owner == owner))
            return t;
    return nullptr;
}

ZS2TransactionInfo* ZS2TransactionManager::buffer(ZS2BlockHeader* header, TransactionType type,
                                                  const ZS2Device* owner)
{
    Z_TRACE("ZS2TransactionManager::buffer");
    // The guard ends with the return. The result stays listed only while the caller holds the
    // mutex around this call, and both null and -1 must be ruled out before it is used.
    TABLE_LOCK_OR_RETURN(reinterpret_cast<ZS2TransactionInfo*>(-1));
    return header ? find(header->getSystemBytes(), type, owner) : nullptr;
}

ZS2TransactionInfo* ZS2TransactionManager::buffer(ZS2OStream* stream, TransactionType type,
                                                  const ZS2Device* owner)
{
    Z_TRACE("ZS2TransactionManager::buffer");
    TABLE_LOCK_OR_RETURN(reinterpret_cast<ZS2TransactionInfo*>(-1));
    return find(keyOf(stream), type, owner);
}

int ZS2TransactionManager::checkState(TransactionType type, unsigned int id)
{
    Z_TRACE("ZS2TransactionManager::checkState");
    TABLE_LOCK_OR_RETURN(-1);
    // Only the oldest transaction with the id is judged; a younger one of the wanted type does not
    // count.
    ZS2TransactionInfo* t = find(id, TT_ANY);
    return t && t->m_type == type ? 1 : 0;
}

int ZS2TransactionManager::getType(unsigned int id, TransactionType& type)
{
    Z_TRACE("ZS2TransactionManager::getType");
    TABLE_LOCK_OR_RETURN(-1);
    ZS2TransactionInfo* t = find(id, TT_ANY);
    if (!t)
        return -1;
    // Written only on success; on -1 the caller's variable keeps its value.
    type = static_cast<TransactionType>(t->m_type);
    return 0;
}

int ZS2TransactionManager::setType(unsigned int id, TransactionType type)
{
    Z_TRACE("ZS2TransactionManager::setType");
    TABLE_LOCK_OR_RETURN(-1);
    ZS2TransactionInfo* t = find(id, TT_ANY);
    if (!t)
        return -1;
    // Buckets depend on the id alone, so nothing has to be filed again. A running timer is not
    // touched.
    t->m_type = type;
    return 0;
}

int ZS2TransactionManager::numTransactionsInType(TransactionType type)
{
    Z_TRACE("ZS2TransactionManager::numTransactionsInType");
    TABLE_LOCK_OR_RETURN(-1);
    int count = 0;
    for (ZS2TransactionInfo* t = m_first; t; t = t->m_next)
        if (type == TT_ANY || t->m_type == type)
            ++count;
    return count;
}

int ZS2TransactionManager::transactionList(TransactionType type, unsigned int* const ids, unsigned int size)
{
    Z_TRACE("ZS2TransactionManager::transactionList");
    TABLE_LOCK_OR_RETURN(-1);
    unsigned int written = 0;
    // Entries beyond the last match stay unwritten. The table may change between
    // numTransactionsInType() and this call, so the count taken there need not fit.
    for (ZS2TransactionInfo* t = m_first; t && written < size; t = t->m_next)
        if (type == TT_ANY || t->m_type == type)
            ids[written++] = t->m_transid;
    return 0;
}

ZS2MessageInfo* ZS2TransactionManager::handOver(ZS2TransactionInfo* t, int result, ZS2Message* message)
{
    // Taken out of t, so that destroying t later does not delete the record. Without a record the
    // message is not touched.
    ZS2MessageInfo* record = t->removeEventHeader();
    if (record) {
        record->setResult(result);
        record->setMessage(message);
        record->setDelete();
    }
    return record;
}

ZS2MessageInfo* ZS2TransactionManager::info(ZS2TransactionInfo* t, int result, ZS2Message* message)
{
    Z_TRACE("ZS2TransactionManager::result");
    Unlisted ended;
    ZS2MessageInfo* record = nullptr;
    {
        TABLE_LOCK_OR_RETURN(nullptr);
        // Decides between threads that end the same transaction: the first unlists it, the others
        // find m_table null. Reading it requires that t still exists, so the caller needs a
        // reference or must know that t is listed.
        if (!t || t->m_table != this)
            return nullptr;
        record = handOver(t, result, message);
        ended = unlist(t);
    }
    // Outside the block, because this may destroy t and the timer's handler takes its receiver's
    // lock.
    ended.release();
    return record;
}

int ZS2TransactionManager::remove(ZS2TransactionInfo* t)
{
    Z_TRACE("ZS2TransactionManager::remove");
    Unlisted ended;
    {
        TABLE_LOCK_OR_RETURN(-1);
        if (!t || t->m_table != this)
            return -1;
        ended = unlist(t);
    }
    ended.release();
    return 0;
}

ZS2TransactionManager::Unlisted ZS2TransactionManager::unlist(ZS2TransactionInfo* t)
{
    unlink(t);
    Unlisted ended;
    ended.transaction = t;
    // The handler is null when no timer was pending or it had already expired.
    ended.timer = t->stopTimer();
    return ended;
}

// The table's reference goes last, so the transaction still exists while its timer's handler is
// let go. The pointers are cleared, which makes a second call harmless.
void ZS2TransactionManager::Unlisted::release()
{
    if (timer)
        timer->cancelled();
    if (transaction)
        transaction->release();
    timer = nullptr;
    transaction = nullptr;
}

// Unlists all matches under one lock, so no insertion comes in between, and releases them
// afterwards. match runs with the lock held. When the lock cannot be taken, nothing is removed.
template <class Match>
void ZS2TransactionManager::removeWhere(Match match)
{
    std::vector<Unlisted> ended;
    {
        TABLE_LOCK_OR_RETURN();
        for (ZS2TransactionInfo* t = m_first; t;) {
            // Read first, since unlist() clears t's links.
            ZS2TransactionInfo* next = t->m_next;
            if (match(t))
                ended.push_back(unlist(t));
            t = next;
        }
    }
    for (Unlisted& t : ended)
        t.release();
}

void ZS2TransactionManager::removeAll()
{
    Z_TRACE("ZS2TransactionManager::removeAll");
    removeWhere([](const ZS2TransactionInfo*) { return true; });
}

void ZS2TransactionManager::removeAll(const ZS2Device* owner)
{
    Z_TRACE("ZS2TransactionManager::removeAll");
    // Compared exactly: a null owner selects the transactions without a device, whereas in find()
    // null means any.
    removeWhere([owner](const ZS2TransactionInfo* t) { return t->m_owner == owner; });
}

void ZS2TransactionManager::attach()
{
    TABLE_LOCK_OR_RETURN();
    ++m_devices;
}

int ZS2TransactionManager::detach()
{
    TABLE_LOCK_OR_RETURN(-1);
    // 0 tells the caller that it was the last device; -1 from the line above means the lock failed
    // and nothing was counted down.
    return --m_devices;
}

void ZS2TransactionManager::dump()
{
    Z_TRACE("ZS2TransactionManager::dump");
    TABLE_LOCK_OR_RETURN();
    ACE_DEBUG((LM_DEBUG, "\n====\n(%P|%t|%x)\n", secs_detail::logAddress(this)));
    z_debug("\nm_transaction_id = 0x%X", m_transaction_id);
    z_debug("\nm_srcid = %d", m_srcid);
    z_debug("\ncurrent count = %d", m_count);
    // Each dump() takes the transaction's own lock while the table lock is held: table first, then
    // transaction.
    for (ZS2TransactionInfo* t = m_first; t; t = t->m_next)
        t->dump();
    z_debug("====\n");
}
