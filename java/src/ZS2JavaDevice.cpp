#include "ZS2JavaDevice.h"

#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>
#include <ace/OS_NS_sys_time.h>
#include <ace/OS_NS_unistd.h>

#include <cerrno>
#include <new>
#include <stdexcept>

#include "DeviceParameter.h"
#include "JSConverters.h"
#include "ZS2Driver.h"
#include "ZS2Message.h"
#include "ZS2MessageInfo.h"
#include "zellib.h"

ZS2JavaDevice::ZS2JavaDevice(const char* name)
    : m_name(name), m_logMask(ACE_Log_Msg::instance()->priority_mask(ACE_Log_Msg::THREAD)), m_device(nullptr),
      m_sourceId(0), m_closed(true), m_state(ZS2Session::DOWN), m_deviceOpen(false), m_env(nullptr), m_looping(false)
{
    Z_TRACE_CTOR("ZS2JavaDevice::ZS2JavaDevice");
}

ZS2JavaDevice::~ZS2JavaDevice()
{
    Z_TRACE_CTOR("ZS2JavaDevice::~ZS2JavaDevice");
    if (m_device) {
        stopLoop();
        close(0);
    }
}

ZS2JavaDevice* ZS2JavaDevice::instance()
{
    Z_TRACE_CTOR("ZS2JavaDevice::instance");
    // Never destroyed: Java threads may still call in while the process ends.
    static ZS2JavaDevice* const task = new ZS2JavaDevice("MORVANE");
    return task;
}

int ZS2JavaDevice::init(JNIEnv* env)
{
    Z_TRACE_CTOR("ZS2JavaDevice::init");
    m_env = env;
    try {
        initConverters(env);
    } catch (const std::runtime_error& error) {
        _ft.error("Error class setting(%s).\n", error.what());
        return -1;
    }
    return 0;
}

int ZS2JavaDevice::open(void* parameter)
{
    Z_TRACE("ZS2JavaDevice::open");
    DeviceParameter* record = static_cast<DeviceParameter*>(parameter);
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        m_state = ZS2Session::DOWN;
    }
    m_device = new ZS2Session;
    m_device->setName(m_name.c_str());
    m_device->onLinkState([this](ZS2Session::LinkState state) { stateChanged(state); });
    if (m_device->initialize(record) < 0) {
        _ft.error("Morvane manager does not initialize device.\n");
        delete m_device;
        m_device = nullptr;
        return -1;
    }
    m_sourceId = static_cast<unsigned>(record->sourceId);
    {
        std::lock_guard<std::mutex> guard(m_listLock);
        m_closed = false;
    }
    m_looping = true;
    if (activate(THR_NEW_LWP | THR_JOINABLE, 1) == -1) {
        ACE_ERROR((LM_ERROR, "%p\n", "spawn"));
        m_looping = false;
        std::lock_guard<std::mutex> guard(m_listLock);
        m_closed = true;
        delete m_device;
        m_device = nullptr;
        return -1;
    }
    m_device->hexDump(record->hexDump != 0);
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        m_deviceOpen = true;
    }
    return 0;
}

int ZS2JavaDevice::stopLoop()
{
    Z_TRACE("ZS2JavaDevice::stopLoop");
    ACE_Message_Block* hangup = new (std::nothrow) ACE_Message_Block(0, ACE_Message_Block::MB_HANGUP);
    if (!hangup) {
        errno = ENOMEM;
        return -1;
    }
    if (putq(hangup) == -1) {
        _ft.aceError("(%t) %p\n", "putq");
        hangup->release();
    }
    return 0;
}

// The task's thread looks at its queue before each receive of the device; a
// hang-up queued while it waits there is seen once that receive returns,
// which is ended over and over until the thread is gone: a stop that comes
// before the receive has begun would otherwise be lost.
void ZS2JavaDevice::endLoop()
{
    while (m_looping) {
        m_device->cancelReceive();
        ACE_OS::sleep(ACE_Time_Value(0, 1000));
    }
    wait();
}

int ZS2JavaDevice::close(int)
{
    Z_TRACE("ZS2JavaDevice::close");
    if (!m_device)
        return 0;
    endLoop();
    {
        std::lock_guard<std::mutex> guard(m_listLock);
        m_closed = true;
    }
    m_entryAdded.notify_all();
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        m_deviceOpen = false;
    }
    m_stateChanged.notify_all();
    // The closed link ends every request in progress with LINK_LOST; the
    // device goes once the last of them has left it.
    m_device->close(-1);
    std::unique_lock<std::shared_mutex> inUse(m_inUse);
    delete m_device;
    m_device = nullptr;
    inUse.unlock();
    // What the closed device received and nobody took goes with it.
    discardEntries();
    return 0;
}

void ZS2JavaDevice::discardEntries()
{
    std::lock_guard<std::mutex> guard(m_listLock);
    for (Entry& entry : m_entries)
        delete entry.message;
    m_entries.clear();
}

int ZS2JavaDevice::send(ZS2Message* message)
{
    Z_TRACE("ZS2JavaDevice::send");
    if (!m_device)
        return -1;
    const int result = m_device->send(message);
    // A primary without the wait bit has no transaction number: the -1 of
    // its queued send is no failure unless the link could not take it.
    if (result < 0 && message->isPrimary() && !message->reply() && m_device->getDriver()->canSend())
        return 0;
    return result;
}

// The table issues the system bytes of a primary as the source id in the
// upper half and its 16-bit number in the lower.
unsigned ZS2JavaDevice::transactionId(int number) const
{
    return m_sourceId << 16 | (static_cast<unsigned>(number) & 0xFFFF);
}

ZS2Answer ZS2JavaDevice::request(const ZS2Message& primary, std::chrono::milliseconds timeout)
{
    std::shared_lock<std::shared_mutex> inUse(m_inUse);
    if (!m_device) {
        ZS2Answer closed;
        closed.reason = "the device is not open";
        return closed;
    }
    return m_device->request(primary, timeout);
}

bool ZS2JavaDevice::takeOldest(Entry& entry)
{
    if (m_entries.empty())
        return false;
    entry = m_entries.front();
    m_entries.pop_front();
    return true;
}

void ZS2JavaDevice::collect(ZS2MessageInfo& record)
{
    Entry entry;
    entry.result = record.getResult();
    entry.transactionId = record.getTransactionID();
    entry.message = record.getMessageAndClear();
    {
        std::lock_guard<std::mutex> guard(m_listLock);
        m_entries.push_back(entry);
    }
    m_entryAdded.notify_one();
}

ZS2Message* ZS2JavaDevice::receive()
{
    Z_TRACE("ZS2JavaDevice::receive");
    std::unique_lock<std::mutex> guard(m_listLock);
    for (;;) {
        Entry entry;
        while (takeOldest(entry)) {
            if (entry.message)
                return entry.message;
        }
        if (m_closed)
            return nullptr;
        m_entryAdded.wait(guard);
    }
}

int ZS2JavaDevice::receiveFor(std::chrono::milliseconds limit, Entry& entry)
{
    Z_TRACE("ZS2JavaDevice::receive");
    std::unique_lock<std::mutex> guard(m_listLock);
    const bool ready =
        m_entryAdded.wait_for(guard, limit, [this] { return !m_entries.empty() || m_closed; });
    if (takeOldest(entry))
        return 1;
    return ready ? -1 : 0;
}

void ZS2JavaDevice::stateChanged(ZS2Session::LinkState state)
{
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        m_state = state;
    }
    m_stateChanged.notify_all();
}

ZS2Session::LinkState ZS2JavaDevice::linkState() const
{
    std::lock_guard<std::mutex> guard(m_stateLock);
    return m_state;
}

bool ZS2JavaDevice::waitSelected(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> guard(m_stateLock);
    m_stateChanged.wait_for(guard, timeout, [this] { return m_state == ZS2Session::SELECTED || !m_deviceOpen; });
    return m_state == ZS2Session::SELECTED;
}

int ZS2JavaDevice::svc()
{
    Z_TRACE("ZS2JavaDevice::svc");
    ACE_Log_Msg::instance()->priority_mask(m_logMask, ACE_Log_Msg::THREAD);
    for (;;) {
        // The hang-up, if it is there; no wait, so that received messages
        // are collected as fast as they come.
        ACE_Message_Block* block = nullptr;
        ACE_Time_Value now = ACE_OS::gettimeofday();
        if (getq(block, &now) != -1) {
            const bool hangup = block->msg_type() == ACE_Message_Block::MB_HANGUP;
            if (!hangup)
                _ft.error("Received unexpected message.\n");
            block->release();
            if (hangup)
                break;
            continue;
        }
        ZS2MessageInfo info;
        const int end = m_device->receiveWithLimit(info, nullptr);
        if (end < 0) {
            _ft.error("Received error.\n");
            continue;
        }
        if (end != ZS2MessageInfo::RECEIVED)
            continue;
        // The end of a primary without its reply is listed as well, so that
        // a Java receive can report it; the log names it too.
        if (info.getResult() != ZS2MessageInfo::MESSAGE || !info.getMessage())
            _ft.error("Received time out message.\n");
        collect(info);
    }
    m_looping = false;
    ACE_DEBUG((LM_DEBUG, "ZS2JavaDevice is deleted.\n"));
    return 0;
}
