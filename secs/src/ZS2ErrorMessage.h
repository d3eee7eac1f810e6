// The stream 9 error messages of SEMI E5, sent when a device receives
// something it cannot accept. Each holds the 10 bytes of the offending
// message header as a binary item: "SHEAD" for S9F9, "MHEAD" for the others.
#ifndef ZS2ERRORMESSAGE_H
#define ZS2ERRORMESSAGE_H

#include "ZS2Message.h"

class ZS2BlockHeader;

class ZS2ErrorMessage : public ZS2Message {
public:
    ZS2ErrorMessage(int sf, ZS2BlockHeader& header);
    // The header the message writes with get() into a zeroed header (E-bit 0).
    ZS2ErrorMessage(int sf, ZS2Message* message);
    ZS2ErrorMessage(const ZS2ErrorMessage& other);
    ZS2ErrorMessage& operator=(const ZS2ErrorMessage& other);
    ~ZS2ErrorMessage() override;

private:
    void setStreamFunction(int sf);
    void addHeader(const ZS2BlockHeader& header);
};

// S9F1: unrecognized device id.
class ZS2S9F1Message : public ZS2ErrorMessage {
public:
    explicit ZS2S9F1Message(ZS2BlockHeader& header) : ZS2ErrorMessage(0x0901, header) {}
};

// S9F3: unrecognized stream.
class ZS2S9F3Message : public ZS2ErrorMessage {
public:
    explicit ZS2S9F3Message(ZS2BlockHeader& header) : ZS2ErrorMessage(0x0903, header) {}
};

// S9F5: unrecognized function.
class ZS2S9F5Message : public ZS2ErrorMessage {
public:
    explicit ZS2S9F5Message(ZS2BlockHeader& header) : ZS2ErrorMessage(0x0905, header) {}
};

// S9F7: illegal data.
class ZS2S9F7Message : public ZS2ErrorMessage {
public:
    explicit ZS2S9F7Message(ZS2BlockHeader& header) : ZS2ErrorMessage(0x0907, header) {}
};

// S9F9: transaction timer time-out; the header is that of the transaction.
class ZS2S9F9Message : public ZS2ErrorMessage {
public:
    explicit ZS2S9F9Message(ZS2BlockHeader& header) : ZS2ErrorMessage(0x0909, header) {}
};

// S9F11: data too long; the header is that of the message refused.
class ZS2S9F11Message : public ZS2ErrorMessage {
public:
    explicit ZS2S9F11Message(ZS2BlockHeader& header) : ZS2ErrorMessage(0x090B, header) {}
};

#endif
