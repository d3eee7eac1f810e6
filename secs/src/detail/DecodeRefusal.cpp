#include "detail/DecodeRefusal.h"

#include <cstdarg>
#include <memory>
#include <vector>

#include "ZS2Atom.h"
#include "ZS2BlockHeader.h"
#include "ZS2ItemHeader.h"
#include "ZS2ItemType.h"
#include "ZS2MessageType.h"
#include "ZS2Stream.h"
#include "detail/DecodeRules.h"
#include "detail/Prototypes.h"
#include "detail/Refusal.h"
#include "z_value.h"
#include "zellib.h"

namespace secs_detail {

namespace {

// The rules by which the elements of a list are matched against definitions
// (ZS2Message: factory_base for the body, listElements, parseAttrData,
// parseAttrIDAndData); NO_RULE for a list kept whole as a value, or one the
// decoder does not match at all.
enum Rule { NO_RULE, LIST_RULE, ATTR_RULE, PAIR_RULE };

struct Matching {
    Rule rule = NO_RULE;
    const ZS2Itemtypes* definition = nullptr;
};

// One received item as its header announces it.
struct Element {
    std::size_t offset;
    int code;
    bool isList;
    unsigned length;  // members of a list, data bytes of anything else
};

// What the decoder makes of one element: the definition whose item it
// becomes (null: none), whether its format is tested against it, and for a
// list how its own elements are matched.
struct Match {
    const ZS2ItemType* definition = nullptr;
    bool tested = false;
    Matching members;
};

// A list whose members are being walked.
struct OpenList {
    Element element;
    const ZS2ItemType* definition;  // of the list's own item
    Matching members;
    unsigned read;                  // members walked so far
    unsigned member;                // LIST_RULE: the layout member the next element takes
};

// "B", "one of A I1 U1".
std::string allowedFormats(const ZS2ItemType& definition)
{
    std::string names = smlFormatList(definition.formats());
    return names.find(' ') == std::string::npos ? names : "one of " + names;
}

std::string foundFormat(const Element& element)
{
    if (!element.isList)
        return smlName(element.code);
    std::string text;
    z_appendf(text, "L[%u]", element.length);
    return text;
}

const char* plural(std::size_t count) { return count == 1 ? "" : "s"; }

// Anonymous list definitions of body layouts carry the generic name.
bool named(const ZS2ItemType* definition)
{
    return definition && !definition->itemName().empty() &&
           !(definition->isList() && definition->itemName() == ZS2Itemtypes::generic()->itemName());
}

Matching membersOf(const ZS2ItemType* definition, const Element& element)
{
    Matching matching;
    if (element.isList && definition->isList()) {
        matching.rule = definition->isObject() ? ATTR_RULE : LIST_RULE;
        matching.definition = static_cast<const ZS2Itemtypes*>(definition);
    }
    return matching;
}

class Walk {
public:
    Walk(const ZS2MessageType& type, const unsigned char* data, std::size_t length)
        : m_layout(type.body()), m_data(data), m_end(length)
    {
        m_prefix = sfName((data[2] & 0x7Fu) << 8 | data[3]) + ": ";
    }

    bool run(DecodeRefusal& out);

private:
    bool step();
    bool read(Element& element);
    bool checkData(const Element& element, const Match& match);
    Match match(OpenList* list, const Element& element);
    Match matchTop(const Element& element);
    Match matchList(OpenList& list, const Element& element);
    Match matchAttr(OpenList& list, const Element& element);
    Match matchPair(OpenList& list, const Element& element);
    void open(const Element& element, const Match& match);
    void layoutFault(std::size_t offset, const ZS2ItemType* definition, bool logged, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    bool byteFault(std::size_t offset, const ZS2ItemType* definition, bool logged, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    void describe(DecodeRefusal& refusal, std::size_t offset, const ZS2ItemType* definition, bool logged,
                  const char* format, va_list args);

    const ZS2Itemtypes& m_layout;
    const unsigned char* m_data;
    std::size_t m_end;
    std::size_t m_at = ZS2BlockHeader::SIZE;
    unsigned m_topItems = 0;
    std::vector<OpenList> m_open;
    std::string m_prefix;
    bool m_byteFault = false;
    bool m_layoutFault = false;
    DecodeRefusal m_byte;
    DecodeRefusal m_layoutRefusal;
};

bool Walk::run(DecodeRefusal& out)
{
    while (step()) {
    }
    if (m_byteFault || m_layoutFault)
        out = m_byteFault ? m_byte : m_layoutRefusal;
    return m_byteFault || m_layoutFault;
}

// Walks the next element: false at the end of the message or at a fault in
// the bytes, after which nothing more can be read.
bool Walk::step()
{
    while (!m_open.empty() && m_open.back().read == m_open.back().element.length)
        m_open.pop_back();
    if (m_at == m_end) {
        if (m_open.empty())
            return false;
        const OpenList& list = m_open.back();
        return byteFault(list.element.offset, list.definition, false,
                         "L[%u] announced, the data ends after %u member%s", list.element.length, list.read,
                         plural(list.read));
    }
    Element element;
    if (!read(element))
        return false;
    OpenList* list = m_open.empty() ? nullptr : &m_open.back();
    Match matched = match(list, element);
    if (list)
        ++list->read;
    else
        ++m_topItems;
    if (matched.tested && !allows(matched.definition, element.code))
        layoutFault(element.offset, matched.definition, true, "expected %s, found %s",
                    allowedFormats(*matched.definition).c_str(), foundFormat(element).c_str());
    if (!checkData(element, matched))
        return false;
    if (element.isList)
        open(element, matched);
    return true;
}

// The element's header at the read position, the read position moved past
// it; false at a header cut off in its length bytes or announcing none.
bool Walk::read(Element& element)
{
    const unsigned char* at = m_data + m_at;
    std::size_t left = m_end - m_at;
    const ZS2ItemHeader& header = *reinterpret_cast<const ZS2ItemHeader*>(at);
    element.offset = m_at;
    element.code = header.format();
    element.isList = header.isList();
    element.length = 0;
    int lengthBytes = header.lengthBytes();
    if (lengthBytes == 0 || left < static_cast<std::size_t>(1 + lengthBytes)) {
        // Named by position: what the decoder would have matched it against.
        OpenList* list = m_open.empty() ? nullptr : &m_open.back();
        const ZS2ItemType* definition = match(list, element).definition;
        if (lengthBytes == 0)
            return byteFault(m_at, definition, false, "format byte 0x%02X announces no length bytes", at[0]);
        return byteFault(m_at, definition, true, "item header cut off: %d length byte%s announced, %zu left",
                         lengthBytes, plural(lengthBytes), left - 1);
    }
    element.length = header.dataLength();
    m_at += header.size();
    return true;
}

// The data of a non-list element, and the depth of a list: the rules of
// ZS2IStream::makeAtoms. Moves past the data.
bool Walk::checkData(const Element& element, const Match& match)
{
    const ZS2ItemType* definition = match.definition;
    if (element.isList) {
        if (m_open.size() >= ZS2IStream::MAX_LIST_DEPTH)
            return byteFault(element.offset, definition, false, "lists nested deeper than %d",
                             static_cast<int>(ZS2IStream::MAX_LIST_DEPTH));
        return true;
    }
    std::size_t left = m_end - m_at;
    if (element.length > left)
        return byteFault(element.offset, definition, false, "%u byte%s announced, %zu left", element.length,
                         plural(element.length), left);
    const ZS2ItemHeader& header = *reinterpret_cast<const ZS2ItemHeader*>(m_data + element.offset);
    std::unique_ptr<ZS2Atom> atom(ZS2Atom::factory(header));
    m_at += element.length;
    if (atom)
        return true;
    const char* name = z_value::smlStr(element.code);
    if (!prototype(element.code))
        return name ? byteFault(element.offset, definition, false, "format byte 0x%02X: %s items are not decoded",
                                m_data[element.offset], name)
                    : byteFault(element.offset, definition, false, "format byte 0x%02X: no such item format",
                                m_data[element.offset]);
    return byteFault(element.offset, definition, false, "%s of %u byte%s: not a whole number of %d-byte elements",
                     name, element.length, plural(element.length), z_value::elementSizeOf(element.code));
}

Match Walk::match(OpenList* list, const Element& element)
{
    if (!list)
        return matchTop(element);
    switch (list->members.rule) {
    case LIST_RULE:
        return matchList(*list, element);
    case ATTR_RULE:
        return matchAttr(*list, element);
    case PAIR_RULE:
        return matchPair(*list, element);
    case NO_RULE:
    default:
        return Match();
    }
}

// factory_base: top-level item i takes layout member i; items beyond the
// layout are ignored, and a layout without members takes no body.
Match Walk::matchTop(const Element& element)
{
    Match result;
    if (m_layout.size() == 0) {
        if (m_topItems == 0)
            layoutFault(element.offset, nullptr, false, "no body expected, found %s", foundFormat(element).c_str());
        return result;
    }
    result.definition = m_layout.at(static_cast<int>(m_topItems));
    result.tested = result.definition != nullptr;
    if (result.definition)
        result.members = membersOf(result.definition, element);
    return result;
}

// listElements: the members in turn, starting again after the last; an
// element without a member definition is skipped and not matched.
Match Walk::matchList(OpenList& list, const Element& element)
{
    Match result;
    const ZS2Itemtypes& definition = *list.members.definition;
    result.definition = definition.at(static_cast<int>(list.member));
    if (!result.definition)
        return result;
    result.tested = true;
    result.members = membersOf(result.definition, element);
    if (++list.member == definition.size())
        list.member = 0;
    return result;
}

// parseAttrData: every element is an item of the data member; a list
// element of a list definition holds an identifier and data, or more data.
Match Walk::matchAttr(OpenList& list, const Element& element)
{
    Match result;
    result.definition = list.members.definition->at(1);
    if (!result.definition)
        return result;
    result.tested = !element.isList;
    if (element.isList && result.definition->isList()) {
        result.members.rule = PAIR_RULE;
        result.members.definition = static_cast<const ZS2Itemtypes*>(result.definition);
    }
    return result;
}

// parseAttrIDAndData: a list whose first element is a list is a list of
// data (the attribute-structure rule); otherwise element k takes member k,
// and a list in a list definition after the first holds data again.
Match Walk::matchPair(OpenList& list, const Element& element)
{
    const ZS2Itemtypes* definition = list.members.definition;
    if (list.read == 0 && element.isList) {
        list.members.rule = ATTR_RULE;
        if (!definition->at(1))
            layoutFault(list.element.offset, definition, true, "its definition has no data member");
        return matchAttr(list, element);
    }
    Match result;
    result.definition = definition->at(static_cast<int>(list.read));
    if (!result.definition) {
        layoutFault(element.offset, definition, true, "member %u is not defined", list.read + 1);
        return result;
    }
    result.tested = true;
    if (element.isList && list.read > 0 && result.definition->isList()) {
        result.members.rule = ATTR_RULE;
        result.members.definition = definition;
    }
    return result;
}

// Opens a list element; the rules that look at a whole list look first.
void Walk::open(const Element& element, const Match& match)
{
    m_open.push_back(OpenList{element, match.definition, match.members, 0, 0});
    const ZS2Itemtypes* definition = match.members.definition;
    if (match.members.rule == LIST_RULE) {
        unsigned members = definition->size();
        if (!layoutTakes(members, element.length))
            layoutFault(element.offset, definition, false, "L[%u] expected, found L[%u]", members, element.length);
    } else if (match.members.rule == ATTR_RULE && element.length > 0 && !definition->at(1)) {
        layoutFault(element.offset, definition, true, "its definition has no data member");
    }
}

// Only the first fault against the layout counts: the decoder stops there.
void Walk::layoutFault(std::size_t offset, const ZS2ItemType* definition, bool logged, const char* format, ...)
{
    if (m_layoutFault)
        return;
    m_layoutFault = true;
    va_list args;
    va_start(args, format);
    describe(m_layoutRefusal, offset, definition, logged, format, args);
    va_end(args);
}

bool Walk::byteFault(std::size_t offset, const ZS2ItemType* definition, bool logged, const char* format, ...)
{
    m_byteFault = true;
    va_list args;
    va_start(args, format);
    describe(m_byte, offset, definition, logged, format, args);
    va_end(args);
    return false;
}

void Walk::describe(DecodeRefusal& refusal, std::size_t offset, const ZS2ItemType* definition, bool logged,
                    const char* format, va_list args)
{
    refusal.logged = logged;
    refusal.reason = m_prefix;
    z_appendf(refusal.reason, "byte %zu: ", offset);
    if (named(definition))
        z_appendf(refusal.reason, "item %s: ", definition->itemName().c_str());
    z_vappendf(refusal.reason, format, args);
}

}  // namespace

std::string shortMessageReason(std::size_t length)
{
    std::string text;
    z_appendf(text, "%zu byte%s: shorter than the %d-byte message header", length, plural(length),
              static_cast<int>(ZS2BlockHeader::SIZE));
    return text;
}

std::string undefinedReason(int stream, int function)
{
    std::string text;
    z_appendf(text, "S%dF%d: stream %d function %d is not defined", stream, function, stream, function);
    return text;
}

bool findRefusal(const ZS2MessageType& type, const unsigned char* data, std::size_t length, DecodeRefusal& out)
{
    if (length < ZS2BlockHeader::SIZE) {
        out.reason = shortMessageReason(length);
        out.logged = false;
        return true;
    }
    return Walk(type, data, length).run(out);
}

}  // namespace secs_detail
