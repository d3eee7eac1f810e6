#include "ZS2SECSReceiver.h"

#include <ace/Guard_T.h>

#include "ZS2BlockHeader.h"
#include "ZS2Message.h"
#include "ZS2MessageInfo.h"
#include "ZS2Stream.h"
#include "ZS2TransactionInfo.h"
#include "ZS2TransactionManager.h"
#include "detail/Milliseconds.h"
#include "zellib.h"

ZS2SECSReceiver::ZS2SECSReceiver(ZS2Device* device) : ZS2Receiver(device)
{
    Z_TRACE_CTOR("ZS2SECSReceiver::ZS2SECSReceiver");
}

ZS2SECSReceiver::~ZS2SECSReceiver()
{
    Z_TRACE_CTOR("ZS2SECSReceiver::~ZS2SECSReceiver");
}

void ZS2SECSReceiver::T4(long ms)
{
    m_t4 = secs_detail::fromMilliseconds(ms);
}

long ZS2SECSReceiver::T4() const
{
    return secs_detail::toMilliseconds(m_t4);
}

int ZS2SECSReceiver::parse(char* data, int length)
{
    Z_TRACE("ZS2SECSReceiver::parse");
    const ZS2BlockHeader r(reinterpret_cast<const unsigned char*>(data));
    if (r.getStream() == 9) {
        parseStreamNine(data, length);
        return -1;
    }
    ZS2TransactionInfo* t = nullptr;
    bool refused = false;
    Kind kind = takeBlock(t, r, data, length, refused);
    if (refused)
        return -1;
    if (kind == NEW_MESSAGE)
        return firstBlock(r, data, length);
    int result = 0;
    if (!r.isEndBit())
        addTimer(m_t4, t);
    else
        result = kind == REPLY_BLOCK ? completeReply(t, r) : completePrimary(t, r);
    t->release();
    return result;
}

// Under the table lock: finds the transaction the block belongs to, cancels
// its timer and joins the block to its stream. t is then held for the caller.
ZS2SECSReceiver::Kind ZS2SECSReceiver::takeBlock(ZS2TransactionInfo*& t, const ZS2BlockHeader& r, char* data,
                                                 int length, bool& refused)
{
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(table()->mutex());
    t = lookup(r);
    if (!t)
        return NEW_MESSAGE;
    const char* body = data + ZS2BlockHeader::SIZE;
    const int bodyLength = length - ZS2BlockHeader::SIZE;
    if (t->type() == TT_SENT_PRIMARY || t->type() == TT_REPLY_ASSEMBLY) {
        const ZS2BlockHeader h = t->header();
        // The first block answers the primary; a further block has the
        // stream and function of the reply begun.
        if (!answers(r, h) && !(r.getStream() == h.getStream() && r.getFunction() == h.getFunction())) {
            _FunctionTracer("ZS2SECSReceiver::parse").error("unexpected block \n");
            h.dump();
            refused = true;
            return REPLY_BLOCK;
        }
        t->cancelTimer();
        if (r.getBlock() > 1) {
            t->buffer()->write(body, bodyLength);
        } else {
            delete t->exchangeBuffer(streamOf(data, length));
            t->restoreHeader();
            t->type(TT_REPLY_ASSEMBLY);
        }
        t->hold();
        return REPLY_BLOCK;
    }
    t->cancelTimer();
    t->buffer()->write(body, bodyLength);
    t->hold();
    return PRIMARY_BLOCK;
}

int ZS2SECSReceiver::completeReply(ZS2TransactionInfo* t, const ZS2BlockHeader& r)
{
    Z_TRACE("ZS2SECSReceiver::parse");
    ZS2Message* message = make(t->buffer());
    if (!message || message->noise()) {
        sendIllegalData(r);
        delete message;
        deliverReply(t, ZS2MessageInfo::UNDECODABLE, nullptr);
        _ft.error(message ? "Receive noise message data.\n" : "Receive illegal data.\n");
        return -1;
    }
    return deliverReply(t, ZS2MessageInfo::MESSAGE, message) ? 0 : -1;
}

int ZS2SECSReceiver::completePrimary(ZS2TransactionInfo* t, const ZS2BlockHeader& r)
{
    Z_TRACE("ZS2SECSReceiver::parse");
    ZS2TransactionManager* table = this->table();
    ZS2Message* message = make(t->buffer());
    if (!message || message->noise()) {
        sendIllegalData(r);
        table->remove(t);
        _ft.error(message ? "Illegal SECS2 message data.\n" : "Receive illegal data");
        delete message;
        return -1;
    }
    ZS2MessageInfo* record = new ZS2MessageInfo(0, message);
    record->setTransactionID(t->self());
    // Without the wait bit no reply is due: the transaction ends with its
    // last block. With it, the transaction waits for the application's
    // reply and keeps its own record.
    if (!t->header().isWait())
        table->remove(t);
    notifyEventInfo(record);
    return 0;
}

int ZS2SECSReceiver::firstBlock(const ZS2BlockHeader& r, char* data, int length)
{
    Z_TRACE("ZS2SECSReceiver::parse");
    if (!r.isPrimary() || r.getBlock() > 1) {
        _ft.error("Don't found primary message.\n");
        table()->dump();
        return -1;
    }
    ZS2OStream* stream = streamOf(data, length);
    if (!r.isEndBit()) {
        ACE_Guard<ACE_Recursive_Thread_Mutex> guard(table()->mutex());
        ZS2MessageInfo* record = new ZS2MessageInfo;
        ZS2TransactionInfo* t = table()->insert(TT_RECEIVED_PRIMARY, stream, record, m_device);
        if (!t) {
            delete record;
            delete stream;
            _ft.error("Can not create transaction info.\n");
            return -1;
        }
        addTimer(m_t4, t);
        return 0;
    }
    ZS2Message* message = make(stream);
    if (!message || message->noise()) {
        if (message)
            _ft.error("Illegal SECS2 message data.\n");
        sendIllegalData(r);
        if (!message)
            _ft.error("Don't make SECS2 message object.\n");
        delete message;
        delete stream;
        return -1;
    }
    return deliverPrimary(stream, message, r.isWait());
}
