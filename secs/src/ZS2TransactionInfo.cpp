/*
 * Holds one transaction's id, encoded message, result record, pending timer and a copy of the
 * message header. Header queries and the block counter work on that copy under m_lock and not on
 * the stream, so exchanging the stream leaves them undisturbed until restoreHeader() copies again.
 * The reference count decides when stream and record are destroyed, unless they were taken out
 * before. Listing, renaming and ending go through the table, which changes the private links and
 * calls stopTimer().
 */
#include "ZS2TransactionInfo.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>

#include "ZS2MessageInfo.h"
#include "ZS2Stream.h"
#include "ZS2TimerHandler.h"
#include "ZS2TransactionManager.h"
#include "detail/LogAddress.h"
#include "detail/Milliseconds.h"
#include "zellib.h"

ZS2TransactionInfo::ZS2TransactionInfo() : ZS2TransactionInfo(0, nullptr, nullptr)
{
}

ZS2TransactionInfo::ZS2TransactionInfo(int id, ZS2OStream* stream, ZS2MessageInfo* record)
    : m_next(nullptr), m_prev(nullptr), m_bucketNext(nullptr), m_bucketPrev(nullptr),
      m_transid(static_cast<unsigned int>(id)), m_type(TT_ANY), m_timer_id(-1), m_table(nullptr), m_stream(stream),
      m_record(record), m_owner(nullptr), m_timer(nullptr), m_refs(1)
{
    Z_TRACE_CTOR("ZS2TransactionInfo::ZS2TransactionInfo");
    if (m_record)
        m_record->setTransactionID(m_transid);
    storeHeader();
}

ZS2TransactionInfo::~ZS2TransactionInfo()
{
    Z_TRACE_CTOR("ZS2TransactionInfo::~ZS2TransactionInfo");
    delete m_stream;
    delete m_record;
}

void ZS2TransactionInfo::self(unsigned int id)
{
    ZS2TransactionManager* table = m_table;
    if (table)
        table->refile(this, id);
    else
        m_transid = id;
}

void ZS2TransactionInfo::hold()
{
    // Relaxed is enough: the caller already has a reference, so the object cannot vanish
    // meanwhile.
    m_refs.fetch_add(1, std::memory_order_relaxed);
}

void ZS2TransactionInfo::release()
{
    // The last release must see the writes that other threads made before theirs, hence acquire
    // and release.
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

ZS2OStream* ZS2TransactionInfo::removeBuffer()
{
    ZS2OStream* stream = m_stream;
    // Forgotten here, or the destructor would delete what the caller now owns.
    m_stream = nullptr;
    return stream;
}

ZS2MessageInfo* ZS2TransactionInfo::removeEventHeader()
{
    ZS2MessageInfo* record = m_record;
    m_record = nullptr;
    return record;
}

ZS2OStream* ZS2TransactionInfo::exchangeBuffer(ZS2OStream* stream)
{
    ACE_Guard<ACE_Thread_Mutex> guard(m_lock);
    ZS2OStream* previous = m_stream;
    // The stored header still describes the previous stream.
    m_stream = stream;
    return previous;
}

// Without the lock: the constructor, before the transaction is shared.
void ZS2TransactionInfo::storeHeader()
{
    m_header = ZS2BlockHeader();
    if (m_stream)
        m_stream->blockHeader(m_header);
}

void ZS2TransactionInfo::restoreHeader()
{
    Z_TRACE("ZS2TransactionInfo::restoreHeader");
    ACE_Guard<ACE_Thread_Mutex> guard(m_lock);
    // Without a stream the old header stays, whereas storeHeader() resets it.
    if (m_stream)
        m_stream->blockHeader(m_header);
}

ZS2BlockHeader ZS2TransactionInfo::header() const
{
    ACE_Guard<ACE_Thread_Mutex> guard(m_lock);
    return m_header;
}

int ZS2TransactionInfo::blockCount() const
{
    ACE_Guard<ACE_Thread_Mutex> guard(m_lock);
    return m_header.getBlock();
}

void ZS2TransactionInfo::blockCount(int n)
{
    ACE_Guard<ACE_Thread_Mutex> guard(m_lock);
    m_header.setBlock(n);
}

int ZS2TransactionInfo::incBlockCount()
{
    ACE_Guard<ACE_Thread_Mutex> guard(m_lock);
    int next = m_header.getBlock() + 1;
    m_header.setBlock(next);
    // From 32766 the result is 0; from 32767 next is 32768 and the result -1, after the counter
    // has been written.
    return next > 0x7FFF ? -1 : 0;
}

void ZS2TransactionInfo::timeout(int ms)
{
    m_timeout = secs_detail::fromMilliseconds(ms);
}

void ZS2TransactionInfo::timeout(ACE_Time_Value& t)
{
    m_timeout.set(t.sec(), t.usec());
}

ZS2TimerHandler* ZS2TransactionInfo::stopTimer()
{
    ZS2TimerHandler* timer = m_timer;
    // Cleared even when cancel() comes too late, so that an expired timer's callback no longer
    // finds itself here.
    m_timer = nullptr;
    m_timer_id = -1;
    return timer && timer->cancel() > 0 ? timer : nullptr;
}

int ZS2TransactionInfo::operator==(const ZS2TransactionInfo& other) const
{
    if (m_transid != other.m_transid)
        return 0;
    // Copies taken one after the other: the two locks are never held together, so opposite
    // comparisons cannot deadlock.
    const ZS2BlockHeader mine = header();
    const ZS2BlockHeader reply = other.header();
    // Not symmetric: function 13 equals a reply with function 14, but 14 does not equal 13.
    return mine.getDeviceId() == reply.getDeviceId() && mine.getStream() == reply.getStream() &&
           !reply.isPrimary() && reply.getFunction() == mine.getFunction() + 1 &&
           mine.getSystemBytes() == reply.getSystemBytes();
}

void ZS2TransactionInfo::dump() const
{
    Z_TRACE("ZS2TransactionInfo::dump");
    ACE_DEBUG((LM_DEBUG, "\n====\n(%P|%t|%x)\n", secs_detail::logAddress(this)));
    z_debug(" * [m_transid = %d, m_type = %d]", m_transid, m_type);
    header().dump();
    z_debug("====\n");
}
