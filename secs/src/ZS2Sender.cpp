#include "ZS2Sender.h"

#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>
#include <ace/OS_NS_sys_time.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "ZS2BlockHeader.h"
#include "ZS2Device.h"
#include "ZS2Driver.h"
#include "ZS2MessageInfo.h"
#include "ZS2Receiver.h"
#include "ZS2Stream.h"
#include "ZS2TransactionInfo.h"
#include "ZS2TransactionManager.h"
#include "detail/BigEndian.h"
#include "detail/Milliseconds.h"
#include "detail/RuntimeThread.h"
#include "detail/Transactions.h"
#include "detail/TaskThread.h"
#include "zellib.h"

namespace {

void setSystemBytes(ZS2OStream* stream, unsigned int id)
{
    secs_detail::putBigEndian<std::uint32_t>(id, reinterpret_cast<unsigned char*>(stream->ptop()) + 6);
}

ZS2BlockHeader headerOf(const ZS2OStream* stream)
{
    ZS2BlockHeader header;
    stream->blockHeader(header);
    return header;
}

}  // namespace

ZS2Sender::ZS2Sender(ZS2Device* device)
    : m_device(device), m_receiver(nullptr), m_driver(nullptr), m_opened(false), m_waiting(0),
      m_lastLength(0)
{
    Z_TRACE_CTOR("ZS2Sender::ZS2Sender");
    msg_queue(&m_queue);
}

ZS2Sender::~ZS2Sender()
{
    Z_TRACE_CTOR("ZS2Sender::~ZS2Sender");
    ACE_Message_Block* block = nullptr;
    ACE_Time_Value now = ACE_Time_Value::zero;
    msg_queue()->activate();
    while (getq(block, &now) != -1) {
        if (block->msg_type() == ACE_Message_Block::MB_DATA && block->length() == sizeof(Request)) {
            Request request;
            std::memcpy(&request, block->rd_ptr(), sizeof request);
            discard(request);
        }
        block->release();
    }
}

void ZS2Sender::T3(long ms) { m_t3 = secs_detail::fromMilliseconds(ms); }
void ZS2Sender::T6(long ms) { m_t6 = secs_detail::fromMilliseconds(ms); }
void ZS2Sender::setLinktestTime(long ms) { m_linktest = secs_detail::fromMilliseconds(ms); }
long ZS2Sender::T3() const { return secs_detail::toMilliseconds(m_t3); }
long ZS2Sender::T6() const { return secs_detail::toMilliseconds(m_t6); }
long ZS2Sender::getLinktestTime() const { return secs_detail::toMilliseconds(m_linktest); }

int ZS2Sender::open(void*)
{
    Z_TRACE("ZS2Sender::open");
    m_receiver = m_device->getReceiver();
    m_driver = m_device->getDriver();
    m_opened = true;
    return secs_detail::startTaskThread(*this, _ft);
}

int ZS2Sender::close(u_long flags)
{
    Z_TRACE("ZS2Sender::close");
    _ft.aceDebug("(%t) thread is exiting with status %d.\n", static_cast<int>(flags));
    return 0;
}

int ZS2Sender::put(ACE_Message_Block* block, ACE_Time_Value* timeout)
{
    Z_TRACE("ZS2Sender::put");
    return putq(block, timeout);
}

bool ZS2Sender::drain(const ACE_Time_Value& limit)
{
    Z_TRACE("ZS2Sender::drain");
    return m_drained.flush(*this, limit);
}

int ZS2Sender::stop()
{
    Z_TRACE("ZS2Sender::stop");
    return secs_detail::stopTaskThread(*this);
}

// SEMI E37: Select.req, Deselect.req and Linktest.req await their response
// under T6 (the SType, the low byte of the header's block field).
bool ZS2Sender::awaitsResponse(ZS2OStream* stream)
{
    const int type = headerOf(stream).getBlock();
    return type == 1 || type == 3 || type == 5;
}

int ZS2Sender::send(ZS2Message* message, void* userData)
{
    Z_TRACE("ZS2Sender::send");
    return sendWithT3(message, userData, 0);
}

int ZS2Sender::sendWithT3(ZS2Message* message, void* userData, long t3Ms)
{
    Z_TRACE("ZS2Sender::send");
    if (!m_device->getDriver()->canSend()) {
        _ft.error("driver can not send message.\n");
        return -1;
    }
    ZS2OStream* stream = newStream();
    if (!message || !stream->set(message) || !stream->good()) {
        _ft.aceError("%T secs stream buffer making error.\n");
        delete stream;
        return -1;
    }
    m_lastLength = stream->pcount();
    return send(stream, userData, t3Ms);
}

// A device tends to send messages of similar length again and again (event
// reports, their acknowledgements). Written into the stream's first block, a
// long message grows it by doubling, each step a new block and a copy of
// everything so far; so a stream starts with a block as long as the message
// encoded last, up to the caller's frame limit (longer messages are rare,
// and a stream that turns out shorter keeps no more than that).
ZS2OStream* ZS2Sender::newStream()
{
    ZS2OStream* stream = new ZS2OStream;
    const int expected = m_lastLength;
    if (expected > ZS2StreamBuf::INITIAL_SIZE && expected <= CALLER_FRAME_LIMIT)
        if (char* block = new (std::nothrow) char[static_cast<size_t>(expected)])
            stream->rdbuf()->setbuf(block, expected);
    return stream;
}

// A message of the application is data whatever its header holds: only the
// driver's own builders queue control messages (sendControl).
int ZS2Sender::send(ZS2OStream* stream, void* userData)
{
    return send(stream, userData, 0);
}

int ZS2Sender::send(ZS2OStream* stream, void* userData, long t3Ms)
{
    Z_TRACE("ZS2Sender::send");
    secs_detail::Transactions transactions(m_device);
    Request request = {stream, nullptr, nullptr, false, t3Ms};
    int result = -1;
    if (stream->isPrimary()) {
        ZS2MessageInfo* record = new ZS2MessageInfo(0, nullptr);
        record->setUserPtr(userData);
        if (stream->isWait()) {
            std::unique_lock<std::mutex> handing;
            if (takeHandOver(request, handing))
                return sendPrimaryHere(stream, record, t3Ms);
            secs_detail::HeldTransaction t = transactions.registerSent(stream, record);
            if (!t) {
                _ft.error("not entry transaction. \n");
                delete stream;
                delete record;
                return -1;
            }
            result = static_cast<int>(t->self() & 0xFFFF);
            request.transaction = t.release();
        } else {
            // SEMI E5: every message carries system bytes of its own, also
            // without a reply to tie to them; a SECS-I receiver takes two
            // blocks with the same header for one sent twice.
            request.record = record;
            setSystemBytes(stream, m_device->getTransactionManager()->getTransactionId());
        }
    } else if (secs_detail::HeldTransaction t = transactions.findReceived(stream)) {
        result = static_cast<int>(t->self() & 0xFFFF);
        request.transaction = t.release();
    } else {
        _ft.error("Can't find transaction of received primary.\n");
        result = headerOf(stream).getTransaction();
    }
    return queue(request, result);
}

// Neither record nor transaction: the sender thread registers a request
// that awaits its response.
int ZS2Sender::sendControl(ZS2OStream* stream)
{
    Z_TRACE("ZS2Sender::send");
    const Request request = {stream, nullptr, nullptr, true, 0};
    return queue(request, 0);
}

// How a request joins the queue. The application's messages wait while the
// queue is full. A stream 9 message, which the runtime's own threads send
// (the reading thread, the receiver thread, the timer thread), never waits:
// it is an error report, dropped with a text when there is no room. A
// control message is never dropped and never waits: the link's answers
// (Select.rsp, Linktest.rsp, Reject.req, Deselect.rsp) go out whatever the
// application has queued.
int ZS2Sender::enqueue(ACE_Message_Block* block, const Request& request)
{
    if (request.control)
        return m_queue.enqueueUnbounded(block);
    if (headerOf(request.stream).getStream() != 9)
        return put(block);
    ACE_Time_Value now = ACE_Time_Value::zero;
    if (put(block, &now) != -1)
        return 0;
    const ZS2BlockHeader header = headerOf(request.stream);
    _FunctionTracer("ZS2Sender::send")
        .error("The sender queue is full: S9F%d (system bytes 0x%08X) is dropped.\n", header.getFunction(),
               header.getSystemBytes());
    return -1;
}

// A frame up to this size goes out in the caller's thread; a longer one,
// which the system may not take at once, is written by the sender thread, so
// that send() returns while the peer is still reading it.
bool ZS2Sender::mayHandOverHere(const Request& request) const
{
    return m_opened && m_driver->writesInCaller() && !request.control && !secs_detail::RuntimeThread::current() &&
           request.stream->pcount() <= CALLER_FRAME_LIMIT && headerOf(request.stream).getStream() != 9;
}

// The check for queued requests and the hand-over are one step under the
// hand-over lock: the sender thread takes the same lock for each request it
// has taken from the queue, and counts it as waiting until it is out. A
// caller never waits for the lock: while another thread hands a request
// over, the caller's joins the queue behind it. So send() never waits for
// the sender thread, which may itself wait for a lock the caller holds (a
// Separate.req that is out ends the connection under the driver's status
// lock, under which a link-state callback may send).
bool ZS2Sender::takeHandOver(const Request& request, std::unique_lock<std::mutex>& handing)
{
    if (!mayHandOverHere(request))
        return false;
    handing = std::unique_lock<std::mutex>(m_handOver, std::try_to_lock);
    return handing.owns_lock() && m_waiting == 0;
}

bool ZS2Sender::handOverHere(const Request& request)
{
    std::unique_lock<std::mutex> handing;
    if (!takeHandOver(request, handing))
        return false;
    transmit(request);
    return true;
}

int ZS2Sender::queue(const Request& request, int result)
{
    Z_TRACE("ZS2Sender::send");
    if (handOverHere(request))
        return result;
    ACE_Message_Block* block = new (std::nothrow) ACE_Message_Block(sizeof request);
    if (block && block->base()) {
        block->copy(reinterpret_cast<const char*>(&request), sizeof request);
        ++m_waiting;
        if (enqueue(block, request) != -1)
            return result;
        --m_waiting;
        block->release();
    } else {
        delete block;
        _ft.error("Can't allocate message block.\n");
        errno = ENOMEM;
    }
    discard(request);
    return -1;
}

// A request that will not be sent: a primary's transaction ends with it.
void ZS2Sender::discard(const Request& request)
{
    secs_detail::HeldTransaction t = secs_detail::HeldTransaction::adopt(request.transaction);
    if (t && t->buffer() == request.stream) {
        secs_detail::Transactions(m_device).end(t.get());
    } else {
        delete request.stream;
        delete request.record;
    }
}

int ZS2Sender::svc()
{
    Z_TRACE("ZS2Sender::svc");
    const secs_detail::RuntimeThread mark;
    for (;;) {
        ACE_Message_Block* block = nullptr;
        int got;
        if (m_linktest == ACE_Time_Value::zero) {
            got = getq(block);
        } else {
            ACE_Time_Value deadline = ACE_OS::gettimeofday() + m_linktest;
            got = getq(block, &deadline);
        }
        if (got == -1) {
            if (errno == EWOULDBLOCK && !msg_queue()->deactivated()) {
                sendLinktest();
                continue;
            }
            break;
        }
        if (m_drained.taken(block))
            continue;
        if (block->length() == 0) {
            block->release();
            break;
        }
        Request request;
        std::memcpy(&request, block->rd_ptr(), sizeof request);
        block->release();
        std::lock_guard<std::mutex> handing(m_handOver);
        transmit(request);
        --m_waiting;
    }
    return 0;
}

void ZS2Sender::transmit(const Request& request)
{
    ZS2OStream* stream = request.stream;
    secs_detail::HeldTransaction t = secs_detail::HeldTransaction::adopt(request.transaction);
    if (request.control) {
        if (awaitsResponse(stream))
            sendControlRequest(stream, request.record);
        else
            sendUnregistered(stream, request.record, TT_CONTROL);
    } else if (stream->isPrimary()) {
        if (t)
            sendPrimary(t.get(), request.t3Ms);
        else
            sendUnregistered(stream, request.record, TT_SENT_PRIMARY);
    } else if (t) {
        sendReply(t.get(), stream);
    } else {
        sendUnregistered(stream, request.record, TT_RECEIVED_PRIMARY);
    }
}

void ZS2Sender::sendLinktest()
{
    Z_TRACE("ZS2Sender::svc");
    if (ZS2OStream* linktest = m_driver->makeLinktestMessage())
        sendControlRequest(linktest, nullptr);
}

void ZS2Sender::sendControlRequest(ZS2OStream* stream, ZS2MessageInfo* record)
{
    Z_TRACE("ZS2Sender::svc");
    secs_detail::Transactions transactions(m_device);
    secs_detail::HeldTransaction t = transactions.registerControl(stream, record);
    if (!t) {
        _ft.error("Not entry transaction. \n");
        delete stream;
        delete record;
        return;
    }
    transactions.arm(t.get(), m_t6);
    // A response or T6 may have ended the transaction meanwhile; end() then
    // finds nothing to do.
    if (m_driver->send(t.get()) != 0)
        transactions.end(t.get());
}

ACE_Time_Value ZS2Sender::t3Of(long t3Ms) const
{
    return t3Ms > 0 ? secs_detail::fromMilliseconds(t3Ms) : m_t3;
}

void ZS2Sender::sendPrimary(ZS2TransactionInfo* t, long t3Ms)
{
    Z_TRACE("ZS2Sender::svc");
    // The link was lost while the request was queued: the transaction and
    // its record are gone with it.
    if (secs_detail::Transactions(m_device).arm(t, t3Of(t3Ms)) == secs_detail::Transactions::ENDED) {
        _ft.error("Not found send primary transaction. \n");
        return;
    }
    writePrimary(t);
}

// A primary that goes out at once in the caller's thread (which holds the
// hand-over lock) is listed with its T3 started in one step.
int ZS2Sender::sendPrimaryHere(ZS2OStream* stream, ZS2MessageInfo* record, long t3Ms)
{
    Z_TRACE("ZS2Sender::send");
    secs_detail::HeldTransaction t =
        secs_detail::Transactions(m_device).registerSentArmed(stream, record, t3Of(t3Ms));
    if (!t) {
        _ft.error("not entry transaction. \n");
        delete stream;
        delete record;
        return -1;
    }
    const int result = static_cast<int>(t->self() & 0xFFFF);
    writePrimary(t.get());
    return result;
}

void ZS2Sender::writePrimary(ZS2TransactionInfo* t)
{
    Z_TRACE("ZS2Sender::svc");
    if (m_driver->send(t) != 0) {
        _ft.error("Send error.\n");
        // T3 may have expired during the send and delivered the record
        // already; then there is nothing left to end.
        if (ZS2MessageInfo* record = secs_detail::Transactions(m_device).takeRecord(t))
            m_receiver->notifyEventInfo(record);
    }
}

// Ending the transaction first keeps it this thread's alone: a stream 9
// message or a lost link can no longer reach it.
void ZS2Sender::sendReply(ZS2TransactionInfo* t, ZS2OStream* stream)
{
    Z_TRACE("ZS2Sender::svc");
    if (secs_detail::Transactions(m_device).end(t)) {
        delete t->exchangeBuffer(stream);
        if (m_driver->send(t) != 0) {
            _ft.error("Error send message. \n");
            reportNotSent(t->header());
        }
    } else {
        _ft.error("Not find transaction of received primary. \n");
        sendUnregistered(stream, nullptr, TT_RECEIVED_PRIMARY);
    }
}

// A message that needs no registered transaction goes out under a
// transaction object of its own, with the system bytes of its header.
void ZS2Sender::sendUnregistered(ZS2OStream* stream, ZS2MessageInfo* record, int type)
{
    const ZS2BlockHeader header = headerOf(stream);
    ZS2TransactionInfo t(static_cast<int>(header.getSystemBytes()), stream, record);
    t.type(static_cast<TransactionType>(type));
    if (m_driver->send(&t) != 0)
        reportNotSent(header);
}

// A message without a record that the driver could not send: the log is
// the only place to tell it.
void ZS2Sender::reportNotSent(const ZS2BlockHeader& header)
{
    _FunctionTracer("ZS2Sender::svc")
        .error("S%dF%d (system bytes 0x%08X) is not sent.\n", header.getStream(), header.getFunction(),
               header.getSystemBytes());
}
