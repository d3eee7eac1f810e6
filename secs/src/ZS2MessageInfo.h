// The result record of one event that the device hands to the application: a
// message received from the peer (a primary, or the reply to a primary sent),
// the end of a transaction without a reply, or a stream 9 error message that
// names a primary sent.
//
// Result codes (m_result) are named by ZS2MessageInfo::Result.
//
// Ownership: the record never owns its message. It borrows m_msg from
// whoever made the message, and destroying the record leaves the message
// alive. Moving a record (moveto, copy, operator=) hands the message pointer
// over, so that exactly one record names it; the application that receives a
// record takes the message out of it and destroys it. The user pointer is
// the application's value given to send and is never dereferenced.
//
// The record takes no lock. The runtime hands a record from thread to thread
// (application, sender, receiver, timer) through its queues; one thread uses
// it at a time.
#ifndef ZS2MESSAGEINFO_H
#define ZS2MESSAGEINFO_H

#include <cstdint>

class ZS2Message;

class ZS2MessageInfo {
public:
    // The result codes of a record (getResult()).
    enum Result {
        // A message (m_msg set): a primary received, the reply to a primary
        // sent, or a stream 9 message that names a primary sent.
        MESSAGE = 0,
        // No message: a primary sent with the wait bit whose transaction is
        // gone because its send failed or no transaction was found for it.
        SEND_FAILED = 0,
        // T3 of a primary sent, or T4 of its SECS-I reply, expired.
        TIMEOUT = -3,
        // No reply can come any more: the link was lost, or the device was
        // closed, while the primary was queued or awaited its reply.
        LINK_LOST = -4,
        // The reply arrived, but no message could be made of it, or it was
        // noise.
        UNDECODABLE = -5
    };

    // How ZS2Device::receiveWithLimit ended (its result; -1: another receive
    // was in progress).
    enum ReceiveEnd {
        RECEIVED = 0,                // a record was moved into the caller's one
        RECEIVE_LIMIT_REACHED = 1,   // the limit passed without a record
        RECEIVE_LINK_LOST = 2,       // the link was lost or closed
        RECEIVE_STOPPED = 3          // cancelReceive() or stop_receive()
    };

    // Every field zero, false or null.
    ZS2MessageInfo();
    // The result and the message of an event; the transaction id is the
    // message's transaction number, or 0 without a message.
    ZS2MessageInfo(int result, ZS2Message* message);
    // Not virtual; destroys nothing (the message stays with whoever took it).
    ~ZS2MessageInfo();

    // A copy would name the message twice; records are moved with moveto or
    // assignment instead.
    ZS2MessageInfo(const ZS2MessageInfo&) = delete;
    // Copies every field of source and moves its message here: source's
    // message becomes null. Assigning a record to itself changes nothing.
    ZS2MessageInfo& operator=(const ZS2MessageInfo& source);

    // Free for the application; the runtime never sets it.
    int getStatus() const { return m_status; }
    void setStatus(int status) { m_status = status; }
    int getResult() const { return m_result; }
    void setResult(int result) { m_result = result; }
    unsigned int getTransactionID() const { return m_tid; }
    void setTransactionID(unsigned int tid) { m_tid = tid; }
    void* getUserPtr() const { return m_userptr; }
    void setUserPtr(void* userptr) { m_userptr = userptr; }

    // The message stays in the record.
    ZS2Message* getMessage() const { return m_msg; }
    ZS2Message* message() const { return m_msg; }
    // The record forgets the message; the caller now has it.
    ZS2Message* getMessageAndClear();
    ZS2Message* remove();
    // A message held before is forgotten, not destroyed.
    void setMessage(ZS2Message* message) { m_msg = message; }

    // Set when the transaction table hands the record over at the end of its
    // transaction: no transaction holds it any longer, and whoever received
    // it destroys it.
    bool canDelete() const { return m_del; }
    void setDelete() { m_del = true; }

    // Copies result, transaction id, delete flag, status and user pointer
    // into target and moves the message there: this record's message becomes
    // null, a message that target held is forgotten. Moving a record onto
    // itself changes nothing.
    void moveto(ZS2MessageInfo& target);

    // Logs the fields at debug priority, one log call per field.
    void dump() const;

protected:
    // moveto in the other direction: source's message moves here. Nothing
    // happens when source is this record.
    void copy(const ZS2MessageInfo& source);

private:
    int m_status;
    int m_result;
    std::uint32_t m_tid;
    bool m_del;
    // Mutable because assignment from a const record still takes its message.
    mutable ZS2Message* m_msg;
    void* m_userptr;
};

#endif
