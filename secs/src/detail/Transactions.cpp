/*
 * Registers, times, finds and ends the transactions of one device in the table that its
 * transaction manager keeps. Changes to the table are made under its mutex, and a transaction that
 * may have ended meanwhile is first checked for still belonging to the table. Ending has two
 * steps: the transaction is unlisted under the lock, and what was unlisted is released after it.
 * Timers follow the same pattern, being made before the lock and let go after it. A
 * HeldTransaction carries one hold, so that its transaction outlives the lock even when another
 * thread ends it.
 */
#include "detail/Transactions.h"

#include <vector>

#include "ZS2Device.h"
#include "ZS2Receiver.h"
#include "ZS2MessageInfo.h"
#include "ZS2Stream.h"
#include "ZS2TransactionTimer.h"
#include "zellib.h"

namespace secs_detail {

// Takes one hold, which the returned object gives back when it goes. Null is allowed and gives an
// empty object.
HeldTransaction HeldTransaction::hold(ZS2TransactionInfo* t)
{
    if (t)
        t->hold();
    return HeldTransaction(t);
}

HeldTransaction& HeldTransaction::operator=(HeldTransaction&& other) noexcept
{
    // Moving onto itself must change nothing; otherwise the only hold would be released and the
    // pointer kept. In a real move the hold changes hands without being counted again.
    if (this != &other) {
        if (m_t)
            m_t->release();
        m_t = other.m_t;
        other.m_t = nullptr;
    }
    return *this;
}

HeldTransaction::~HeldTransaction()
{
    if (m_t)
        m_t->release();
}

// Gives up the pointer without giving back the hold: the caller then owes the transaction a
// release().
ZS2TransactionInfo* HeldTransaction::release() noexcept
{
    ZS2TransactionInfo* t = m_t;
    m_t = nullptr;
    return t;
}

Transactions::Transactions(ZS2Device* device) : m_device(device), m_table(device->getTransactionManager())
{
}

// Takes neither the lock nor a hold, so the caller must see to it that the result stays alive. A
// reply assembly is looked for only when the wanted type has no match.
ZS2TransactionInfo* Transactions::find(unsigned int id, TransactionType type, bool orAssembly) const
{
    ZS2TransactionInfo* t = m_table->find(id, type, m_device);
    return t || !orAssembly ? t : m_table->find(id, TT_REPLY_ASSEMBLY, m_device);
}

void Transactions::releaseStopped(ZS2TimerHandler* timer)
{
    if (timer)
        timer->cancelled();
}

// The new transaction is held before the lock is released: a lost link may
// end it at once.
HeldTransaction Transactions::enter(TransactionType type, ZS2OStream* stream, ZS2MessageInfo* record)
{
    Lock lock(m_table->mutex());
    return HeldTransaction::hold(m_table->insert(type, stream, record, m_device));
}

HeldTransaction Transactions::registerSent(ZS2OStream* stream, ZS2MessageInfo* record)
{
    return enter(TT_SENT_PRIMARY, stream, record);
}

HeldTransaction Transactions::registerReceived(ZS2OStream* stream, ZS2MessageInfo* record)
{
    return enter(TT_RECEIVED_PRIMARY, stream, record);
}

HeldTransaction Transactions::registerControl(ZS2OStream* stream, ZS2MessageInfo* record)
{
    return enter(TT_CONTROL, stream, record);
}

// The timer is made before the lock: a timer counts itself at its receiver,
// under the receiver's lock, as it is made and as it goes.
Transactions::Armed Transactions::arm(ZS2TransactionInfo* t, const ACE_Time_Value& delay)
{
    ZS2TransactionTimer* timer = ZS2TransactionTimer::make(delay, m_device);
    ZS2TimerHandler* replaced = nullptr;
    // Stays ENDED when the transaction left the table before the lock was taken; the unused timer
    // is then released in armed().
    Armed result = ENDED;
    {
        Lock lock(m_table->mutex());
        if (t->getTransactionManager() == m_table)
            result = schedule(t, timer, delay, replaced);
    }
    armed(result, timer, replaced);
    return result;
}

// Inserts and arms under one lock, so no other thread can find the transaction between the two
// steps. When scheduling fails, the transaction is still returned and armed() logs the error.
HeldTransaction Transactions::registerSentArmed(ZS2OStream* stream, ZS2MessageInfo* record,
                                                const ACE_Time_Value& delay)
{
    ZS2TransactionTimer* timer = ZS2TransactionTimer::make(delay, m_device);
    ZS2TimerHandler* replaced = nullptr;
    Armed result = ENDED;
    HeldTransaction t;
    {
        Lock lock(m_table->mutex());
        t = HeldTransaction::hold(m_table->insert(TT_SENT_PRIMARY, stream, record, m_device));
        if (t)
            result = schedule(t.get(), timer, delay, replaced);
    }
    armed(result, timer, replaced);
    return t;
}

// Called with the table locked. On ARMED the timer pointer is set to null, as the transaction now
// has the timer; on failure it stays set, for armed() to release. The stopped predecessor goes out
// through replaced.
Transactions::Armed Transactions::schedule(ZS2TransactionInfo* t, ZS2TransactionTimer*& timer,
                                           const ACE_Time_Value& delay, ZS2TimerHandler*& replaced)
{
    replaced = t->stopTimer();
    // Attached before it is scheduled, since it may go off at once. Such an expiry waits for the
    // lock in expire() and by then finds itself in m_timer.
    timer->attach(t);
    const long id = timer->schedule(delay);
    if (id == -1)
        return NOT_SCHEDULED;
    t->m_timer = timer;
    t->m_timer_id = static_cast<int>(id);
    timer = nullptr;
    return ARMED;
}

// Runs after the lock is released. A timer that is still set here was not taken over by a
// transaction.
void Transactions::armed(Armed result, ZS2TransactionTimer* timer, ZS2TimerHandler* replaced)
{
    releaseStopped(replaced);
    if (timer)
        timer->release();
    if (result == NOT_SCHEDULED)
        _FunctionTracer("ZS2Receiver::addTimer").error("schedule failed");
}

HeldTransaction Transactions::findReceived(const ZS2OStream* reply)
{
    ZS2BlockHeader header;
    reply->blockHeader(header);
    Lock lock(m_table->mutex());
    // A reply carries the system bytes of its primary, which therefore serve as the key.
    return HeldTransaction::hold(m_table->find(header.getSystemBytes(), TT_RECEIVED_PRIMARY, m_device));
}

Transactions::Expiry Transactions::expire(ZS2TransactionInfo* t, ZS2TimerHandler* timer)
{
    Expiry expiry;
    // Declared outside the locked block so that its release can come after the lock.
    ZS2TransactionManager::Unlisted ended;
    {
        Lock lock(m_table->mutex());
        // Another thread ended the transaction, or replaced this timer,
        // while the expiry was on its way here.
        if (t->getTransactionManager() != m_table || t->m_timer != timer)
            return expiry;
        // This timer has already gone off, so the transaction forgets it before it is unlisted.
        t->m_timer = nullptr;
        t->m_timer_id = -1;
        expiry.expired = true;
        expiry.type = t->type();
        // Type and header are copied out because the transaction may be gone once ended is
        // released.
        expiry.header = t->header();
        if ((expiry.type == TT_SENT_PRIMARY || expiry.type == TT_REPLY_ASSEMBLY) && t->eventHeader()) {
            // The record the application gets is a new one; the
            // transaction's own goes with the transaction.
            expiry.record = new ZS2MessageInfo;
            t->eventHeader()->moveto(*expiry.record);
            expiry.record->setResult(ZS2MessageInfo::TIMEOUT);
        }
        ended = m_table->unlist(t);
    }
    ended.release();
    return expiry;
}

bool Transactions::end(ZS2TransactionInfo* t)
{
    return m_table->remove(t) == 0;
}

// False when no such transaction is listed, so of two threads ending the same one only the first
// gets true.
bool Transactions::end(const ZS2BlockHeader& header, TransactionType type)
{
    ZS2TransactionManager::Unlisted ended;
    {
        Lock lock(m_table->mutex());
        ZS2TransactionInfo* t = m_table->find(header.getSystemBytes(), type, m_device);
        if (!t)
            return false;
        ended = m_table->unlist(t);
    }
    ended.release();
    return true;
}

ZS2MessageInfo* Transactions::finish(ZS2TransactionInfo* t, int result, ZS2Message* message)
{
    return m_table->info(t, result, message);
}

ZS2MessageInfo* Transactions::takeRecord(ZS2TransactionInfo* t)
{
    ZS2TransactionManager::Unlisted ended;
    ZS2MessageInfo* record = nullptr;
    {
        Lock lock(m_table->mutex());
        if (t->getTransactionManager() != m_table)
            return nullptr;
        // Taken out before the unlisting, so the record does not go with the transaction. The
        // caller gets it, or null when there was none or the transaction had already ended.
        record = t->removeEventHeader();
        ended = m_table->unlist(t);
    }
    ended.release();
    return record;
}

void Transactions::endAll()
{
    std::vector<ZS2TransactionManager::Unlisted> ended;
    std::vector<ZS2MessageInfo*> lost;
    {
        Lock lock(m_table->mutex());
        for (ZS2TransactionInfo* t = m_table->m_first; t;) {
            // Read first, because unlisting takes t out of the chain.
            ZS2TransactionInfo* next = t->m_next;
            // The table can hold transactions of other devices, which must stay.
            if (t->owner() == m_device) {
                // Only a primary still waiting for its reply reports LINK_LOST; control and
                // received transactions end without a record.
                const bool awaited = t->type() == TT_SENT_PRIMARY || t->type() == TT_REPLY_ASSEMBLY;
                if (awaited && t->eventHeader())
                    lost.push_back(ZS2TransactionManager::handOver(t, ZS2MessageInfo::LINK_LOST, nullptr));
                ended.push_back(m_table->unlist(t));
            }
            t = next;
        }
    }
    for (ZS2TransactionManager::Unlisted& t : ended)
        t.release();
    ZS2Receiver* receiver = m_device->getReceiver();
    // The records are delivered after the lock is released. Without a receiver nobody would take
    // them, so they are deleted here.
    for (ZS2MessageInfo* record : lost) {
        if (receiver)
            receiver->notifyEventInfo(record);
        else
            delete record;
    }
}

}  // namespace secs_detail
