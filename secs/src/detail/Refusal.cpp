/*
 * Looks up definitions in the item and message dictionaries and, when a lookup or a format check
 * fails, writes the reason as text. The name helpers turn format codes, masks and stream/function
 * numbers into the words those reasons use. The reason string is assigned only on failure, so
 * after a success it still holds whatever the caller had in it.
 */
#include "detail/Refusal.h"

#include "ZS2ItemDictionary.h"
#include "ZS2ItemType.h"
#include "ZS2Message.h"
#include "ZS2MessageDictionary.h"
#include "ZS2MessageType.h"
#include "z_value.h"
#include "zellib.h"

namespace secs_detail {

namespace {

// The formats in the order of their mask bits.
const int kMaskOrder[] = {
    Z_LIST, Z_BINARY, Z_BOOLEAN, Z_ASCII, Z_JIS, Z_UNICODE, Z_INT1, Z_INT2,
    Z_INT4, Z_INT8, Z_UINT1, Z_UINT2, Z_UINT4, Z_UINT8, Z_FLOAT4, Z_FLOAT8,
};

}  // namespace

std::string smlName(int code)
{
    if (const char* name = z_value::smlStr(code))
        return name;
    std::string unnamed;
    z_appendf(unnamed, "format 0x%X", static_cast<unsigned>(code));
    return unnamed;
}

std::string sfName(unsigned sf)
{
    // For example, 0x4001 gives S64F1: 0x4001 >> 8 is 64 and the low byte is 1.
    std::string name;
    z_appendf(name, "S%uF%u", sf >> 8, sf & 0xFF);
    return name;
}

std::string smlFormatList(unsigned mask)
{
    std::string list;
    // Walks the known formats rather than the mask's bits, so a bit that belongs to no listed
    // format adds nothing to the text.
    for (int code : kMaskOrder)
        if (mask & ZS2ItemType::formatBit(code))
            list += (list.empty() ? "" : " ") + smlName(code);
    return list.empty() ? "none" : list;
}

const ZS2ItemType* itemDefinition(const char* name, std::string& reason)
{
    ZS2ItemDictionary* dictionary = ZS2ItemDictionary::instance();
    // A missing dictionary and a null name both end as an unknown item; the null name is tested
    // before find() and shown as (null).
    const ZS2ItemType* definition = dictionary && name ? dictionary->find(name) : nullptr;
    if (!definition)
        reason = std::string("unknown item name ") + (name ? name : "(null)");
    return definition;
}

bool allowsFormat(const ZS2ItemType& definition, int code, std::string& reason)
{
    if (definition.availFormat(code))
        return true;
    reason = definition.itemName() + " does not allow " + smlName(code) +
             " (allowed: " + smlFormatList(definition.formats()) + ")";
    return false;
}

const ZS2MessageType* messageDefinition(unsigned sf, std::string& reason)
{
    ZS2MessageDictionary* dictionary = ZS2MessageDictionary::instance();
    const ZS2MessageType* definition = dictionary ? dictionary->search(sf) : nullptr;
    if (!definition)
        reason = sfName(sf) + " is not defined";
    return definition;
}

const ZS2MessageType* replyDefinition(const ZS2Message& primary, std::string& reason)
{
    // This test has to come first: for a secondary such as S1F2, adding 1 would look up S1F3 as if
    // it were its reply. For a primary, bit 15 is masked off before the addition, so 0x8101 leads
    // to 0x0102, which is S1F2.
    if (!primary.isPrimary()) {
        reason = primary.name() + " is not a primary message";
        return nullptr;
    }
    // The reply is function + 1 of the same stream, as ZS2Message::response makes it.
    unsigned sf = (primary.sf() & 0x7FFF) + 1;
    ZS2MessageDictionary* dictionary = ZS2MessageDictionary::instance();
    const ZS2MessageType* definition = dictionary ? dictionary->search(sf) : nullptr;
    if (!definition)
        reason = "the reply " + sfName(sf) + " to " + primary.name() + " is not defined";
    return definition;
}

}  // namespace secs_detail
