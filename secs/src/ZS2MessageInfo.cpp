/*
 * Carries the outcome of one event with a borrowed message pointer, and hands that pointer on
 * without copying or freeing the message. Assignment and moveto() both end in copy(), where the
 * pointer changes hands, while remove() and getMessageAndClear() take it out for the receiver.
 * Nothing here frees a message, so a pointer that gets overwritten must already be known
 * elsewhere.
 */
#include "ZS2MessageInfo.h"

#include <ace/Log_Msg.h>

#include "ZS2Message.h"
#include "detail/LogAddress.h"
#include "zellib.h"

ZS2MessageInfo::ZS2MessageInfo()
    : m_status(0), m_result(0), m_tid(0), m_del(false), m_msg(nullptr), m_userptr(nullptr)
{
    Z_TRACE_CTOR("ZS2MessageInfo::ZS2MessageInfo()");
}

// The transaction number is read from the message once, here; a later setMessage() leaves m_tid as
// it is.
ZS2MessageInfo::ZS2MessageInfo(int result, ZS2Message* message)
    : m_status(0), m_result(result), m_tid(message != nullptr ? message->transNum() : 0),
      m_del(false), m_msg(message), m_userptr(nullptr)
{
    Z_TRACE_CTOR("ZS2MessageInfo::ZS2MessageInfo");
}

ZS2MessageInfo::~ZS2MessageInfo()
{
    Z_TRACE_CTOR("ZS2MessageInfo::~ZS2MessageInfo");
}

ZS2MessageInfo& ZS2MessageInfo::operator=(const ZS2MessageInfo& source)
{
    Z_TRACE_CTOR("ZS2MessageInfo::operator=");
    copy(source);
    return *this;
}

ZS2Message* ZS2MessageInfo::getMessageAndClear()
{
    Z_TRACE("ZS2MessageInfo::getMessageAndClear");
    ZS2Message* message = m_msg;
    m_msg = nullptr;
    return message;
}

ZS2Message* ZS2MessageInfo::remove()
{
    Z_TRACE("ZS2MessageInfo::remove");
    return getMessageAndClear();
}

void ZS2MessageInfo::moveto(ZS2MessageInfo& target)
{
    Z_TRACE("ZS2MessageInfo::moveto");
    target.copy(*this);
}

void ZS2MessageInfo::copy(const ZS2MessageInfo& source)
{
    Z_TRACE_CTOR("ZS2MessageInfo::copy");
    if (&source == this)
        return;   // a record moved onto itself keeps its message
    m_result = source.m_result;
    m_tid = source.m_tid;
    m_del = source.m_del;
    m_status = source.m_status;
    m_userptr = source.m_userptr;
    // The pointer is stored and then cleared in the source: if both were the same record, the
    // second step would null what the first one kept, hence the test at the top.
    m_msg = source.m_msg;
    source.m_msg = nullptr;
}

void ZS2MessageInfo::dump() const
{
    Z_TRACE("ZS2MessageInfo::dump");
    ACE_DEBUG((LM_DEBUG, "\n* ZS2MessageInfo\n"));
    ACE_DEBUG((LM_DEBUG, "m_status = %d, ", m_status));
    ACE_DEBUG((LM_DEBUG, "m_result = %d, ", m_result));
    ACE_DEBUG((LM_DEBUG, "m_tid = 0x%X, ", static_cast<unsigned int>(m_tid)));
    ACE_DEBUG((LM_DEBUG, "m_del = %d, ", m_del ? 1 : 0));
    ACE_DEBUG((LM_DEBUG, "m_msg = %x, ", secs_detail::logAddress(m_msg)));
    ACE_DEBUG((LM_DEBUG, "m_userptr = %x\n", secs_detail::logAddress(m_userptr)));
}
