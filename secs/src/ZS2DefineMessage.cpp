/*
 * Fills the item and message dictionaries from the built-in tables. The order matters: item
 * definitions come first, then the members of list items, then the messages, whose body texts look
 * items up by name. Each body is parsed by a recursive reader that appends to the layout while it
 * reads. A failing step returns -1 and ends the run; entries registered before it are not taken
 * back.
 */
#include "ZS2DefineMessage.h"

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "ZS2ItemDictionary.h"
#include "ZS2ItemType.h"
#include "ZS2MessageDictionary.h"
#include "ZS2MessageType.h"
#include "detail/BuiltinTables.h"
#include "zellib.h"

using secs_detail::kBuiltinItems;
using secs_detail::kBuiltinItemRows;
using secs_detail::kBuiltinReferences;
using secs_detail::kBuiltinReferenceRows;
using secs_detail::kBuiltinStreams;
using secs_detail::kBuiltinStreamRows;

namespace {

// The ';'-separated entries of a table cell, blanks around them removed.
std::vector<std::string> entries(const char* cell)
{
    std::vector<std::string> out;
    std::stringstream in(cell);
    std::string entry;
    while (std::getline(in, entry, ';')) {
        size_t first = entry.find_first_not_of(' ');
        // An entry of blanks alone is dropped, so "F1 B; ;F2 H" gives two entries and a trailing
        // separator adds none.
        if (first == std::string::npos)
            continue;
        size_t last = entry.find_last_not_of(' ');
        out.push_back(entry.substr(first, last - first + 1));
    }
    return out;
}

// One function of a stream row: "F<n> <direction>[W][M|I|G] [CATEGORY]".
struct FunctionEntry {
    int function = 0;
    int dir = ZS2_DIR_BOTH;
    bool wait = false;
    unsigned multi = ZS2_SINGLE_BLOCK;
    std::string category;
};

FunctionEntry parseFunction(const std::string& text)
{
    FunctionEntry entry;
    std::istringstream in(text);
    std::string number, flags;
    in >> number >> flags >> entry.category;
    // Skips the leading letter: "F41 HW X" gives function 41, direction H with the wait flag, and
    // category X. A missing category stays empty.
    entry.function = std::atoi(number.c_str() + 1);
    // Letters may come in any order. Of two that set the same field the later wins, and an unknown
    // letter is ignored.
    for (char flag : flags) {
        switch (flag) {
        case 'H': entry.dir = ZS2_DIR_HTOE; break;
        case 'E': entry.dir = ZS2_DIR_ETOH; break;
        case 'B': entry.dir = ZS2_DIR_BOTH; break;
        case 'W': entry.wait = true; break;
        case 'M': entry.multi = ZS2_MULTI_BLOCK; break;
        case 'I': entry.multi = ZS2_MULTI_INQUIRE; break;
        case 'G': entry.multi = ZS2_MULTI_GRANT; break;
        }
    }
    return entry;
}

// Reads a body in list notation ("L[MDLN SOFTREV]", "ACKC6") and appends its
// top-level elements to the body layout: names are the item definitions of
// those names, L[...] a new anonymous list definition of the message
// definition, filled the same way.
class BodyReader {
public:
    BodyReader(const std::string& text, ZS2MessageType* type, ZS2ItemDictionary* items)
        : m_text(text), m_at(0), m_type(type), m_items(items) {}

    int read(ZS2Itemtypes& layout) { return readMembers(layout, false); }

private:
    int readMembers(ZS2Itemtypes& layout, bool nested)
    {
        // The nested flag decides which ending is right: a list must end at its bracket, the outer
        // level at the end of the text. Both "L[MDLN" and "MDLN]" therefore return -1.
        for (;;) {
            skipBlanks();
            if (m_at >= m_text.size())
                return nested ? -1 : 0;
            if (m_text[m_at] == ']') {
                ++m_at;
                return nested ? 0 : -1;
            }
            // Tested before names, since readName would stop at the bracket and take the L for an
            // item.
            if (m_text.compare(m_at, 2, "L[") == 0) {
                m_at += 2;
                ZS2Itemtypes* list = m_type->newList();
                // The list joins the layout only after its members were read. "L[MDLN SOFTREV]"
                // thus adds one top-level element that holds two.
                if (readMembers(*list, true) < 0)
                    return -1;
                layout.add(list);
                continue;
            }
            std::string name = readName();
            ZS2ItemType* item = m_items->find(name);
            if (!item)
                return -1;
            layout.add(item);
        }
    }

    void skipBlanks()
    {
        while (m_at < m_text.size() && m_text[m_at] == ' ')
            ++m_at;
    }

    std::string readName()
    {
        // The delimiter is not consumed, so the caller's loop still sees a closing bracket right
        // after a name.
        size_t end = m_text.find_first_of(" []", m_at);
        if (end == std::string::npos)
            end = m_text.size();
        std::string name = m_text.substr(m_at, end - m_at);
        m_at = end;
        return name;
    }

    // Only a reference, so the text must outlive the reader; addBody keeps it in a local for that
    // reason.
    const std::string& m_text;
    size_t m_at;
    ZS2MessageType* m_type;
    ZS2ItemDictionary* m_items;
};

// The body text of each function of a stream row, by function number.
std::vector<std::string> bodiesOf(const secs_detail::BuiltinStreamRow& row)
{
    // One slot for each value of a function byte. A function without an entry keeps an empty text,
    // which reads as a body with no elements.
    std::vector<std::string> bodies(256);
    for (const std::string& entry : entries(row.bodies)) {
        size_t colon = entry.find(':');
        // Conversion stops at the colon: "F13:L[MDLN]" stores "L[MDLN]" in slot 13. A repeated
        // function replaces the earlier text.
        int function = std::atoi(entry.c_str() + 1);
        if (colon != std::string::npos && function >= 0 && function < 256)
            bodies[function] = entry.substr(colon + 1);
    }
    return bodies;
}

}  // namespace

int ZS2DefineMessage::addBody(ZS2MessageType* type, const char* notation)
{
    Z_TRACE("ZS2DefineMessage::addBody");
    ZS2ItemDictionary* items = ZS2ItemDictionary::instance();
    if (!items || !type || !notation)
        return -1;
    std::string text(notation);
    // On failure, elements read before the error stay in the body, so the caller should discard
    // the definition. An empty text succeeds and adds nothing.
    return BodyReader(text, type, items).read(type->body());
}

int ZS2DefineMessage::define()
{
    Z_TRACE("ZS2DefineMessage::define");
    if (defineItems() < 0 || makeItemtypeReference() < 0)
        return -1;
    return defineMessages();
}

int ZS2DefineMessage::defineItems()
{
    Z_TRACE("ZS2DefineMessage::defineItems");
    ZS2ItemDictionary* dictionary = ZS2ItemDictionary::instance();
    if (!dictionary)
        return -1;
    for (unsigned r = 0; r < kBuiltinItemRows; ++r) {
        const secs_detail::BuiltinItemRow& row = kBuiltinItems[r];
        std::istringstream names(row.names);
        std::string name;
        // One row may hold several names separated by blanks; they share its mask, default format
        // and object.
        while (names >> name)
            dictionary->add(name, row.mask, static_cast<unsigned>(row.defaultFormat), row.object);
    }
    return 0;
}

int ZS2DefineMessage::makeItemtypeReference()
{
    _FunctionTracer _ft("make_itemtype_reference");
    if (z_getTraceLevel() >= Z_TRACE_ORDINARY)
        _ft.enter(__FILE__, __LINE__);
    ZS2ItemDictionary* dictionary = ZS2ItemDictionary::instance();
    if (!dictionary)
        return -1;
    for (unsigned r = 0; r < kBuiltinReferenceRows; ++r) {
        const secs_detail::BuiltinReferenceRow& row = kBuiltinReferences[r];
        ZS2ItemType* found = dictionary->find(row.list);
        if (!found) {
            _ft.error("The item was not found (%s).\n", row.list);
            return -1;
        }
        // The downcast below is unchecked, so this test is what makes it valid.
        if (!found->isList()) {
            _ft.error("The item was not list (%s).\n", row.list);
            return -1;
        }
        ZS2Itemtypes* list = static_cast<ZS2Itemtypes*>(found);
        // The identifier is linked before the data, which fixes their positions in the pair.
        for (const char* name : {row.identifier, row.data}) {
            ZS2ItemType* member = dictionary->find(name);
            if (!member) {
                _ft.error("The ref-item was not found (%s).\n", name);
                return -1;
            }
            // A second registration finds the members already linked.
            if (list->size() < 2)
                list->add(member);
        }
    }
    return 0;
}

int ZS2DefineMessage::defineMessages()
{
    Z_TRACE("ZS2DefineMessage::defineMessages");
    ZS2MessageDictionary* messages = ZS2MessageDictionary::instance();
    if (!messages)
        return -1;
    for (unsigned r = 0; r < kBuiltinStreamRows; ++r) {
        const secs_detail::BuiltinStreamRow& row = kBuiltinStreams[r];
        std::vector<std::string> bodies = bodiesOf(row);
        for (const std::string& text : entries(row.functions)) {
            FunctionEntry entry = parseFunction(text);
            // The stream is the high byte and the function the low one: S2F41 is 2 * 256 + 41 =
            // 553, or 0x0229.
            unsigned sf = static_cast<unsigned>(row.stream) * 256 + entry.function;
            ZS2MessageType* type = new ZS2MessageType(sf, entry.dir, entry.wait, entry.category, entry.multi);
            // The body is completed before registration, so the dictionary never receives a
            // half-read definition. Until add() is called the definition belongs to this function,
            // which is why the failure path deletes it.
            if (addBody(type, bodies[entry.function].c_str()) < 0) {
                _ft.error("Illegal built-in body of %s.\n", type->charName());
                delete type;
                return -1;
            }
            messages->add(type);
        }
    }
    return 0;
}
