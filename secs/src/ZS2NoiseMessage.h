// A received message that could not be decoded: no definition, and one item
// "ABS" holding every byte of the message, header included, as a binary value.
// The message owns that item; the received bytes are copied into it. Used by
// one thread at a time.
#ifndef ZS2NOISEMESSAGE_H
#define ZS2NOISEMESSAGE_H

#include "ZS2Message.h"

class ZS2IStream;

class ZS2NoiseMessage : public ZS2Message {
public:
    ZS2NoiseMessage();
    // Holds all the bytes of stream's data, whatever its read position.
    explicit ZS2NoiseMessage(ZS2IStream* stream);
    ZS2NoiseMessage(const ZS2NoiseMessage& other);
    ZS2NoiseMessage& operator=(const ZS2NoiseMessage& other);
    ~ZS2NoiseMessage() override;

    bool noise() const override;
    // The print forms of ZS2Message, under the stream and function of the
    // received header ("S99F1") when the bytes hold a whole header; the
    // message's own header fields stay those of stream 0, function 0.
    void print(ZS2InterpBase* out) const override;
};

#endif
