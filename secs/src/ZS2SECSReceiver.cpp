/*
 * Assembles received SECS-I blocks into messages and hands each complete one to the application as
 * a record. parse() first lets takeBlock() look for an open transaction, then goes on by the kind
 * it reports: firstBlock() starts a message, completeReply() and completePrimary() decode one
 * whose end bit has come. Between blocks the gathered bytes rest in the transaction's stream while
 * a timer of m_t4 runs; claiming the next block stops it.
 */
#include "ZS2SECSReceiver.h"

#include "ZS2BlockHeader.h"
#include "ZS2Message.h"
#include "ZS2MessageInfo.h"
#include "ZS2Stream.h"
#include "ZS2TransactionInfo.h"
#include "ZS2TransactionManager.h"
#include "detail/Milliseconds.h"
#include "detail/Trace.h"
#include "detail/Transactions.h"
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

// The header is read before length is looked at, so data must hold at least the ten header bytes;
// dispatch() turns shorter data away.
int ZS2SECSReceiver::parse(char* data, int length)
{
    Z_TRACE("ZS2SECSReceiver::parse");
    const ZS2BlockHeader r(reinterpret_cast<const unsigned char*>(data));
    // Handled before the claim, so a stream 9 block is never joined to a message being assembled.
    if (r.getStream() == 9) {
        secs_detail::traceMessage(m_device, false, data, length);
        parseStreamNine(data, length);
        return -1;
    }
    Kind kind = NEW_MESSAGE;
    secs_detail::HeldTransaction t = takeBlock(r, data, length, kind);
    if (kind == REFUSED)
        return -1;
    if (kind == NEW_MESSAGE)
        return firstBlock(r, data, length);
    // A message of three blocks returns here twice with 0 and no record queued yet, restarting the
    // timer each time; the third block, with the end bit, goes on to decoding.
    if (!r.isEndBit()) {
        addTimer(m_t4, t.get());
        return 0;
    }
    return kind == REPLY_BLOCK ? completeReply(t.get(), r) : completePrimary(t.get(), r);
}

// The transaction the block belongs to, its timer stopped, and the block
// joined to its stream. The first block of a reply takes the place of the
// primary's stream.
secs_detail::HeldTransaction ZS2SECSReceiver::takeBlock(const ZS2BlockHeader& r, char* data, int length,
                                                        Kind& kind)
{
    typedef secs_detail::Transactions Transactions;
    ZS2BlockHeader stored;
    bool reply = false;
    Transactions::Claim claimed = Transactions(m_device).claim(r, [&](ZS2TransactionInfo& t) {
        reply = t.type() == TT_SENT_PRIMARY || t.type() == TT_REPLY_ASSEMBLY;
        if (!reply)
            return Transactions::TAKE;
        // After S1F1 was sent, block 1 of S1F2 passes answers() because 2 is even and one more
        // than 1. Block 2 is compared with the reply begun and passes by its equal stream and
        // function.
        stored = t.header();
        // The first block answers the primary; a further block has the
        // stream and function of the reply begun.
        if (!answers(r, stored) && !(r.getStream() == stored.getStream() && r.getFunction() == stored.getFunction()))
            return Transactions::LEAVE;
        if (r.getBlock() <= 1)
            t.type(TT_REPLY_ASSEMBLY);
        return Transactions::TAKE;
    });
    if (!claimed.found) {
        kind = NEW_MESSAGE;
        return secs_detail::HeldTransaction();
    }
    if (claimed.verdict != Transactions::TAKE) {
        _FunctionTracer("ZS2SECSReceiver::parse").error("unexpected block \n");
        stored.dump();
        kind = REFUSED;
        return secs_detail::HeldTransaction();
    }
    ZS2TransactionInfo* t = claimed.transaction.get();
    if (reply && r.getBlock() <= 1) {
        // exchangeBuffer() gives back the stream it replaces, which is freed here; the new one
        // stays with the transaction.
        delete t->exchangeBuffer(streamOf(data, length));
        t->restoreHeader();
    } else {
        // The stream already starts with the first block's header, so only the body is appended: a
        // block of 254 bytes adds 244.
        t->buffer()->write(data + ZS2BlockHeader::SIZE, length - ZS2BlockHeader::SIZE);
    }
    kind = reply ? REPLY_BLOCK : PRIMARY_BLOCK;
    return std::move(claimed.transaction);
}

// Ends the transaction on both paths, so a reply that cannot be decoded still reaches the
// application, as an UNDECODABLE record without a message.
int ZS2SECSReceiver::completeReply(ZS2TransactionInfo* t, const ZS2BlockHeader& r)
{
    Z_TRACE("ZS2SECSReceiver::parse");
    secs_detail::traceMessage(m_device, false, t->buffer()->ptop(), t->buffer()->pcount());
    ZS2Message* message = make(t->buffer());
    if (!message || message->noise()) {
        sendIllegalData(r);
        delete message;
        deliverReply(t, ZS2MessageInfo::UNDECODABLE, nullptr);
        _ft.error(message ? "Receive noise message data.\n" : "Receive illegal data.\n");
        return -1;
    }
    // A false result means the transaction had ended already and the message is destroyed, so it
    // must not be deleted here.
    return deliverReply(t, ZS2MessageInfo::MESSAGE, message) ? 0 : -1;
}

int ZS2SECSReceiver::completePrimary(ZS2TransactionInfo* t, const ZS2BlockHeader& r)
{
    Z_TRACE("ZS2SECSReceiver::parse");
    secs_detail::traceMessage(m_device, false, t->buffer()->ptop(), t->buffer()->pcount());
    ZS2Message* message = make(t->buffer());
    if (!message || message->noise()) {
        sendIllegalData(r);
        // Unlike a bad reply, a bad primary ends its transaction without a record for the
        // application.
        secs_detail::Transactions(m_device).end(t);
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
        secs_detail::Transactions(m_device).end(t);
    // Queued last, because the application's thread may take and destroy the record as soon as it
    // is listed.
    notifyEventInfo(record);
    return 0;
}

int ZS2SECSReceiver::firstBlock(const ZS2BlockHeader& r, char* data, int length)
{
    Z_TRACE("ZS2SECSReceiver::parse");
    // A reply that matched no transaction, or a block numbered 2 or higher, has no beginning to
    // join. Numbers 0 and 1 both count as first.
    if (!r.isPrimary() || r.getBlock() > 1) {
        _ft.error("Don't found primary message.\n");
        table()->dump();
        return -1;
    }
    ZS2OStream* stream = streamOf(data, length);
    if (!r.isEndBit()) {
        ZS2MessageInfo* record = new ZS2MessageInfo;
        // On success the transaction keeps stream and record; on failure both are still owned here
        // and are deleted.
        secs_detail::HeldTransaction t = secs_detail::Transactions(m_device).registerReceived(stream, record);
        if (!t) {
            delete record;
            delete stream;
            _ft.error("Can not create transaction info.\n");
            return -1;
        }
        addTimer(m_t4, t.get());
        return 0;
    }
    secs_detail::traceMessage(m_device, false, data, length);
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
    // A single-block primary gets a transaction only now, after decoding, and only with the wait
    // bit. The call takes over the stream and the message.
    return deliverPrimary(stream, message, r.isWait());
}
