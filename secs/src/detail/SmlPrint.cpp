/*
 * Turns messages, items and atoms into SML text and hands it to a sink that asks for that form.
 * The printedAsSml functions at the end go through printed(), which checks the sink, makes one
 * writer for the call and starts it at the message, item or value level. From there message()
 * calls item() and item() calls value(), the last two calling themselves for nested lists, down to
 * leaf(), which encodes an atom and prints the bytes that result. The text gathers in m_text and
 * reaches the sink in a single print call.
 */
#include "detail/SmlPrint.h"

#include <stdexcept>
#include <string>

#include "ZS2Atom.h"
#include "ZS2BlockHeader.h"
#include "ZS2InterpBase.h"
#include "ZS2Item.h"
#include "ZS2List.h"
#include "ZS2ListItem.h"
#include "ZS2Message.h"
#include "ZS2Stream.h"
#include "detail/ItemKind.h"
#include "detail/SmlFormats.h"
#include "z_value.h"

namespace secs_detail {

namespace {

// Builds the text of one printout; the sink gets it whole.
class SmlWriter {
public:
    explicit SmlWriter(bool names) : m_names(names) {}

    void message(const ZS2Message& message);
    void item(const ZS2Item& item, int depth);
    void value(const ZS2Atom& atom, int depth, const std::string* name);
    const std::string& text() const { return m_text; }

private:
    void header(const ZS2Message& message);
    void leaf(const ZS2Atom& atom);
    void openList(size_t members);
    void closeList(size_t members, int depth);
    void startLine(int depth);
    void nameComment(const std::string* name);

    std::string m_text;
    bool m_names;
    ZS2OStream m_scratch;   // each leaf value is encoded here to be printed
};

// The header a noise message holds: the first 10 bytes of its item ABS.
bool noiseHeader(const ZS2Message& message, ZS2BlockHeader& header)
{
    if (message.items().empty())
        return false;
    const ZS2Atom* received = message.items().front()->atom();
    // On a false return `header` is left as it was, and the caller falls back on the message's own
    // stream, function and wait bit.
    if (!received || !received->isBinary() || !received->bytes() || received->count() < ZS2BlockHeader::SIZE)
        return false;
    header = ZS2BlockHeader(received->bytes());
    return true;
}

void SmlWriter::message(const ZS2Message& message)
{
    header(message);
    for (const ZS2Item* item : message.items()) {
        startLine(0);
        this->item(*item, 0);
    }
    m_text += message.items().empty() ? "." : "\n.";
}

void SmlWriter::header(const ZS2Message& message)
{
    ZS2BlockHeader received;
    bool noise = message.noise() && noiseHeader(message, received);
    int stream = noise ? received.getStream() : message.stream();
    int function = noise ? received.getFunction() : message.function();
    bool wait = noise ? received.isWait() : message.reply();
    m_text += "S" + std::to_string(stream) + "F" + std::to_string(function);
    if (wait)
        m_text += " W";
    if (message.noise())
        m_text += " /* not decodable */";
}

// A list item never shows a name: it carries the generic list definition.
void SmlWriter::item(const ZS2Item& item, int depth)
{
    if (const ZS2ListItem* list = secs_detail::ItemKind::listItem(&item)) {
        openList(list->items().size());
        for (const ZS2Item* member : list->items()) {
            startLine(depth + 1);
            this->item(*member, depth + 1);
        }
        closeList(list->items().size(), depth);
        return;
    }
    const std::string* name = m_names ? &item.name() : nullptr;
    if (item.atom())
        return value(*item.atom(), depth, name);
    m_text += item.format() == Z_LIST ? "<L[0]>" : "<U2>";
    nameComment(name);
}

// An atom that is itself a list is written by recursion, its members without names. The name goes
// behind `<L[n]` when members follow, so that it stands on the opening line, and behind the
// closing `>` when there are none.
void SmlWriter::value(const ZS2Atom& atom, int depth, const std::string* name)
{
    const ZS2List* list = dynamic_cast<const ZS2List*>(&atom);
    if (!list) {
        leaf(atom);
        return nameComment(name);
    }
    unsigned int members = list->memberCount();
    openList(members);
    if (members)
        nameComment(name);
    for (unsigned int i = 0; i < members; ++i) {
        startLine(depth + 1);
        value(*list->member(i), depth + 1, nullptr);
    }
    closeList(members, depth);
    if (!members)
        nameComment(name);
}

// The value as its encoder writes it, format byte and data.
void SmlWriter::leaf(const ZS2Atom& atom)
{
    // The buffer is shared by all leaves of a printout, so the bytes of one value must be used
    // before the next leaf() call.
    m_scratch.reset();
    bool encoded = true;
    try {
        // Two bytes are the least an encoded item can have: the format byte and one length byte.
        encoded = atom.get(m_scratch) == 0 && m_scratch.pcount() >= 2;
    } catch (const std::length_error&) {
        encoded = false;
    }
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(m_scratch.ptop());
    // The upper six bits of the first byte are the format code, the lower two the number of length
    // bytes. A U1 item of value 5 is A5 01 05: 0xA5 >> 2 is 41, the code of U1, and 0xA5 & 3 is 1,
    // so the header takes 2 bytes and one data byte is left to print.
    const SmlFormat* format = encoded ? smlFormat(bytes[0] >> 2) : nullptr;
    if (!format) {
        const char* name = z_value::smlStr(atom.z_value::format());
        m_text += std::string("<") + (name ? name : "B") + " /* not encodable */>";
        return;
    }
    size_t headerSize = 1 + (bytes[0] & 0x03);
    m_text += '<';
    m_text += format->name;
    appendSmlValues(*format, bytes + headerSize, static_cast<size_t>(m_scratch.pcount()) - headerSize, m_text);
    m_text += '>';
}

void SmlWriter::openList(size_t members)
{
    m_text += "<L[" + std::to_string(members) + "]";
}

void SmlWriter::closeList(size_t members, int depth)
{
    // An empty list closes on the line it was opened on, as `<L[0]>`.
    if (members)
        startLine(depth);
    m_text += '>';
}

void SmlWriter::startLine(int depth)
{
    // The line break goes in front of a line, not behind it, so the printout does not end with
    // one.
    if (!m_text.empty())
        m_text += '\n';
    m_text.append(2 * static_cast<size_t>(depth), ' ');
}

// A name is definition text: a "*/" in it would end the comment early.
void SmlWriter::nameComment(const std::string* name)
{
    if (!name)
        return;
    std::string shown = *name;
    for (size_t at = shown.find("*/"); at != std::string::npos; at = shown.find("*/", at))
        shown.insert(at + 1, " ");
    m_text += " /* " + shown + " */";
}

// Returns false before anything is written when the sink is null or not in the SML form, which
// leaves the caller free to print in another way. `write` picks the writer method to start with.
template <typename Write>
bool printed(ZS2InterpBase* sink, Write write)
{
    if (!sink || !sink->isSmlForm())
        return false;
    SmlWriter writer(sink->showNames());
    write(writer);
    sink->print(writer.text());
    return true;
}

}  // namespace

bool printedAsSml(const ZS2Message& message, ZS2InterpBase* sink)
{
    return printed(sink, [&](SmlWriter& w) { w.message(message); });
}

bool printedAsSml(const ZS2Item& item, ZS2InterpBase* sink)
{
    return printed(sink, [&](SmlWriter& w) { w.item(item, 0); });
}

bool printedAsSml(const ZS2Atom& atom, ZS2InterpBase* sink)
{
    return printed(sink, [&](SmlWriter& w) { w.value(atom, 0, nullptr); });
}

}  // namespace secs_detail
