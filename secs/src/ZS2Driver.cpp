#include "ZS2Driver.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>

#include "DeviceParameter.h"
#include "ZS2Device.h"
#include "ZS2Sender.h"
#include "detail/LogAddress.h"
#include "zellib.h"

namespace {

const char kNotImplemented[] = "sorry, not yet implement !\n";

}  // namespace

ZS2Driver::ZS2Driver()
    : m_deviceId(0), m_sourceId(0), m_host(false), m_open(false), m_sendbuf(nullptr),
      m_sendbufSize(0), m_sendSize(0), m_recvbuf(nullptr), m_recvbufSize(0), m_recvSize(0),
      m_device(nullptr), m_disabled(0), m_hexDump(false), m_writesInCaller(false)
{
    Z_TRACE_CTOR("ZS2Driver::ZS2Driver");
}

ZS2Driver::~ZS2Driver()
{
    Z_TRACE_CTOR("ZS2Driver::~ZS2Driver");
}

void ZS2Driver::dump() const
{
    Z_TRACE("ZS2Driver::dump");
    ACE_DEBUG((LM_DEBUG, "\n====\n(%P|%t|%x)\n", secs_detail::logAddress(this)));
    ACE_DEBUG((LM_DEBUG, "\nm_open = %d", m_open ? 1 : 0));
    ACE_DEBUG((LM_DEBUG, "\nm_sendbuf = 0x%x", secs_detail::logAddress(m_sendbuf)));
    ACE_DEBUG((LM_DEBUG, "\nm_sendbufSize = %d", m_sendbufSize));
    ACE_DEBUG((LM_DEBUG, "\nm_recvbuf = 0x%x", secs_detail::logAddress(m_recvbuf)));
    ACE_DEBUG((LM_DEBUG, "\nm_recvbufSize = %d", m_recvbufSize));
    ACE_DEBUG((LM_DEBUG, "====\n"));
}

int ZS2Driver::initialize(DeviceParameter* parameter, ZS2Device* device)
{
    Z_TRACE("ZS2Driver::initialize");
    // Rejected before any field changes, so the driver keeps its earlier state.
    if (parameter == nullptr)
        return -1;
    m_deviceId = parameter->deviceId;
    m_sourceId = parameter->sourceId;
    m_host = parameter->isHost != 0;
    m_device = device;
    if (parameter->hexDump != 0)
        m_hexDump = true;   // a zero switch leaves an earlier hexDump(true) in force
    return 0;
}

int ZS2Driver::open()
{
    Z_TRACE("ZS2Driver::open");
    return 0;
}

int ZS2Driver::recv(char*, int)
{
    Z_TRACE("ZS2Driver::recv");
    _ft.error(kNotImplemented);
    return -1;
}

int ZS2Driver::send(ZS2TransactionInfo*)
{
    Z_TRACE("ZS2Driver::send");
    _ft.error(kNotImplemented);
    return -1;
}

int ZS2Driver::close()
{
    Z_TRACE("ZS2Driver::close");
    return 0;
}

bool ZS2Driver::canSend() const
{
    Z_TRACE("ZS2Driver::canSend");
    _ft.error(kNotImplemented);
    return false;
}

ZS2OStream* ZS2Driver::makeLinktestMessage()
{
    Z_TRACE("ZS2Driver::makeLinktestMessage");
    _ft.error(kNotImplemented);
    return nullptr;
}

void ZS2Driver::controlTimedOut()
{
    Z_TRACE("ZS2Driver::controlTimedOut");
}

bool ZS2Driver::isEnable() const
{
    Z_TRACE("ZS2Driver::isEnable");
    // If the lock cannot be taken, the driver counts as disabled.
    ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, m_disabledLock, false);
    return m_disabled == 0;
}

void ZS2Driver::setDisabled(bool on)
{
    Z_TRACE("ZS2Driver::setDisabled");
    // If the lock cannot be taken, the state stays as it was.
    ACE_GUARD(ACE_Thread_Mutex, guard, m_disabledLock);
    m_disabled = on ? 1 : 0;
}

// Only pointer and capacity are recorded. A buffer set earlier is not freed, since the derived
// driver owns it.
void ZS2Driver::sendbuf(char* buffer, int size)
{
    Z_TRACE("ZS2Driver::sendbuf");
    m_sendbuf = buffer;
    m_sendbufSize = size;
}

void ZS2Driver::recvbuf(char* buffer, int size)
{
    Z_TRACE("ZS2Driver::recvbuf");
    m_recvbuf = buffer;
    m_recvbufSize = size;
}

int ZS2Driver::queueControl(ZS2OStream* stream)
{
    Z_TRACE("ZS2Driver::queueControl");
    return m_device->getSender()->sendControl(stream);
}
