// Why the decoder refuses a received message, in words: the byte offset
// (from the start of the message, header included), the item name from the
// definition where one is known, and what was expected and found, e.g.
// "S2F41: byte 12: item RCMD: expected one of A I1 U1, found U4".
//
// The reason is found by a second walk over the bytes that follows the
// decoder's own rules (the item reading of ZS2IStream::makeAtoms, then the
// list, attribute-structure and pair rules of ZS2Message). It runs only once
// the decoder has refused a message, so decoding that succeeds pays nothing
// for it. Internal to the library; any thread may call it, and it reads
// nothing but the given bytes and the definitions.
#ifndef SECS_DETAIL_DECODEREFUSAL_H
#define SECS_DETAIL_DECODEREFUSAL_H

#include <cstddef>
#include <string>

class ZS2MessageType;

namespace secs_detail {

struct DecodeRefusal {
    std::string reason;
    // The decoder logs an error text of its own for this refusal (a format
    // the definition does not allow, an item header cut off in its length
    // bytes, a definition without the member the data needs).
    bool logged = false;
};

// "5 bytes: shorter than the 10-byte message header"
std::string shortMessageReason(std::size_t length);
// "S64F1: stream 64 function 1 is not defined"
std::string undefinedReason(int stream, int function);

// The refusal of the message of `length` bytes at `data` (10 header bytes,
// then the body) by the decoder's rules against `type`: true with `out`
// filled, false when the rules accept the message. As in the decoder, which
// reads every item before it matches any against the layout, a fault in the
// bytes wins over a fault against the layout; of each kind the first in the
// byte order is reported. Reads nothing past data + length.
bool findRefusal(const ZS2MessageType& type, const unsigned char* data, std::size_t length, DecodeRefusal& out);

}  // namespace secs_detail

#endif
