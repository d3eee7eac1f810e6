// The timer of one transaction: T3 for the reply to a primary sent, T4
// between the SECS-I blocks of a message, T6 for an HSMS control request.
//
// Ownership: the timer holds a reference to its transaction, so that the
// transaction outlives a callback that is already on its way when another
// thread ends the transaction. Whoever ends a transaction cancels its timer
// under the table lock; the callback acts only when, under that lock, it
// finds the transaction still open and itself still its timer
// (Transactions::expire), so exactly one of them ends the transaction. The
// timer releases itself after its callback, or is released by whoever
// cancelled it while it was pending.
//
// A released timer lets go of its transaction and is kept by the device's
// receiver for the next primary (make), up to a bound: a timer handler is
// three heap blocks, made in the thread that sends and freed in the one that
// ends the transaction, for every primary.
#ifndef ZS2TRANSACTIONTIMER_H
#define ZS2TRANSACTIONTIMER_H

#include "ZS2TimerHandler.h"
#include "detail/Transactions.h"

class ZS2Device;
class ZS2TransactionInfo;

class ZS2TransactionTimer : public ZS2TimerHandler {
public:
    ZS2TransactionTimer(const ACE_Time_Value& interval, ZS2TransactionInfo* t, ZS2Device* device);
    ~ZS2TransactionTimer() override;

    // A timer of the device without a transaction yet: one the device's
    // receiver kept, or a new one.
    static ZS2TransactionTimer* make(const ACE_Time_Value& interval, ZS2Device* device);
    // The timer made takes t (under the table lock, as it is scheduled for t).
    void attach(ZS2TransactionInfo* t);
    // Ends this timer's use (it must not be pending): the transaction is
    // released, the timer kept by the receiver or destroyed.
    void release();
    // A cancelled timer is released; 0.
    int cancelled() override;

    // Timer thread. A primary sent, or the reply being assembled: the
    // application gets the transaction's record with result -3. A received
    // primary whose next block did not come: the equipment sends S9F9. A
    // control request: the driver ends the connection (controlTimedOut),
    // after the table lock is released. The transaction ends.
    void handle_time_out(const ACE_Time_Value& now, const void* act) override;

private:
    // A kept timer in use again.
    void reuse(const ACE_Time_Value& interval, ZS2Device* device);
    // The expired transaction's outcome, after it has ended.
    void timedOut(const secs_detail::Transactions::Expiry& expiry);

    ZS2TransactionInfo* m_transaction;
    // Null while the receiver keeps the timer (it is not counted there then).
    ZS2Device* m_device;
};

#endif
