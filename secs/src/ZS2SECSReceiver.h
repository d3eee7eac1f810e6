// The receiver of a SECS-I device: every item of its queue is one checked
// block (the ten header bytes and up to 244 data bytes). Blocks are joined
// in the stream of their transaction in the order the driver delivers them;
// the inter-block timer T4 runs between the blocks of one message.
#ifndef ZS2SECSRECEIVER_H
#define ZS2SECSRECEIVER_H

#include <ace/Time_Value.h>

#include "ZS2Receiver.h"
#include "detail/Transactions.h"

class ZS2SECSReceiver : public ZS2Receiver {
public:
    explicit ZS2SECSReceiver(ZS2Device* device);
    ~ZS2SECSReceiver() override;

    // Receiver thread: a block of a reply or of a primary from the peer; a
    // message is made and queued when its last block (end bit) is in. 0
    // when a block was taken or a record queued.
    int parse(char* data, int length) override;

    // The inter-block timer T4 in milliseconds. Set before traffic starts.
    void T4(long ms);
    long T4() const;

private:
    enum Kind { NEW_MESSAGE, REPLY_BLOCK, PRIMARY_BLOCK, REFUSED };

    secs_detail::HeldTransaction takeBlock(const ZS2BlockHeader& r, char* data, int length, Kind& kind);
    int completeReply(ZS2TransactionInfo* t, const ZS2BlockHeader& r);
    int completePrimary(ZS2TransactionInfo* t, const ZS2BlockHeader& r);
    int firstBlock(const ZS2BlockHeader& r, char* data, int length);

    ACE_Time_Value m_t4;
};

#endif
