#include "ZS2Device.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>
#include <ace/OS_NS_sys_time.h>
#include <ace/OS_NS_unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "DeviceParameter.h"
#include "SECSXmlParser.h"
#include "ZS2DefineMessage.h"
#include "ZS2Driver.h"
#include "ZS2HSMSReceiver.h"
#include "ZS2Message.h"
#include "ZS2Receiver.h"
#include "ZS2SECSReceiver.h"
#include "ZS2Sender.h"
#include "ZS2Serial.h"
#include "ZS2Socket.h"
#include "ZS2TransactionManager.h"
#include "detail/Milliseconds.h"
#include "detail/TaskThread.h"
#include "detail/Trace.h"
#include "detail/Transactions.h"
#include "zellib.h"

ZS2Device::ZS2Device()
    : m_deviceId(0), m_role(0), m_name(), m_table(ZS2TransactionManager::instance()), m_driver(nullptr),
      m_sender(nullptr), m_receiver(nullptr), m_driverOpened(false),
      m_closeLimitMs(DEFAULT_CLOSE_LIMIT_MS), m_layer(nullptr), m_trace(nullptr)
{
    Z_TRACE_CTOR("ZS2Device::ZS2Device");
    if (m_table)
        m_table->attach();
}

ZS2Device::~ZS2Device()
{
    Z_TRACE_CTOR("ZS2Device::~ZS2Device");
    secs_detail::stopTaskThread(*this);
    shutdown();
    // Once the threads that trace have ended: what they handed over is written.
    delete m_trace.exchange(nullptr);
    m_inquiries.clear();
    // The table is shared by the devices of the process: the last one takes
    // it along, so that a device made later starts with a new table.
    if (m_table && m_table->detach() == 0 &&
        m_table == __atomic_load_n(&ZS2TransactionManager::_trans_mgr, __ATOMIC_ACQUIRE))
        ZS2TransactionManager::close_singleton();
}

// The order matters: no thread of the connection may outlive what it uses.
// The reading thread ends with close(); then the receiver and sender threads
// are ended and joined; the receiver is destroyed first, because it waits
// for timer callbacks already on their way, which use the sender and the
// driver.
void ZS2Device::shutdown()
{
    // A driver whose open failed has nothing to close.
    if (m_driver && m_driverOpened) {
        drain();
        m_driver->close();
    }
    m_driverOpened = false;
    if (m_receiver)
        m_receiver->stop();
    if (m_sender)
        m_sender->stop();
    if (m_table)
        secs_detail::Transactions(this).endAll();
    delete m_receiver;
    delete m_sender;
    delete m_driver;
    m_receiver = nullptr;
    m_sender = nullptr;
    m_driver = nullptr;
}

// What send() accepted goes out before the link closes, within the close
// limit; what is still queued after it is reported as it fails (a record
// for each primary with the wait bit, a text for the rest).
void ZS2Device::drain()
{
    if (m_sender && !m_sender->drain(secs_detail::fromMilliseconds(m_closeLimitMs)))
        _FunctionTracer("ZS2Device::close")
            .error("Not everything queued went out within %ld ms; the rest is not sent.\n", m_closeLimitMs);
}

int ZS2Device::setTrace(const char* path)
{
    Z_TRACE("ZS2Device::setTrace");
    if (m_sender) {
        _ft.error("The trace is chosen before the device is initialized.\n");
        return -1;
    }
    std::unique_ptr<secs_detail::Trace> chosen;
    if (path && path[0] != '\0') {
        chosen.reset(new secs_detail::Trace(path));
        if (!chosen->opened()) {
            _ft.error("The trace file %s cannot be opened: %s\n", path, std::strerror(errno));
            return -1;
        }
    }
    delete m_trace.exchange(chosen.release());
    return 0;
}

void ZS2Device::setCloseLimit(long ms)
{
    m_closeLimitMs = ms;
}

// The built-in definitions are registered before the file is read, so that the file can change
// them. An empty path or an unreadable file counts as success: the built-in definitions then stand
// alone.
int ZS2Device::initxml(DeviceParameter* parameter)
{
    Z_TRACE("ZS2Device::initxml");
    ZS2DefineMessage::define();
    const char* path = parameter->xmlFile;
    if (path[0] == '\0' || ACE_OS::access(path, R_OK) != 0)
        return 0;
    _ft.debug("SECS Message Definition file is found (%s).\n", path);
    return SECSXmlParser::instance()->parseMessage(path);
}

int ZS2Device::initialize(DeviceParameter* parameter)
{
    Z_TRACE("ZS2Device::initialize");
    int loaded = initxml(parameter);
    if (loaded < 0)
        return loaded;
    // SECS-I has no control transactions: the sender's T6 stays unused. Its
    // receiver runs the inter-block timer T4 of the serial settings.
    if (parameter->protocol != 1) {
        ZS2SECSReceiver* receiver = new ZS2SECSReceiver(this);
        receiver->T4(static_cast<const SerialParameter*>(parameter)->t4);
        return start(parameter, receiver, new ZS2Serial, "SECS-I", 0);
    }
    const SocketParameter* hsms = static_cast<const SocketParameter*>(parameter);
    return start(parameter, new ZS2HSMSReceiver(this), new ZS2Socket, "HSMS", hsms->t6);
}

int ZS2Device::start(DeviceParameter* parameter, ZS2Receiver* receiver, ZS2Driver* driver,
                     const char* protocol, long t6)
{
    Z_TRACE("ZS2Device::initialize");
    // Both objects go into the members before the first step that can fail, so that fail()
    // destroys them through shutdown(). The sender must also exist before the driver opens: the
    // reading thread starts there and may call queueControl() or disconnected() at once.
    m_receiver = receiver;
    m_driver = driver;
    m_sender = new ZS2Sender(this);
    m_deviceId = parameter->deviceId;
    // Only the host role is stored; for equipment the constructor's 0 stays.
    if (parameter->isHost)
        m_role = 1;
    m_table->sourceId(parameter->sourceId);
    // The intervals are in place before the sender thread starts reading them.
    m_sender->T6(t6);
    m_sender->T3(parameter->t3);
    m_sender->setLinktestTime(parameter->linktestTime);
    if (m_driver->initialize(parameter, this) < 0)
        return fail("(%t) device module is not initalized %s %d\n", protocol, parameter->deviceId);
    if (m_driver->open() < 0)
        return fail("(%t) device module is not opened %s %d\n", protocol, parameter->deviceId);
    // Set only after a successful open, because shutdown() closes the driver on the strength of
    // this flag. From here on, a failing sender or receiver start closes the link too.
    m_driverOpened = true;
    if (m_sender->open(nullptr) < 0)
        return fail("(%t) sender is not opend %s %d\n", protocol, parameter->deviceId);
    if (m_receiver->open(nullptr) < 0)
        return fail("(%t) receiver is not opend %s %d\n", protocol, parameter->deviceId);
    return 0;
}

// The text's %s and %d take protocol and deviceId, in that order. The -1 becomes the result of
// start().
int ZS2Device::fail(const char* text, const char* protocol, int deviceId)
{
    _FunctionTracer("ZS2Device::initialize").aceError(text, protocol, deviceId);
    shutdown();
    return -1;
}

int ZS2Device::open(void*)
{
    Z_TRACE("ZS2Device::open");
    // Keeps to one dispatcher: a second call while the thread runs changes nothing and succeeds.
    if (thr_count() > 0)
        return 0;
    return secs_detail::startTaskThread(*this, _ft);
}

// A dispatcher that still runs is not ended first; open() then just returns 0.
int ZS2Device::restart(void* args)
{
    Z_TRACE("ZS2Device::restart");
    return open(args);
}

// The dispatcher takes commands and discards them; an empty one ends it. It
// wakes once a second, at the next whole second.
int ZS2Device::svc()
{
    Z_TRACE("ZS2Device::svc");
    for (;;) {
        ACE_Message_Block* block = nullptr;
        // getq() expects an absolute time. At 10.7 s the deadline is 11.0 s, so this wait lasts
        // 0.3 s and the following ones about 1 s.
        ACE_Time_Value deadline(ACE_OS::gettimeofday().sec() + 1);
        if (getq(block, &deadline) == -1) {
            // A timeout only starts the next wait. A deactivated queue, or another error, ends the
            // thread.
            if (errno == EWOULDBLOCK && !msg_queue()->deactivated())
                continue;
            break;
        }
        // The length is taken before release(), which may free the block.
        const bool end = block->length() == 0;
        block->release();
        if (end)
            break;
    }
    ACE_DEBUG((LM_DEBUG, "(%t) %s \"device %d\" dispatcher is deleted.\n", m_name, getDeviceId()));
    return 0;
}

int ZS2Device::put(ACE_Message_Block* block, ACE_Time_Value* timeout)
{
    return putq(block, timeout);
}

// What ends the dispatcher is the block's length, not its text. A text is copied with its
// terminating zero, so "abc" gets a block of 3 + 129 = 132 bytes and length 4; with null nothing
// is copied, and the length stays 0.
int ZS2Device::putCommand(char* text)
{
    Z_TRACE("ZS2Device::putCommand");
    const size_t length = text ? std::strlen(text) : 0;
    ACE_Message_Block* block = new (std::nothrow) ACE_Message_Block(text ? length + 129 : 513);
    // The block object can be made while its data buffer cannot, hence the second test.
    if (!block || !block->base()) {
        delete block;
        errno = ENOMEM;
        return -1;
    }
    if (text)
        block->copy(text, length + 1);
    if (put(block) == -1) {
        ACE_ERROR((LM_ERROR, "(%t) %p\n", text ? "put_next" : "put"));
        // The queue did not take the block, so it is still owned here.
        block->release();
    }
    return 0;
}

int ZS2Device::close(int flags)
{
    Z_TRACE("ZS2Device::close");
    if (flags < 0 && m_driver) {
        m_receiver->close(static_cast<u_long>(flags));
        m_sender->close(static_cast<u_long>(flags));
        drain();
        m_driver->close();
        m_driverOpened = false;
        // The reading thread has ended: the link's end and the primaries it
        // ended are traced.
        if (secs_detail::Trace* t = trace())
            t->flush();
    }
    _ft.aceDebug("(%t) thread is exiting with status %d in module %s\n", flags, m_name);
    return 0;
}

int ZS2Device::send(ZS2Message* message)
{
    Z_TRACE("ZS2Device::send");
    return send(message, nullptr);
}

int ZS2Device::send(ZS2Message* message, void* userData)
{
    Z_TRACE("ZS2Device::send");
    return m_sender ? m_sender->send(message, userData) : -1;
}

int ZS2Device::send_s(ZS2Message* message, void* userData)
{
    Z_TRACE("ZS2Device::send_s");
    return send(message, userData);
}

int ZS2Device::receive(ZS2MessageInfo& info)
{
    Z_TRACE("ZS2Device::receive");
    return m_receiver ? m_receiver->receive(info) : -1;
}

int ZS2Device::receiveWithLimit(ZS2MessageInfo& info, ACE_Time_Value* limit)
{
    Z_TRACE("ZS2Device::receiveWithLimit");
    return m_receiver ? m_receiver->receiveWithLimit(info, limit) : -1;
}

int ZS2Device::sense(ZS2MessageInfo& info)
{
    Z_TRACE("ZS2Device::sense");
    return m_receiver ? m_receiver->sense(info) : -1;
}

int ZS2Device::cancelReceive()
{
    Z_TRACE("ZS2Device::cancelReceive");
    return m_receiver ? m_receiver->stopReceive() : -1;
}

int ZS2Device::stop_receive()
{
    // The empty command queues behind commands already waiting, so the dispatcher takes those
    // first. The result is that of cancelReceive() alone.
    Z_TRACE("ZS2Device::receive");
    putCommand(nullptr);
    return cancelReceive();
}

ZS2Message* ZS2Device::addInquiry(ZS2MultiBlock* block)
{
    Z_TRACE("ZS2Device::addInquiry");
    ACE_Guard<ACE_Thread_Mutex> guard(m_inquiryLock);
    ZS2Message* inquiry = ZS2Message::makeInquiry(block->message);
    // Without an inquiry the block is not kept and stays with the caller.
    if (inquiry)
        m_inquiries.push_back(block);
    return inquiry;
}

// A grant answers the inquiry one function before it, under the inquiry's
// transaction number.
ZS2Message* ZS2Device::removeInquiry(ZS2Message* grant)
{
    Z_TRACE("ZS2Device::addInquiry");
    ACE_Guard<ACE_Thread_Mutex> guard(m_inquiryLock);
    for (auto entry = m_inquiries.begin(); entry != m_inquiries.end(); ++entry) {
        ZS2MultiBlock* block = *entry;
        // With S2F39 as the inquiry, sf is 2 x 256 + 39 = 551, and its grant S2F40 has 552. The
        // transaction number tells apart several open inquiries of the same kind.
        if (block->sf == grant->sf() - 1 && block->message->transNum() == grant->transNum()) {
            // The message is taken out first, because the record holding it is deleted before the
            // return.
            ZS2Message* message = block->message;
            m_inquiries.erase(entry);
            delete block;
            return message;
        }
    }
    return nullptr;
}

int ZS2Device::connected()
{
    Z_TRACE("ZS2Device::connected");
    return 0;
}

int ZS2Device::disconnected()
{
    Z_TRACE("ZS2Device::disconnected");
    // What the reading thread handed on before the link went is parsed
    // first: a reply read just before it ends its primary as a reply.
    if (m_receiver)
        m_receiver->flush(secs_detail::fromMilliseconds(m_closeLimitMs));
    secs_detail::Transactions(this).endAll();
    if (m_receiver)
        m_receiver->linkLost();
    return 1;
}

int ZS2Device::setDeviceId(int id)
{
    Z_TRACE("ZS2Device::setDeviceId");
    // The exchange reads the old id and stores the new one in a single step. An id set before
    // initialize() does not last: start() overwrites it with the parameter's.
    int previous = m_deviceId.exchange(id);
    if (m_driver)
        m_driver->deviceId(id);
    return previous;
}

void ZS2Device::hexDump(bool on)
{
    Z_TRACE("ZS2Device::doDump");
    // Without a driver the switch is not remembered.
    if (m_driver)
        m_driver->hexDump(on);
}

void ZS2Device::setName(const char* name)
{
    Z_TRACE("ZS2Device::setName");
    // strncpy() adds no terminator when the name fills the space, so the last byte is set
    // separately. A name of 60 characters keeps its first 47; null gives an empty name.
    std::strncpy(m_name, name ? name : "", sizeof m_name - 1);
    m_name[sizeof m_name - 1] = '\0';
}
