// The lookups behind the building operations that refuse with a reason: an
// item definition by name, a format an item definition allows, a message
// definition by stream and function, and the definition of a primary's
// reply. Each gives its result, or null (false) and the reason text (without
// a line feed), so that the logging operations (ZS2Item::factory with a
// std::unique_ptr value, ZS2Message::create, ZS2Message::createReply) and the
// throwing body builder (ZS2Build.h) say the same thing. Stream and function
// are written in decimal ("S64F1"), formats by their SML names ("U4", "A").
//
// The definitions handed out belong to the dictionaries. Any thread may call
// these. Internal to the library.
#ifndef SECS_DETAIL_REFUSAL_H
#define SECS_DETAIL_REFUSAL_H

#include <string>

class ZS2ItemType;
class ZS2Message;
class ZS2MessageType;

namespace secs_detail {

// The SML name of a format code ("U4"); a code without one as "format 0x3F".
std::string smlName(int code);

// "S%uF%u" of stream (bits 8 and up) and function (bits 0 to 7).
std::string sfName(unsigned sf);

// The formats of an allowed-format mask as SML names, blank separated, in
// mask-bit order: "L B BOOLEAN A J UNICODE I1 I2 I4 I8 U1 U2 U4 U8 F4 F8"
// for every format; "none" for an empty mask.
std::string smlFormatList(unsigned mask);

// The definition of the item name: "unknown item name RCMDX".
const ZS2ItemType* itemDefinition(const char* name, std::string& reason);

// Whether the definition allows the format code (array flag removed):
// "HCACK does not allow A (allowed: B)".
bool allowsFormat(const ZS2ItemType& definition, int code, std::string& reason);

// The definition of sf: "S64F1 is not defined".
const ZS2MessageType* messageDefinition(unsigned sf, std::string& reason);

// The definition of primary's reply: "S1F2 is not a primary message",
// "the reply S9F2 to S9F1 is not defined".
const ZS2MessageType* replyDefinition(const ZS2Message& primary, std::string& reason);

}  // namespace secs_detail

#endif
