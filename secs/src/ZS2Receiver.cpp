#include "ZS2Receiver.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>
#include <ace/OS_NS_sys_time.h>

#include <cstring>
#include <memory>
#include <new>

#include "ZS2BlockHeader.h"
#include "ZS2Device.h"
#include "ZS2ErrorMessage.h"
#include "ZS2ItemHeader.h"
#include "ZS2Message.h"
#include "ZS2MessageDictionary.h"
#include "ZS2MessageInfo.h"
#include "ZS2ReceiveTimer.h"
#include "ZS2Sender.h"
#include "ZS2Stream.h"
#include "ZS2TransactionManager.h"
#include "ZS2TransactionTimer.h"
#include "detail/DeadlineList.h"
#include "detail/DeviceLayer.h"
#include "detail/RuntimeThread.h"
#include "detail/TaskThread.h"
#include "detail/Trace.h"
#include "detail/Transactions.h"
#include "zellib.h"

namespace {

void clearRecord(ZS2MessageInfo& info)
{
    info.setMessage(nullptr);
    info.setResult(ZS2MessageInfo::MESSAGE);
    info.setTransactionID(0);
}

// The header that a stream 9 message complains about: the first ten data
// bytes of the item its body begins with. False when there is no such item.
bool complainedHeader(const char* data, int length, ZS2BlockHeader& out)
{
    ZS2IStream in(data, length);
    ZS2ItemHeader item;
    if (in.topItem(item) != 0 || item.isList() || item.lengthBytes() == 0)
        return false;
    const ZS2ItemHeader* inPlace = in.currentItem();
    if (!inPlace || !inPlace->fits(in.remaining()) || inPlace->dataLength() < ZS2BlockHeader::SIZE)
        return false;
    out = ZS2BlockHeader(inPlace->data());
    return true;
}

}  // namespace

ZS2Receiver::ZS2Receiver(ZS2Device* device)
    : m_device(device), m_parsesInReader(false), m_waiting(0), m_receiving(0), m_stops(0),
      m_stopReason(ZS2MessageInfo::RECEIVE_STOPPED), m_limitTimer(nullptr), m_timers(0), m_timersGone(m_timersLock)
{
    Z_TRACE_CTOR("ZS2Receiver::ZS2Receiver");
    msg_queue(&m_queue);
    m_keptTimers.reserve(KEPT_TIMERS);
}

ZS2Receiver::~ZS2Receiver()
{
    Z_TRACE_CTOR("ZS2Receiver::~ZS2Receiver");
    waitForTimers();
    for (ZS2TransactionTimer* timer : m_keptTimers)
        delete timer;
    // Nobody took these results: their messages go with them.
    for (ZS2MessageInfo* record : m_events) {
        delete record->getMessage();
        delete record;
    }
}

int ZS2Receiver::open(void*)
{
    Z_TRACE("ZS2Receiver::open");
    return secs_detail::startTaskThread(*this, _ft);
}

int ZS2Receiver::close(u_long flags)
{
    Z_TRACE("ZS2Receiver::close");
    ACE_DEBUG((LM_DEBUG, "(%t) thread is exiting with status %d in module %s\n", static_cast<int>(flags),
               "ZS2Receiver"));
    return 0;
}

int ZS2Receiver::put(ACE_Message_Block* block, ACE_Time_Value* timeout)
{
    Z_TRACE("ZS2Receiver::put");
    return putq(block, timeout);
}

int ZS2Receiver::stop()
{
    Z_TRACE("ZS2Receiver::stop");
    return secs_detail::stopTaskThread(*this);
}

int ZS2Receiver::svc()
{
    Z_TRACE("ZS2Receiver::svc");
    const secs_detail::RuntimeThread mark;
    ACE_Message_Block* block = nullptr;
    while (getq(block) != -1) {
        if (m_flushed.taken(block))
            continue;
        if (block->length() == 0) {
            block->release();
            break;
        }
        {
            std::lock_guard<std::mutex> parsing(m_parsing);
            parseReported(block->rd_ptr(), static_cast<int>(block->length()));
            --m_waiting;
        }
        block->release();
    }
    return 0;
}

void ZS2Receiver::parseReported(char* data, int length)
{
    if (parse(data, length) != 0)
        _FunctionTracer("ZS2Receiver::svc").error("Error message.\n");
}

// The check for queued messages and the parse are one step under the parse
// lock, which the receiver thread takes for each message it has taken from
// the queue and counts as waiting until it is parsed. The reading thread
// never waits for the lock: while the receiver thread parses, the message
// joins the queue behind.
bool ZS2Receiver::parseHere(char* data, int length)
{
    if (!m_parsesInReader)
        return false;
    std::unique_lock<std::mutex> parsing(m_parsing, std::try_to_lock);
    if (!parsing.owns_lock() || m_waiting != 0)
        return false;
    parseReported(data, length);
    return true;
}

void ZS2Receiver::sendError(int sf, const ZS2BlockHeader& header)
{
    if (!m_device->isEquipment())
        return;
    ZS2BlockHeader complained = asReceived(header);
    ZS2ErrorMessage error(sf, complained);
    m_device->getSender()->send(&error, nullptr);
    secs_detail::runtimeSent(m_device, error);
}

int ZS2Receiver::dispatch(char* data, int length)
{
    Z_TRACE("ZS2Receiver::dispatch");
    if (!data || length < ZS2BlockHeader::SIZE)
        return -1;
    const ZS2BlockHeader header(reinterpret_cast<const unsigned char*>(data));
    const int stream = header.getStream();
    const unsigned sf = static_cast<unsigned>(stream) * 256 + static_cast<unsigned>(header.getFunction());
    // SEMI E5 stream 9 messages are accepted whatever their device id.
    if (header.getDeviceId() != m_device->getDeviceId() && stream != 9) {
        sendError(0x0901, header);
        return 0;
    }
    ZS2MessageDictionary* dictionary = ZS2MessageDictionary::instance();
    if (!dictionary->existStreamNum(stream)) {
        sendError(0x0903, header);
        return 0;
    }
    if (!dictionary->search(sf)) {
        sendError(0x0905, header);
        return 0;
    }
    if (parseHere(data, length))
        return 0;
    ACE_Message_Block* block = new (std::nothrow) ACE_Message_Block(static_cast<size_t>(length) + 16);
    if (!block || !block->base()) {
        delete block;
        errno = ENOMEM;
        return -1;
    }
    block->copy(data, static_cast<size_t>(length));
    ++m_waiting;
    if (putq(block) == -1) {
        --m_waiting;
        block->release();
        return -1;
    }
    return 0;
}

int ZS2Receiver::parse(char*, int)
{
    Z_TRACE("ZS2Receiver::parse");
    return 0;
}

unsigned ZS2Receiver::stopCount()
{
    return m_stops.load();
}

void ZS2Receiver::setReceiving(int on)
{
    ACE_Guard<ACE_Thread_Mutex> guard(m_receivingLock);
    m_receiving = on;
}

// Moves the record into the application's one and destroys it: a queued
// record is never shared with a transaction.
void ZS2Receiver::deliver(ZS2MessageInfo* record, ZS2MessageInfo& info)
{
    record->moveto(info);
    delete record;
}

// A record taken by a receive that was stopped at the same moment stays
// first in line for the next receive.
void ZS2Receiver::putBack(ZS2MessageInfo* record)
{
    ACE_Guard<ACE_Thread_Mutex> guard(m_eventLock);
    m_events.push_front(record);
}

int ZS2Receiver::receive(ZS2MessageInfo& info)
{
    Z_TRACE("ZS2Receiver::receive");
    const int ended = receiveSince(info, stopCount());
    return ended < 0 ? ended : 0;
}

bool ZS2Receiver::flush(const ACE_Time_Value& limit)
{
    Z_TRACE("ZS2Receiver::flush");
    return m_flushed.flush(*this, limit);
}

// The count of stops is taken before the receive shows as pending: a stop
// that another thread sends as soon as it sees the receive pending (or a
// limit that expires at once) always ends it. RECEIVED with a record, or
// the reason of the stop that ended the receive.
int ZS2Receiver::receiveSince(ZS2MessageInfo& info, unsigned stops)
{
    Z_TRACE("ZS2Receiver::receive");
    clearRecord(info);
    {
        ACE_Guard<ACE_Thread_Mutex> guard(m_receivingLock);
        if (m_receiving == 1)
            return -1;
        m_receiving = 1;
    }
    const auto stopped = [this, stops] { return stopCount() != stops; };
    ZS2MessageInfo* record = nullptr;
    getEventInfo(record);
    // The event may have been set for a record that an earlier receive took
    // (its signal comes after the record is listed): wait again until a
    // record is there or the receive is stopped.
    while (!record && !stopped()) {
        if (m_event.wait() == -1) {
            _ft.error("SECS stream buffer receiving error.\n");
            break;
        }
        getEventInfo(record);
    }
    // Stopped or not is decided once: a record is either delivered with
    // RECEIVED or stays first in line behind the stop's reason.
    const bool stop = !record || stopped();
    if (record && !stop)
        deliver(record, info);
    else if (record)
        putBack(record);
    setReceiving(0);
    return stop ? m_stopReason.load() : static_cast<int>(ZS2MessageInfo::RECEIVED);
}

int ZS2Receiver::receiveWithLimit(ZS2MessageInfo& info, ACE_Time_Value* limit)
{
    Z_TRACE("ZS2Receiver::receive");
    clearRecord(info);
    {
        ACE_Guard<ACE_Thread_Mutex> guard(m_receivingLock);
        if (m_receiving == 1)
            return -1;
    }
    const unsigned stops = stopCount();
    ZS2ReceiveTimer* timer = limit ? startLimit(*limit) : nullptr;
    int result = receiveSince(info, stops);
    if (timer)
        endLimit(timer);
    return result;
}

// The timer is made before the limit lock is taken: it counts itself under
// the timer-count lock. It is scheduled under the limit lock, because its
// callback may run before schedule() returns and must then find itself the
// pending limit.
ZS2ReceiveTimer* ZS2Receiver::startLimit(const ACE_Time_Value& limit)
{
    ZS2ReceiveTimer* timer = new ZS2ReceiveTimer(limit, this);
    {
        ACE_Guard<ACE_Thread_Mutex> guard(m_limitLock);
        if (addTimer(limit, timer) >= 0) {
            m_limitTimer = timer;
            return timer;
        }
    }
    delete timer;
    return nullptr;
}

// Taking the lock also waits for a limit that is stopping this receive
// right now, so that it cannot stop the next one. A limit still pending is
// cancelled and released after the lock; one that has expired releases
// itself.
void ZS2Receiver::endLimit(ZS2ReceiveTimer* timer)
{
    bool cancelled = false;
    {
        ACE_Guard<ACE_Thread_Mutex> guard(m_limitLock);
        if (m_limitTimer == timer) {
            m_limitTimer = nullptr;
            cancelled = timer->cancel() > 0;
        }
    }
    if (cancelled)
        delete timer;
}

// Timer thread: the limit of the receive in progress expired. The stop is
// counted under the limit lock, so that it reaches exactly the receive it
// was set for.
void ZS2Receiver::limitExpired(ZS2ReceiveTimer* timer)
{
    {
        ACE_Guard<ACE_Thread_Mutex> guard(m_limitLock);
        if (m_limitTimer != timer)
            return;
        m_limitTimer = nullptr;
        m_stopReason = ZS2MessageInfo::RECEIVE_LIMIT_REACHED;
        ++m_stops;
    }
    m_event.signal();
}

int ZS2Receiver::sense(ZS2MessageInfo& info)
{
    Z_TRACE("ZS2Receiver::sense");
    clearRecord(info);
    {
        ACE_Guard<ACE_Thread_Mutex> guard(m_receivingLock);
        if (m_receiving == 1)
            return -1;
        m_receiving = 1;
    }
    ZS2MessageInfo* record = nullptr;
    getEventInfo(record);
    if (record)
        deliver(record, info);
    setReceiving(0);
    return record ? 0 : -1;
}

int ZS2Receiver::stopReceive()
{
    Z_TRACE("ZS2Receiver::stopReceive");
    stopFor(ZS2MessageInfo::RECEIVE_STOPPED);
    return 0;
}

int ZS2Receiver::linkLost()
{
    Z_TRACE("ZS2Receiver::stopReceive");
    stopFor(ZS2MessageInfo::RECEIVE_LINK_LOST);
    return 0;
}

// The reason is stored before the stop is counted: a receive that sees the
// new count finds its reason.
void ZS2Receiver::stopFor(int reason)
{
    m_stopReason = reason;
    ++m_stops;
    m_event.signal();
}

int ZS2Receiver::putEventInfo(ZS2MessageInfo* record)
{
    Z_TRACE("ZS2Receiver::putEventInfo");
    ACE_Guard<ACE_Thread_Mutex> guard(m_eventLock);
    m_events.push_back(record);
    return 0;
}

int ZS2Receiver::notifyEventInfo(ZS2MessageInfo* record)
{
    Z_TRACE("ZS2Receiver::notifyEventInfo");
    secs_detail::traceOutcome(m_device, *record);
    // A session routes the records of its requests and of the primaries its
    // handlers serve past the list.
    if (secs_detail::DeviceLayer* layer = m_device->layer())
        if (layer->take(record))
            return 0;
    putEventInfo(record);
    return m_event.signal();
}

int ZS2Receiver::getEventInfo(ZS2MessageInfo*& record)
{
    Z_TRACE("ZS2Receiver::getEventInfo");
    ACE_Guard<ACE_Thread_Mutex> guard(m_eventLock);
    if (!guard.locked())
        return -1;
    int held = static_cast<int>(m_events.size());
    record = nullptr;
    if (held > 0) {
        record = m_events.front();
        m_events.pop_front();
    }
    return held;
}

ZS2TransactionManager* ZS2Receiver::table() const
{
    return m_device->getTransactionManager();
}

// A message longer than the stream's first block gets a block of its exact
// size: written into the default one, it would grow by doubling, each step
// a new block and a copy of everything so far (the write still grows the
// block when that one cannot be had).
ZS2OStream* ZS2Receiver::streamOf(const char* data, int length)
{
    ZS2OStream* stream = new ZS2OStream;
    if (length > ZS2StreamBuf::INITIAL_SIZE)
        if (char* block = new (std::nothrow) char[static_cast<size_t>(length)])
            stream->rdbuf()->setbuf(block, length);
    stream->write(data, length);
    return stream;
}

ZS2Message* ZS2Receiver::make(ZS2OStream* stream)
{
    return ZS2MessageDictionary::instance()->make(stream);
}

ZS2Message* ZS2Receiver::make(const char* data, int length)
{
    return ZS2MessageDictionary::instance()->make(data, static_cast<std::size_t>(length));
}

int ZS2Receiver::addTimer(const ACE_Time_Value& delay, ZS2TransactionInfo* t)
{
    Z_TRACE("ZS2Receiver::addTimer");
    return secs_detail::Transactions(m_device).arm(t, delay) == secs_detail::Transactions::ARMED ? 0 : -1;
}

int ZS2Receiver::addTimer(const ACE_Time_Value& delay, ZS2TimerHandler* handler)
{
    Z_TRACE("ZS2Receiver::addTimer");
    long id = handler->schedule(delay);
    if (id == -1) {
        _ft.error("schedule failed");
        return -1;
    }
    return static_cast<int>(id);
}

int ZS2Receiver::cancelTimer(int id)
{
    Z_TRACE("ZS2Receiver::cancelTimer");
    if (id < 0)
        return -1;
    return secs_detail::processDeadlines().cancel(id);
}

int ZS2Receiver::listTimer()
{
    Z_TRACE("ZS2Receiver::listTimer");
    dump();
    return 0;
}

// A timer that has expired reaches its callback only through the event
// loop. Without a running loop the wait would never end: after ten seconds
// the receiver goes without them (their callbacks must then never run).
void ZS2Receiver::waitForTimers()
{
    Z_TRACE("ZS2Receiver::~ZS2Receiver");
    ACE_Guard<ACE_Thread_Mutex> guard(m_timersLock);
    const ACE_Time_Value deadline = ACE_OS::gettimeofday() + ACE_Time_Value(10);
    while (m_timers > 0)
        if (m_timersGone.wait(&deadline) == -1 && errno == ETIME) {
            _ft.error("%d timer callbacks still pending: is the timer service running?\n", m_timers);
            return;
        }
}

void ZS2Receiver::timerMade()
{
    ACE_Guard<ACE_Thread_Mutex> guard(m_timersLock);
    ++m_timers;
}

void ZS2Receiver::timerReleased()
{
    ACE_Guard<ACE_Thread_Mutex> guard(m_timersLock);
    if (--m_timers == 0)
        m_timersGone.broadcast();
}

ZS2TransactionTimer* ZS2Receiver::reuseTimer()
{
    ACE_Guard<ACE_Thread_Mutex> guard(m_timersLock);
    if (m_keptTimers.empty())
        return nullptr;
    ZS2TransactionTimer* timer = m_keptTimers.back();
    m_keptTimers.pop_back();
    ++m_timers;
    return timer;
}

bool ZS2Receiver::keepTimer(ZS2TransactionTimer* timer)
{
    ACE_Guard<ACE_Thread_Mutex> guard(m_timersLock);
    const bool kept = m_keptTimers.size() < KEPT_TIMERS;
    if (kept)
        m_keptTimers.push_back(timer);
    if (--m_timers == 0)
        m_timersGone.broadcast();
    return kept;
}

bool ZS2Receiver::answers(const ZS2BlockHeader& r, const ZS2BlockHeader& h)
{
    return r.getDeviceId() == h.getDeviceId() && !r.isPrimary() && r.getStream() == h.getStream() &&
           r.getFunction() == h.getFunction() + 1 && r.getSystemBytes() == h.getSystemBytes();
}

ZS2BlockHeader ZS2Receiver::asReceived(const ZS2BlockHeader& header) const
{
    return header;
}

void ZS2Receiver::sendIllegalData(const ZS2BlockHeader& r)
{
    sendError(0x0907, r);
}

int ZS2Receiver::deliverPrimary(ZS2OStream* stream, ZS2Message* message, bool wait)
{
    ZS2MessageInfo* record = new ZS2MessageInfo(0, message);
    if (wait) {
        // The transaction keeps the peer's system bytes until the
        // application's reply goes out under them. It holds a record of its
        // own; the one queued here is the application's alone.
        ZS2MessageInfo* own = new ZS2MessageInfo;
        secs_detail::HeldTransaction t = secs_detail::Transactions(m_device).registerReceived(stream, own);
        if (!t) {
            _FunctionTracer("ZS2Receiver::parse").error("Can not create transaction info.\n");
            delete own;
            delete record;
            delete message;
            delete stream;
            return -1;
        }
        record->setTransactionID(t->self());
    } else {
        delete stream;
    }
    notifyEventInfo(record);
    return 0;
}

bool ZS2Receiver::deliverReply(ZS2TransactionInfo* t, int result, ZS2Message* message)
{
    return deliver(t, secs_detail::Transactions(m_device).finish(t, result, message), message);
}

bool ZS2Receiver::deliverRecord(ZS2TransactionInfo* t, ZS2MessageInfo* record, int result, ZS2Message* message)
{
    if (record) {
        record->setResult(result);
        record->setMessage(message);
        record->setDelete();
    }
    return deliver(t, record, message);
}

bool ZS2Receiver::deliver(ZS2TransactionInfo* t, ZS2MessageInfo* record, ZS2Message* message)
{
    if (!record) {
        // Another thread gave the primary its outcome first (its timer, a
        // lost link): the reply is not delivered a second time.
        const ZS2BlockHeader sent = t->header();
        _FunctionTracer("ZS2Receiver::parse")
            .error("The reply to S%dF%d (system bytes 0x%08X) came after its outcome: dropped.\n", sent.getStream(),
                   sent.getFunction(), sent.getSystemBytes());
        delete message;
        return false;
    }
    notifyEventInfo(record);
    return true;
}

int ZS2Receiver::parseStreamNine(char* data, int length)
{
    Z_TRACE("ZS2Receiver::parseStreamNine");
    ZS2BlockHeader complained;
    if (!complainedHeader(data, length, complained))
        return 1;
    const int function = reinterpret_cast<unsigned char*>(data)[3];
    secs_detail::Transactions transactions(m_device);
    // SEMI E5 S9F9 (transaction timer time-out) and S9F13 (conversation
    // time-out): the peer gave up waiting for our reply.
    if (function == 9 || function == 13) {
        transactions.end(complained, TT_RECEIVED_PRIMARY);
        return 0;
    }
    secs_detail::Transactions::Claim claimed = transactions.claim(
        complained, TT_SENT_PRIMARY, [](ZS2TransactionInfo&) { return secs_detail::Transactions::TAKE; });
    if (!claimed.found)
        return 1;
    ZS2TransactionInfo* t = claimed.transaction.get();
    std::unique_ptr<ZS2OStream> received(streamOf(data, length));
    ZS2Message* message = make(received.get());
    if (message && !message->noise()) {
        deliverReply(t, ZS2MessageInfo::MESSAGE, message);
    } else {
        ACE_ERROR((LM_ERROR, "Receive illegal S9Fx data.\n"));
        delete message;
        transactions.end(t);
    }
    return 1;
}
