#include "ZS2HSMSReceiver.h"

#include "ZS2BlockHeader.h"
#include "ZS2Message.h"
#include "ZS2MessageInfo.h"
#include "ZS2Stream.h"
#include "ZS2TransactionInfo.h"
#include "ZS2TransactionManager.h"
#include "detail/Transactions.h"
#include "zellib.h"

ZS2HSMSReceiver::ZS2HSMSReceiver(ZS2Device* device) : ZS2Receiver(device)
{
    Z_TRACE_CTOR("ZS2HSMSReceiver::ZS2HSMSReceiver");
    // Each frame is one whole message, parsed without waiting for anything
    // but the table: the reading thread may parse it.
    m_parsesInReader = true;
}

ZS2HSMSReceiver::~ZS2HSMSReceiver()
{
    Z_TRACE_CTOR("ZS2HSMSReceiver::~ZS2HSMSReceiver");
}

ZS2BlockHeader ZS2HSMSReceiver::asReceived(const ZS2BlockHeader& header) const
{
    ZS2BlockHeader received(header);
    received.setEndBit(false);
    return received;
}

int ZS2HSMSReceiver::parse(char* data, int length)
{
    Z_TRACE("ZS2HSMSReceiver::parse");
    const ZS2BlockHeader r(reinterpret_cast<const unsigned char*>(data));
    if (r.getStream() == 9) {
        parseStreamNine(data, length);
        return -1;
    }
    typedef secs_detail::Transactions Transactions;
    // A reply, or an abort reply (function 0), ends the primary it answers:
    // a reply is one frame, so claiming it finishes the transaction, and T3
    // can no longer end it.
    bool mismatched = false;
    Transactions::Claim claimed = Transactions(m_device).claim(r, [&](ZS2TransactionInfo& t) {
        if (t.type() != TT_SENT_PRIMARY)
            return Transactions::LEAVE;
        mismatched = !answers(r, t.header()) && r.getFunction() != 0;
        return Transactions::FINISH;
    });
    if (claimed.verdict == Transactions::FINISH && mismatched)
        return endMismatched(claimed.transaction.get(), claimed.record, r);
    if (claimed.verdict == Transactions::FINISH)
        return parseReply(claimed.transaction.get(), claimed.record, r, data, length);
    if (claimed.found) {
        _ft.error("HSMS: Not multi block.\n");
        return -1;
    }
    if (r.isPrimary() && r.getBlock() <= 1)
        return parsePrimary(r, data, length);
    _ft.error("Don't found primary message.\n");
    // A reply to a primary that has had its outcome already (a time-out,
    // a lost link) or that this device never sent.
    _ft.error("S%dF%d (system bytes 0x%08X) answers no open primary of this device: dropped.\n", r.getStream(),
              r.getFunction(), r.getSystemBytes());
    table()->dump();
    return -1;
}

// A message under the system bytes of a primary sent, with a stream or
// function that does not answer it: the primary ends without a reply.
int ZS2HSMSReceiver::endMismatched(ZS2TransactionInfo* t, ZS2MessageInfo* record, const ZS2BlockHeader& r)
{
    Z_TRACE("ZS2HSMSReceiver::parse");
    const ZS2BlockHeader sent = t->header();
    _ft.error("HSMS does not support multi block.\n%s\n", "Mismatched transaction number.");
    _ft.error("Probably, received primary message is in losted trasaction number.\n");
    _ft.error("S%dF%d (system bytes 0x%08X) does not answer S%dF%d: the primary ends undecodable.\n",
              r.getStream(), r.getFunction(), r.getSystemBytes(), sent.getStream(), sent.getFunction());
    t->dump();
    deliverRecord(t, record, ZS2MessageInfo::UNDECODABLE, nullptr);
    return -1;
}

int ZS2HSMSReceiver::parseReply(ZS2TransactionInfo* t, ZS2MessageInfo* record, const ZS2BlockHeader& r, char* data,
                                int length)
{
    Z_TRACE("ZS2HSMSReceiver::parse");
    ZS2Message* message = make(data, length);
    if (!message) {
        sendIllegalData(r);
        deliverRecord(t, record, ZS2MessageInfo::UNDECODABLE, nullptr);
        _ft.error("Receive illegal data.\n");
        return -1;
    }
    if (message->noise()) {
        _ft.error("Receive noise message data.\n");
        sendIllegalData(r);
        delete message;
        deliverRecord(t, record, ZS2MessageInfo::UNDECODABLE, nullptr);
        return -1;
    }
    return deliverRecord(t, record, ZS2MessageInfo::MESSAGE, message) ? 0 : -1;
}

int ZS2HSMSReceiver::parsePrimary(const ZS2BlockHeader& r, char* data, int length)
{
    Z_TRACE("ZS2HSMSReceiver::parse");
    ZS2Message* message = make(data, length);
    if (!message || message->noise()) {
        sendIllegalData(r);
        _ft.error(message ? "Illegal SECS-II message data.\n" : "Don't make SECS-II message object.\n");
        delete message;
        return -1;
    }
    // The message is decoded from the received bytes in place. The
    // transaction of a primary that awaits its reply keeps its header, under
    // which the reply goes out; the body is the message's alone.
    ZS2OStream* stream = r.isWait() ? streamOf(data, ZS2BlockHeader::SIZE) : nullptr;
    return deliverPrimary(stream, message, r.isWait());
}
