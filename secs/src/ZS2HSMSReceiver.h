// The receiver of an HSMS device: every item of its queue is one complete
// data message (the driver has answered the control messages itself).
#ifndef ZS2HSMSRECEIVER_H
#define ZS2HSMSRECEIVER_H

#include "ZS2Receiver.h"

class ZS2HSMSReceiver : public ZS2Receiver {
public:
    explicit ZS2HSMSReceiver(ZS2Device* device);
    ~ZS2HSMSReceiver() override;

    // Receiver thread: a reply ends the primary it answers, a new primary is
    // registered (with the wait bit) and queued, a stream 9 message ends the
    // transaction it names. 0 when a record was queued for the application.
    int parse(char* data, int length) override;

protected:
    // The driver sets the end bit of every HSMS data message it hands on
    // (bytes 4 and 5 are PType and SType 0 on the wire); it is taken off
    // again for the header that a stream 9 message sends back.
    ZS2BlockHeader asReceived(const ZS2BlockHeader& header) const override;

private:
    int parseReply(ZS2TransactionInfo* t, ZS2MessageInfo* record, const ZS2BlockHeader& r, char* data, int length);
    int parsePrimary(const ZS2BlockHeader& r, char* data, int length);
    int endMismatched(ZS2TransactionInfo* t, ZS2MessageInfo* record, const ZS2BlockHeader& r);
};

#endif
