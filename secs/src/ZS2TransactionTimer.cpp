#include "ZS2TransactionTimer.h"

#include "ZS2Device.h"
#include "ZS2Driver.h"
#include "ZS2ErrorMessage.h"
#include "detail/DeviceLayer.h"
#include "ZS2MessageInfo.h"
#include "ZS2Receiver.h"
#include "ZS2Sender.h"
#include "ZS2TransactionInfo.h"
#include "ZS2TransactionManager.h"
#include "zellib.h"

ZS2TransactionTimer::ZS2TransactionTimer(const ACE_Time_Value& interval, ZS2TransactionInfo* t,
                                         ZS2Device* device)
    : ZS2TimerHandler(interval), m_transaction(t), m_device(device)
{
    Z_TRACE_CTOR("ZS2TransactionTimer::ZS2TransactionTimer");
    if (m_transaction)
        m_transaction->hold();
    m_device->getReceiver()->timerMade();
}

ZS2TransactionTimer::~ZS2TransactionTimer()
{
    Z_TRACE_CTOR("ZS2TransactionTimer::~ZS2TransactionTimer");
    if (!m_device)
        return;
    if (m_transaction)
        m_transaction->release();
    m_device->getReceiver()->timerReleased();
}

ZS2TransactionTimer* ZS2TransactionTimer::make(const ACE_Time_Value& interval, ZS2Device* device)
{
    ZS2TransactionTimer* timer = device->getReceiver()->reuseTimer();
    if (!timer)
        return new ZS2TransactionTimer(interval, nullptr, device);
    timer->reuse(interval, device);
    return timer;
}

// A kept timer has let go of its transaction already (release).
void ZS2TransactionTimer::reuse(const ACE_Time_Value& interval, ZS2Device* device)
{
    renew(interval);
    m_device = device;
}

void ZS2TransactionTimer::attach(ZS2TransactionInfo* t)
{
    m_transaction = t;
    m_transaction->hold();
}

// Once the receiver keeps it, another thread may take the timer at once:
// nothing of it is touched after keepTimer.
void ZS2TransactionTimer::release()
{
    if (ZS2TransactionInfo* t = m_transaction) {
        m_transaction = nullptr;
        t->release();
    }
    ZS2Receiver* receiver = m_device->getReceiver();
    m_device = nullptr;
    if (!receiver->keepTimer(this))
        delete this;
}

int ZS2TransactionTimer::cancelled()
{
    release();
    return 0;
}

void ZS2TransactionTimer::handle_time_out(const ACE_Time_Value&, const void*)
{
    Z_TRACE("ZS2TransactionTimer::handle_time_out");
    const secs_detail::Transactions::Expiry expiry =
        secs_detail::Transactions(m_device).expire(m_transaction, this);
    if (expiry.expired) {
        _ft.debug("Transaction(0x%X) timeout.\n", m_transaction->self());
        timedOut(expiry);
    }
    release();
}

void ZS2TransactionTimer::timedOut(const secs_detail::Transactions::Expiry& expiry)
{
    Z_TRACE("ZS2TransactionTimer::handle_time_out");
    switch (expiry.type) {
    case TT_SENT_PRIMARY:
    case TT_REPLY_ASSEMBLY:
        if (expiry.record)
            m_device->getReceiver()->notifyEventInfo(expiry.record);
        break;
    case TT_RECEIVED_PRIMARY:
        // SEMI E5 S9F9: the transaction timer expired while the blocks of
        // a primary were arriving; the header is the one of the message
        // that did not complete. Only the equipment sends stream 9.
        if (m_device->isEquipment()) {
            ZS2BlockHeader header = expiry.header;
            ZS2S9F9Message abort(header);
            m_device->getSender()->send(&abort, nullptr);
            secs_detail::runtimeSent(m_device, abort);
        }
        break;
    case TT_CONTROL:
        // SEMI E37: a control transaction that times out means the TCP
        // connection is not usable; the driver ends it.
        if (ZS2Driver* driver = m_device->getDriver())
            driver->controlTimedOut();
        break;
    default:
        _ft.error("Unknown transaction type (%d).\n", expiry.type);
    }
}
