#include "ZS2JavaDevice.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>
#include <ace/OS_NS_sys_time.h>
#include <ace/OS_NS_unistd.h>

#include <cerrno>
#include <new>
#include <stdexcept>

#include "DeviceParameter.h"
#include "JSConverters.h"
#include "ZS2Device.h"
#include "ZS2Driver.h"
#include "ZS2Message.h"
#include "ZS2MessageInfo.h"
#include "zellib.h"

ZS2JavaDevice::ZS2JavaDevice(const char* name)
    : m_name(name), m_logMask(ACE_Log_Msg::instance()->priority_mask(ACE_Log_Msg::THREAD)), m_device(nullptr),
      m_env(nullptr), m_looping(false), m_closed(true)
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
    m_device = new ZS2Device;
    m_device->setName(m_name.c_str());
    if (m_device->initialize(static_cast<DeviceParameter*>(parameter)) < 0) {
        _ft.error("Morvane manager does not initialize device.\n");
        delete m_device;
        m_device = nullptr;
        return -1;
    }
    m_closed = false;
    m_looping = true;
    if (activate(THR_NEW_LWP | THR_JOINABLE, 1) == -1) {
        ACE_ERROR((LM_ERROR, "%p\n", "spawn"));
        m_looping = false;
        m_closed = true;
        delete m_device;
        m_device = nullptr;
        return -1;
    }
    m_device->hexDump(true);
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
    m_closed = true;
    m_messageEvent.signal();
    m_device->close(0);
    delete m_device;
    m_device = nullptr;
    // What the closed device received and nobody took goes with it.
    ACE_Guard<ACE_Thread_Mutex> guard(m_listLock);
    for (ZS2Message* message : m_messages)
        delete message;
    m_messages.clear();
    return 0;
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

ZS2Message* ZS2JavaDevice::takeOldest()
{
    ACE_Guard<ACE_Thread_Mutex> guard(m_listLock);
    if (m_messages.empty())
        return nullptr;
    ZS2Message* oldest = m_messages.front();
    m_messages.pop_front();
    return oldest;
}

void ZS2JavaDevice::collect(ZS2Message* message)
{
    ACE_Guard<ACE_Thread_Mutex> guard(m_listLock);
    m_messages.push_back(message);
}

ZS2Message* ZS2JavaDevice::receive()
{
    Z_TRACE("ZS2JavaDevice::receive");
    for (;;) {
        if (ZS2Message* message = takeOldest())
            return message;
        if (m_closed) {
            m_messageEvent.signal();   // wakes the next receive that waits
            return nullptr;
        }
        if (m_messageEvent.wait() == -1) {
            _ft.error("MORVANE Driver receiving error.\n");
            return nullptr;
        }
    }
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
        if (m_device->receive(info) < 0)
            _ft.error("Received error.\n");
        else if (info.getResult() == ZS2MessageInfo::MESSAGE && info.getMessage())
            collect(info.getMessageAndClear());
        else if (msg_queue()->is_empty())
            _ft.error("Received time out message.\n");
        m_messageEvent.signal();
    }
    m_looping = false;
    ACE_DEBUG((LM_DEBUG, "ZS2JavaDevice is deleted.\n"));
    return 0;
}
