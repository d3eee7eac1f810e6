#include "ZS2TransactionTimer.h"

#include <ace/Guard_T.h>

#include "ZS2Device.h"
#include "ZS2Driver.h"
#include "ZS2ErrorMessage.h"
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
    m_transaction->hold();
    m_device->getReceiver()->timerMade();
}

ZS2TransactionTimer::~ZS2TransactionTimer()
{
    Z_TRACE_CTOR("ZS2TransactionTimer::~ZS2TransactionTimer");
    m_transaction->release();
    m_device->getReceiver()->timerReleased();
}

void ZS2TransactionTimer::handle_time_out(const ACE_Time_Value&, const void*)
{
    Z_TRACE("ZS2TransactionTimer::handle_time_out");
    ZS2TransactionInfo* t = m_transaction;
    ZS2TransactionManager* table = m_device->getTransactionManager();
    ZS2MessageInfo* timedOut = nullptr;
    bool expired = false;
    bool abortAssembly = false;
    bool controlExpired = false;
    ZS2BlockHeader header;
    {
        ACE_Guard<ACE_Recursive_Thread_Mutex> guard(table->mutex());
        // Another thread ended the transaction, or replaced this timer,
        // while the expiry was on its way here.
        if (t->getTransactionManager() == table && t->m_timer == this) {
            expired = true;
            t->m_timer = nullptr;
            t->m_timer_id = -1;
            header = t->header();
            switch (t->type()) {
            case TT_SENT_PRIMARY:
            case TT_REPLY_ASSEMBLY:
                if (t->eventHeader()) {
                    timedOut = new ZS2MessageInfo;
                    t->eventHeader()->moveto(*timedOut);
                    timedOut->setResult(-3);
                }
                break;
            case TT_RECEIVED_PRIMARY:
                abortAssembly = m_device->isEquipment();
                break;
            case TT_CONTROL:
                controlExpired = true;
                break;
            default:
                _ft.error("Unknown transaction type (%d).\n", t->type());
            }
            table->remove(t);
        }
    }
    if (expired)
        _ft.debug("Transaction(0x%X) timeout.\n", t->self());
    if (timedOut)
        m_device->getReceiver()->notifyEventInfo(timedOut);
    if (abortAssembly) {
        // SEMI E5 S9F9: the transaction timer expired; the header is the
        // one of the message that did not complete.
        ZS2S9F9Message abort(header);
        m_device->getSender()->send(&abort, nullptr);
    }
    if (controlExpired && m_device->getDriver())
        m_device->getDriver()->controlTimedOut();
    delete this;
}
