/*
 * Holds a SECS-II message as header fields, a tree of items it owns and a borrowed definition that
 * gives its name and body layout. A received stream is decoded into atoms, which are matched by
 * position with the layout and become items; an atom changes owner exactly when its item is made.
 * The lookups, traversals and print forms all walk that tree. Items a program adds are counted
 * into the data size, by which makeInquiry() decides whether a multi-block inquiry has to go
 * first. Replies and inquiries are made by the message dictionary, so they need a definition
 * there.
 */
#include "ZS2Message.h"

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <utility>

#include "ZS2Ascii.h"
#include "ZS2Atom.h"
#include "ZS2Binary.h"
#include "ZS2Int4.h"
#include "ZS2ItemDictionary.h"
#include "ZS2UInt1.h"
#include "ZS2BlockHeader.h"
#include "ZS2InterpBase.h"
#include "ZS2Item.h"
#include "ZS2ItemType.h"
#include "ZS2List.h"
#include "ZS2ListItem.h"
#include "ZS2MessageDictionary.h"
#include "ZS2MessageType.h"
#include "ZS2Stream.h"
#include "ZS2Traverser.h"
#include "detail/BigEndian.h"
#include "detail/BlockPool.h"
#include "detail/DecodeRefusal.h"
#include "detail/DecodedElements.h"
#include "detail/DecodeRules.h"
#include "detail/ItemKind.h"
#include "detail/ItemSearch.h"
#include "detail/PrintEscape.h"
#include "detail/Prototypes.h"
#include "detail/Refusal.h"
#include "detail/SmlPrint.h"
#include "zellib.h"

namespace {

using secs_detail::allows;
using secs_detail::isListValue;
using secs_detail::testCode;

// The decoded top-level values, each taken by the item made of it; those not
// taken are destroyed with this.
class TopValues {
public:
    // Only a reference to the vector is kept, so the vector has to be declared before this object
    // and outlive it, as in factory_base().
    explicit TopValues(std::vector<ZS2Atom*>& atoms) : m_atoms(atoms) {}
    TopValues(const TopValues&) = delete;
    TopValues& operator=(const TopValues&) = delete;
    ~TopValues()
    {
        for (ZS2Atom* atom : m_atoms)
            delete atom;
    }
    // The emptied slot holds null, which the destructor deletes without effect, so an atom never
    // has two owners.
    ZS2Atom* take(size_t i) { return std::exchange(m_atoms[i], nullptr); }

private:
    std::vector<ZS2Atom*>& m_atoms;
};

// manager() returns a reference to this string when there is no definition, so it has to live as
// long as the program.
const std::string kNoManager;

// Deep copies of items, in order (ZS2Item::clone: a list item's members are
// cloned with it); the caller owns them. Nothing is left behind when a clone
// cannot be made.
std::list<ZS2Item*> clonesOf(const std::list<ZS2Item*>& items)
{
    std::list<ZS2Item*> clones;
    try {
        for (const ZS2Item* item : items)
            clones.push_back(item->clone());
    } catch (...) {
        for (ZS2Item* clone : clones)
            delete clone;
        throw;
    }
    return clones;
}

}  // namespace

// Construction

ZS2Message::ZS2Message()
    : m_definition(nullptr), m_dataSize(0), m_itemCount(0), m_complete(0), m_spooled(false),
      m_wait(false), m_device(1), m_stream(0), m_function(0), m_block(0), m_transaction(0)
{
    Z_TRACE_CTOR("ZS2Message::ZS2Message");
}

// The definition is searched by stream * 256 + function: S6F11 gives 6 * 256 + 11 = 1547 (0x60B).
// When the search finds none, the header fields still hold what the caller gave, but a body with
// values cannot be decoded, since bodyLayout() throws.
ZS2Message::ZS2Message(int device, bool wait, int stream, int function, int block,
                       unsigned transaction)
    : m_definition(nullptr), m_dataSize(0), m_itemCount(0), m_complete(0), m_spooled(false),
      m_wait(wait), m_device(device), m_stream(stream), m_function(function), m_block(block),
      m_transaction(transaction)
{
    Z_TRACE_CTOR("ZS2Message::ZS2Message");
    if (ZS2MessageDictionary* dictionary = ZS2MessageDictionary::instance())
        m_definition = dictionary->search(static_cast<unsigned>(stream) * 256 + function);
}

// Stream, function and wait flag are set only when the definition is found; otherwise the message
// stays S0F0 without wait, as the default constructor leaves it. For 0x60B the high byte gives
// stream 6 and the low byte function 11.
ZS2Message::ZS2Message(unsigned sf) : ZS2Message()
{
    Z_TRACE_CTOR("ZS2Message::ZS2Message");
    if (ZS2MessageDictionary* dictionary = ZS2MessageDictionary::instance())
        m_definition = dictionary->search(sf);
    if (m_definition) {
        m_wait = m_definition->wait();
        m_stream = (sf >> 8) & 0xFF;
        m_function = sf & 0xFF;
    }
}

// The items are cloned, while the definition pointer is shared, because the message does not own
// it. The text name() builds for a message without a definition is not copied, as name() makes it
// anew on each call.
ZS2Message::ZS2Message(const ZS2Message& other)
    : m_definition(other.m_definition), m_dataSize(other.m_dataSize),
      m_itemCount(other.m_itemCount), m_complete(other.m_complete), m_spooled(other.m_spooled),
      m_items(clonesOf(other.m_items)), m_wait(other.m_wait), m_device(other.m_device),
      m_stream(other.m_stream), m_function(other.m_function), m_block(other.m_block),
      m_transaction(other.m_transaction)
{
    Z_TRACE_CTOR("ZS2Message::ZS2Message");
}

ZS2Message& ZS2Message::operator=(const ZS2Message& other)
{
    Z_TRACE_CTOR("ZS2Message::operator=");
    if (this == &other)
        return *this;
    // The clones are made before anything is released, so a clone that throws leaves this message
    // as it was.
    std::list<ZS2Item*> items = clonesOf(other.m_items);
    releaseAll();
    m_items.swap(items);
    m_definition = other.m_definition;
    m_dataSize = other.m_dataSize;
    m_itemCount = other.m_itemCount;
    m_complete = other.m_complete;
    m_spooled = other.m_spooled;
    m_wait = other.m_wait;
    m_device = other.m_device;
    m_stream = other.m_stream;
    m_function = other.m_function;
    m_block = other.m_block;
    m_transaction = other.m_transaction;
    return *this;
}

ZS2Message::~ZS2Message()
{
    Z_TRACE_CTOR("ZS2Message::~ZS2Message");
    releaseAll();
}

ZS2Message* ZS2Message::factory(unsigned sf)
{
    Z_TRACE("ZS2Message::factory");
    ZS2MessageDictionary* dictionary = ZS2MessageDictionary::instance();
    return dictionary ? dictionary->factory(sf) : nullptr;
}

std::unique_ptr<ZS2Message> ZS2Message::create(unsigned sf)
{
    Z_TRACE("ZS2Message::create");
    std::string reason;
    const ZS2MessageType* definition = secs_detail::messageDefinition(sf, reason);
    if (!definition) {
        // The reason is passed as an argument and not as the format, so a percent sign in it is
        // printed as it is.
        _ft.error("%s\n", reason.c_str());
        return nullptr;
    }
    return std::unique_ptr<ZS2Message>(definition->factory(nullptr));
}

std::unique_ptr<ZS2Message> ZS2Message::createReply(const ZS2Message& primary)
{
    Z_TRACE("ZS2Message::createReply");
    std::string reason;
    // Asked before response() so that a refusal is logged with its exact reason; response() then
    // makes the reply and gives it the primary's transaction number.
    if (!secs_detail::replyDefinition(primary, reason)) {
        _ft.error("%s\n", reason.c_str());
        return nullptr;
    }
    return std::unique_ptr<ZS2Message>(response(&primary));
}

// Header

void ZS2Message::set(const ZS2BlockHeader* header)
{
    Z_TRACE("ZS2Message::set");
    const unsigned char* b = header->bytes();
    m_wait = header->isWait();
    // All 16 bits of the first two bytes are taken, high byte first: 0x01 0x02 gives 258.
    // isExpect() reads them the same way, so the two values compare.
    m_device = (b[0] << 8) | b[1];
    m_stream = header->getStream();
    m_function = header->getFunction();
    m_block = header->getBlock();
    m_transaction = header->getSystemBytes();
}

int ZS2Message::get(ZS2BlockHeader* header) const
{
    Z_TRACE("ZS2Message::get");
    unsigned char* b = header->bytes();
    secs_detail::putBigEndian<std::uint16_t>(m_device, b);
    // The wait flag is the top bit of the stream byte, which leaves seven bits for the stream: S6
    // with wait gives 0x86.
    b[2] = static_cast<unsigned char>((m_wait ? 0x80 : 0) | (m_stream & 0x7F));
    b[3] = static_cast<unsigned char>(m_function);
    // The header's own end bit is kept, since the message has no field for it. It must be read
    // before the next line overwrites byte 4. With the end bit set, block 1 is written as 0x80
    // 0x01.
    const std::uint16_t endBit = (b[4] & 0x80) << 8;
    secs_detail::putBigEndian<std::uint16_t>(endBit | (m_block & 0x7FFF), b + 4);
    header->setSystemBytes(m_transaction);
    return ZS2BlockHeader::SIZE;
}

// Block number and wait flag are not compared, so every block of the expected message matches, not
// just the first.
bool ZS2Message::isExpect(const ZS2BlockHeader& header) const
{
    Z_TRACE("ZS2Message::isExpect");
    const unsigned char* b = header.bytes();
    return ((b[0] << 8) | b[1]) == m_device && header.getStream() == m_stream &&
           header.getFunction() == m_function && header.getSystemBytes() == m_transaction;
}

// Items

void ZS2Message::countItem(const ZS2Item* item)
{
    // A list item counts with everything below it: a list item with two plain members adds 3 to
    // the item count and the sum of both data sizes to the data size.
    if (const ZS2ListItem* list = secs_detail::ItemKind::listItem(item)) {
        m_itemCount += list->itemCount();
        m_dataSize += list->size();
    } else {
        m_itemCount += 1;
        m_dataSize += item->ZS2ItemBase::size();
    }
}

// The item is counted once, as it is at this moment. Members put into a list item after it was
// added here do not change the totals, so fill a list item first and add it last, as makeInquiry()
// does.
void ZS2Message::add(ZS2Item* item)
{
    Z_TRACE("ZS2Message::add");
    if (!item)
        return;
    secs_detail::MemberNodes().append(m_items, item);
    countItem(item);
}

void ZS2Message::add(ZS2ListItem* item)
{
    add(static_cast<ZS2Item*>(item));
}

ZS2Item* ZS2Message::add(std::unique_ptr<ZS2Item> item)
{
    if (item) {
        add(item.get());
        return item.release();
    }
    return nullptr;
}

ZS2ListItem* ZS2Message::add(std::unique_ptr<ZS2ListItem> item)
{
    ZS2ListItem* added = item.get();
    add(std::unique_ptr<ZS2Item>(std::move(item)));
    return added;
}

// Appends what replicate() makes of each item, where the copy constructor uses clone(). Items
// already in the message stay.
void ZS2Message::copy(const std::list<ZS2Item*>& items)
{
    Z_TRACE("ZS2Message::copy");
    for (const ZS2Item* item : items)
        m_items.push_back(item->replicate());
}

// Without the self test, releaseAll() would destroy the very items that are to be copied. Header
// fields and definition stay those of this message.
void ZS2Message::replaceItems(const ZS2Message& other)
{
    if (this == &other)
        return;
    releaseAll();
    copy(other.m_items);
}

void ZS2Message::releaseAll()
{
    Z_TRACE("ZS2Message::releaseAll");
    for (ZS2Item* item : m_items)
        delete item;
    // The list must come out empty, because callers go on using it: replaceItems() appends to it
    // at once, and operator=() swaps it into a local list that deletes nothing.
    secs_detail::recycleMembers(m_items);
}

// Queries of the definition

const std::string& ZS2Message::name() const
{
    if (m_definition)
        return m_definition->name();
    // Without a definition the name is made from the header fields, such as S6F11. It is kept in a
    // member so that the returned reference stays valid after the call; the next call writes the
    // same member again.
    char text[32];
    std::snprintf(text, sizeof text, "S%dF%d", m_stream, m_function);
    m_ownName = text;
    return m_ownName;
}

const std::string& ZS2Message::manager() const
{
    return m_definition ? m_definition->manager() : kNoManager;
}

int ZS2Message::direction() const { return m_definition ? m_definition->dir() : 0; }

// Without a definition the message counts as single-block, so multiBlock() and isGrant() are both
// false.
int ZS2Message::multi() const { return m_definition ? m_definition->multi() : ZS2_SINGLE_BLOCK; }

unsigned ZS2Message::inqNum() const { return m_definition ? m_definition->inqNum() : 0; }

bool ZS2Message::multiBlock() const { return multi() == ZS2_MULTI_BLOCK; }

bool ZS2Message::isGrant() const { return multi() == ZS2_MULTI_GRANT; }

bool ZS2Message::isPrimary() const
{
    // Without a definition the function number decides: odd is primary and even secondary, so F13
    // asks and F14 answers.
    return m_definition ? m_definition->isPrimary() : (m_function & 1) != 0;
}

bool ZS2Message::isSecondary() const { return !isPrimary(); }

bool ZS2Message::noise() const
{
    Z_TRACE("ZS2Message::noise");
    return false;
}

// Walks

namespace {

// Calls fn for each item before the members below it. The first nonzero result ends the walk on
// all levels and is returned. The item is looked at again after the call, so fn must not delete it
// or take it out of its list.
int walkItems(std::list<ZS2Item*>& items, int (*fn)(void*, ZS2Item*), void* user)
{
    for (ZS2Item* item : items) {
        if (fn)
            if (int result = fn(user, item))
                return result;
        if (ZS2ListItem* list = secs_detail::ItemKind::listItem(item))
            if (int result = walkItems(list->items(), fn, user))
                return result;
    }
    return 0;
}

// Tells three kinds of item apart: a list item is entered between beginList() and endList(), a
// plain item goes to parseItem(), and a plain item that holds a whole list as its value gets
// beginValueList() and endValueList() with no visit to the list's members in between.
int visitItems(std::list<ZS2Item*>& items, ZS2Traverser* visitor)
{
    for (ZS2Item* item : items) {
        int result;
        if (ZS2ListItem* list = secs_detail::ItemKind::listItem(item)) {
            // The order of the operands is the order of the calls, and the first nonzero result
            // skips the rest. So endList() is not called for a list whose start or members ended
            // the walk.
            if ((result = visitor->beginList(list)) || (result = visitItems(list->items(), visitor)) ||
                (result = visitor->endList(list)))
                return result;
        } else if (item->format() != Z_LIST) {
            if ((result = visitor->parseItem(item)))
                return result;
        } else if ((result = visitor->beginValueList(item)) || (result = visitor->endValueList(item))) {
            return result;
        }
    }
    return 0;
}

}  // namespace

int ZS2Message::traverse(int (*fn)(void* user, ZS2Item* item), void* user)
{
    Z_TRACE("ZS2Message::traverse");
    return walkItems(m_items, fn, user);
}

int ZS2Message::traverse(ZS2Traverser* visitor)
{
    Z_TRACE("ZS2Message::traverse");
    return visitItems(m_items, visitor);
}

ZS2Atom* ZS2Message::getAtom(const char* name)
{
    Z_TRACE("ZS2Message::getAtom");
    // A null name is searched as an empty one. The walk's own result is not needed, as the visitor
    // keeps the atom it found. That atom stays its item's, so a caller who wants to keep it
    // replicates it, as copiedValue() does.
    Taverser_GetAtom visitor(name ? name : "");
    traverse(&visitor);
    return visitor.result();
}

const ZS2Atom* ZS2Message::getAtom(const char* name) const
{
    return const_cast<ZS2Message*>(this)->getAtom(name);
}

ZS2Item* ZS2Message::find(const char* name)
{
    Z_TRACE("ZS2Message::find");
    // The same search as ZS2ListItem::findDeep(), started at the top-level items.
    return secs_detail::firstNamed(m_items, name);
}

const ZS2Item* ZS2Message::find(const char* name) const
{
    return const_cast<ZS2Message*>(this)->find(name);
}

std::vector<ZS2Item*> ZS2Message::findAll(const char* name)
{
    Z_TRACE("ZS2Message::findAll");
    std::vector<ZS2Item*> found;
    secs_detail::allNamed(m_items, name, found);
    return found;
}

std::vector<const ZS2Item*> ZS2Message::findAll(const char* name) const
{
    return secs_detail::constView(const_cast<ZS2Message*>(this)->findAll(name));
}

std::vector<ZS2ListItem*> ZS2Message::findRows(const char* name)
{
    Z_TRACE("ZS2Message::findRows");
    std::vector<ZS2ListItem*> rows;
    // Unlike ZS2ListItem::findRows() this adds no row for the top level itself: items there have
    // no list item above them that could be returned.
    secs_detail::rowsHolding(m_items, name, rows);
    return rows;
}

std::vector<const ZS2ListItem*> ZS2Message::findRows(const char* name) const
{
    return secs_detail::constView(const_cast<ZS2Message*>(this)->findRows(name));
}

const ZS2Item* ZS2Message::itemToRead(const char* name) const
{
    Z_TRACE("ZS2Message::valueOf");
    const ZS2Item* item = find(name);
    if (!item)
        _ft.error("no item named %s in %s.\n", name ? name : "(null)", charName());
    return item;
}

int ZS2Message::getValue(const char* name, std::vector<z_value>& out)
{
    Z_TRACE("ZS2Message::getValue");
    Taverser_GetValues visitor(name ? name : "", &out);
    int result = traverse(&visitor);
    // Only a negative result of the walk counts as a failure; a visitor that ends the walk with a
    // positive one still gives the number of values. That number is the size of out, which is not
    // cleared here.
    return result < 0 ? result : static_cast<int>(out.size());
}

int ZS2Message::getId(const char* name, std::vector<z_id>& out)
{
    Z_TRACE("ZS2Message::getId");
    Taverser_GetID visitor(name ? name : "", &out);
    int result = traverse(&visitor);
    return result < 0 ? result : static_cast<int>(out.size());
}

// Printing

void ZS2Message::print(ZS2InterpBase* out) const
{
    Z_TRACE("ZS2Message::print");
    printAs(out, name());
}

void ZS2Message::printAs(ZS2InterpBase* out, const std::string& name) const
{
    // printedAsSml() returns true when it has printed the whole message, so nothing may be added
    // to it.
    if (secs_detail::printedAsSml(*this, out))
        return;
    if (out->isXmlForm()) {
        out->printf("<secs:message ");
        // The name is escaped because it goes into an attribute value, where a quote or an
        // ampersand would break the XML.
        out->printf("sf=\"%s\" ", secs_detail::xmlText(name).c_str());
        out->printf("wait=\"%s\" ", m_wait ? "TRUE" : "FALSE");
        out->printf("transaction=\"%u\">\n", m_transaction);
        out->printf(" <body>");
        for (const ZS2Item* item : m_items)
            item->print(out);
        out->printf("  </body>\n");
        out->printf("</secs:message> ");
        return;
    }
    // Both format strings take the same single argument. Transaction 26 with wait prints as
    // MESSAGE {0x1A WAIT}.
    out->printf(m_wait ? "MESSAGE {0x%X WAIT} " : "MESSAGE {0x%X} ", m_transaction);
    out->printf("%s ", name.c_str());
    for (const ZS2Item* item : m_items)
        item->print(out);
    out->printf(" \n");
}

void ZS2Message::dump() const
{
    Z_TRACE("ZS2Message::dump");
    z_printf("%s ", charName());
    for (const ZS2Item* item : m_items)
        item->dump();
    z_printf(" \n");
}

// Decoding

// The definition's body layout; a message without a definition has none.
// An empty layout cannot take values: std::runtime_error with the text.
const ZS2Itemtypes& ZS2Message::bodyLayout(const char* text) const
{
    if (!m_definition || m_definition->body().size() == 0)
        throw std::runtime_error(text);
    return m_definition->body();
}

// Fills the message from a whole received message, header first. Returns 0 or a negative result,
// and throws when the body has values but there is no layout to take them. Items made before a
// failure stay in the message and are destroyed with it.
int ZS2Message::factory_base(ZS2IStream* stream)
{
    Z_TRACE("ZS2Message::factory_base");
    if (!stream || stream->size() < ZS2BlockHeader::SIZE)
        return -1;
    ZS2BlockHeader header;
    stream->header(header);
    set(&header);
    std::vector<ZS2Atom*> atoms;
    int result = stream->makeAtoms(atoms);
    if (result < 0)
        return result;
    TopValues values(atoms);
    // Set before the empty test, so that a message with a header alone is complete too.
    m_complete = 1;
    if (atoms.empty())
        return 0;
    const ZS2Itemtypes& layout = bodyLayout("ZS2Message::factory_base()");
    const unsigned count = layout.size();
    // Atoms and layout are matched by position up to the shorter of the two. With one layout entry
    // and three atoms, one item is made and the other two atoms are destroyed by values.
    for (unsigned i = 0; i < count && i < atoms.size(); ++i) {
        const ZS2ItemType* definition = layout.at(static_cast<int>(i));
        // The format is read and tested while the atom is still in its slot; take() empties the
        // slot below.
        int code = testCode(atoms[i]);
        if (!allows(definition, code)) {
            z_error("ZS2Message::factory_base : illegal item format (%s 0x%X).\n",
                    definition->itemName().c_str(), code);
            return -1;
        }
        Elements members;
        if (ZS2ListItem* list = appendItem(definition, values.take(i), m_items, members))
            if (!decodeMembers(definition, list, members))
                return -1;
    }
    return 0;
}

// Tries the message out: it is encoded, the bytes are walked against the definition, and then they
// are really decoded. The result is 0, or -1 with the reason in words. The message itself keeps
// its items and header.
int ZS2Message::check(std::string& reason) const
{
    Z_TRACE("ZS2Message::check");
    reason.clear();
    if (!m_definition) {
        reason = secs_detail::undefinedReason(m_stream, m_function);
        return -1;
    }
    ZS2OStream out;
    try {
        out.set(const_cast<ZS2Message*>(this));
    } catch (const std::exception& error) {
        reason = name() + ": cannot be encoded: " + error.what();
        return -1;
    }
    if (!out.good()) {
        reason = name() + ": cannot be encoded: out of memory";
        return -1;
    }
    secs_detail::DecodeRefusal refusal;
    // The walk comes before the decoder because it can say what is wrong and where, while a failed
    // decoding gives only the general reason further down.
    if (secs_detail::findRefusal(*m_definition, reinterpret_cast<const unsigned char*>(out.ptop()),
                                 static_cast<size_t>(out.pcount()), refusal)) {
        reason = refusal.reason;
        return -1;
    }
    // The walk follows the decoder's rules; the decoder itself has the last
    // word.
    ZS2IStream in(out.ptop(), out.pcount());
    std::unique_ptr<ZS2Message> decoded;
    try {
        // The decoder may also refuse by throwing, as bodyLayout() does. That leaves decoded null
        // and is reported like any other refusal.
        decoded.reset(m_definition->factory(&in));
    } catch (const std::exception&) {
    }
    if (!decoded) {
        reason = name() + ": the body does not fit the definition";
        return -1;
    }
    return 0;
}

// The item that definition's factory makes of a decoded value, appended to
// `into`; the item owns the value. A list definition given a list value makes
// a list item without a value: the value's elements go into `members`, to
// become the list item's members, and the list item is returned. Null for a
// plain item (also one holding a whole list, as a V may).
ZS2ListItem* ZS2Message::appendItem(const ZS2ItemType* definition, ZS2Atom* value,
                                    std::list<ZS2Item*>& into, Elements& members)
{
    std::unique_ptr<ZS2Atom> owned(value);
    // Both conditions are needed for a list item. A definition that is not a list keeps a list
    // value whole inside a plain item, and a list definition given a single value, such as a
    // number, makes a plain item of it.
    if (!definition->isList() || value->format() != Z_LIST) {
        std::unique_ptr<ZS2Item> item(new ZS2Item(definition, owned.release()));
        secs_detail::MemberNodes().append(into, item.get());
        // Given up only after the append, so that an append that throws still leaves the item, and
        // the atom in it, with an owner.
        item.release();
        return nullptr;
    }
    std::unique_ptr<ZS2ListItem> list(new ZS2ListItem);
    // The list item joins the tree while still empty, and the caller fills it through the returned
    // pointer, which is borrowed. When its members then fail to decode, it is already owned by the
    // tree and needs no cleaning up.
    secs_detail::MemberNodes().append(into, list.get());
    // The cast holds because the format was tested above. Elements takes the list atom over and
    // destroys it later with the members no item took.
    members = Elements(static_cast<ZS2List*>(owned.release()));
    return list.release();
}

bool ZS2Message::decodeMembers(const ZS2ItemType* definition, ZS2ListItem* list, Elements& members)
{
    // The cast relies on the caller: this is reached only with a list item from appendItem(),
    // which makes one only for a list definition. The object flag chooses between attribute
    // decoding and plain matching by position.
    const ZS2Itemtypes* layout = static_cast<const ZS2Itemtypes*>(definition);
    return definition->isObject() ? parseAttrData(layout, list, members)
                                  : listElements(layout, list, members);
}

// Matches the elements with the definition's members and starts again at the first member when the
// last is used, so a repeated structure needs only one round in the definition. With two members
// and six elements, i runs 0, 1, 0, 1, 0, 1. layoutTakes() decides beforehand whether the two
// counts go together.
bool ZS2Message::listElements(const ZS2Itemtypes* definition, ZS2ListItem* parent, Elements& elements)
{
    Z_TRACE("ZS2Message::listElements");
    size_t n = elements.size();
    size_t m = definition->size();
    if (!secs_detail::layoutTakes(static_cast<unsigned>(m), static_cast<unsigned>(n)))
        return false;
    unsigned i = 0;
    for (size_t e = 0; e < n; ++e) {
        const ZS2ItemType* member = definition->at(static_cast<int>(i));
        if (!member) {
            _ft.error("Illegal message struct(%d).\n", static_cast<int>(i));
            elements.at(e)->dump();
            // The element stays in elements, which destroys it, and i does not move on.
            continue;
        }
        // Read before take(), which empties the slot in the list atom.
        int code = testCode(elements.at(e));
        if (!allows(member, code)) {
            z_error("ZS2Message::listElements : illegal item format (%s 0x%X).\n",
                    member->itemName().c_str(), code);
            m_complete = 0;
            return false;
        }
        Elements members;
        if (ZS2ListItem* list = appendItem(member, elements.take(e), parent->items(), members))
            if (!decodeMembers(member, list, members))
                return false;
        if (++i == m)
            i = 0;
    }
    return true;
}

// Decodes each element as attribute data, that is by the second member of the definition, however
// many there are. An empty list is valid and gives a list item without members.
bool ZS2Message::parseAttrData(const ZS2Itemtypes* definition, ZS2ListItem* parent, Elements& elements)
{
    Z_TRACE("ZS2Message::parseAttrData");
    if (elements.empty())
        return true;
    const ZS2ItemType* data = definition->at(1);
    if (!data) {
        _ft.error("Illegal item type struct(ATTRDATA).\n");
        return false;
    }
    for (size_t e = 0; e < elements.size(); ++e) {
        bool isList = isListValue(elements.at(e));
        int code = testCode(elements.at(e));
        // A list is let through without the format test, since attribute data may be nested. It is
        // sorted out below: a list definition makes a list item that parseAttrIDAndData() fills,
        // and another definition keeps the list whole in a plain item.
        if (!isList && !allows(data, code)) {
            z_error("ZS2Message::attrElements : illegal item format (%s 0x%X).\n",
                    data->itemName().c_str(), code);
            m_complete = 0;
            return false;
        }
        Elements pair;
        if (ZS2ListItem* list = appendItem(data, elements.take(e), parent->items(), pair))
            if (!parseAttrIDAndData(static_cast<const ZS2Itemtypes*>(data), list, pair))
                return false;
    }
    return true;
}

// Decodes either one pair or a list of data, told apart by the first element. If that is a list,
// the elements are taken as data values by parseAttrData(). Otherwise they are matched by
// position: in a list of a text and a number, the text takes member 0 and the number member 1.
bool ZS2Message::parseAttrIDAndData(const ZS2Itemtypes* definition, ZS2ListItem* parent,
                                    Elements& elements)
{
    Z_TRACE("ZS2Message::parseAttrIDAndData");
    if (elements.empty())
        return true;
    if (isListValue(elements.at(0)))
        return parseAttrData(definition, parent, elements);
    for (size_t k = 0; k < elements.size(); ++k) {
        const ZS2ItemType* member = definition->at(static_cast<int>(k));
        if (!member) {
            if (k == 0)
                _ft.error("Illegal message struct.\n");
            else
                _ft.error("Illegal message struct(%d).\n", static_cast<int>(k));
            elements.at(k)->dump();
            return false;
        }
        int code = testCode(elements.at(k));
        if (!allows(member, code)) {
            z_error("ZS2Message::parseAttrIDAndData: illegal item format (%s 0x%X).\n",
                    member->itemName().c_str(), code);
            m_complete = 0;
            return false;
        }
        Elements data;
        ZS2ListItem* list = appendItem(member, elements.take(k), parent->items(), data);
        // Nested data is decoded with the enclosing definition and not with member, because
        // parseAttrData() looks for the data definition at index 1 of what it is given. Element 0
        // cannot be a list here, as that case has left above.
        if (list && k > 0 && !parseAttrData(definition, list, data))
            return false;
    }
    return true;
}

// Moves values from the front of the list into items. The list object stays the caller's, and so
// do values beyond the end of the layout, which are left in it.
int ZS2Message::atomToItem(std::list<ZS2Atom*>* values)
{
    Z_TRACE("ZS2Message::atomToItem");
    m_complete = 1;
    if (!values)
        return 0;
    const ZS2Itemtypes& layout = bodyLayout("ZS2Message::atomToItem()");
    // The number is taken before the loop because the list shrinks with each step. Compared with
    // the current size, four values would end the loop after two.
    size_t count = values->size();
    for (unsigned i = 0; i < count && i < layout.size(); ++i) {
        std::unique_ptr<ZS2Atom> value(values->front());
        values->pop_front();
        const ZS2ItemType* definition = layout.at(static_cast<int>(i));
        // A value of a format that is not allowed is destroyed and its place in the layout is
        // passed over; the next value still meets the next definition.
        if (!allows(definition, testCode(value.get())))
            continue;
        Elements members;
        if (ZS2ListItem* list = appendItem(definition, value.release(), m_items, members))
            if (!decodeMembers(definition, list, members))
                break;
    }
    return 0;
}

// Replies

ZS2Message* ZS2Message::response(const ZS2Message* primary)
{
    Z_TRACE("ZS2Message::response");
    if (!primary)
        return nullptr;
    if (!primary->isPrimary()) {
        z_error("%s : Illegal message (%s).\n", "ZS2Message::response", primary->charName());
        return nullptr;
    }
    // Bit 15 is cleared before the next function number is formed: S1F13 (0x010D) gives S1F14
    // (0x010E).
    unsigned sf = (primary->sf() & 0x7FFF) + 1;
    ZS2Message* reply = factory(sf);
    if (!reply) {
        z_error("%s : Illegal stream/function (%s).\n", "ZS2Message::response", primary->charName());
        return nullptr;
    }
    // Only the transaction number comes from the primary. The device and the other header fields
    // stay as the factory set them.
    reply->m_transaction = primary->m_transaction;
    return reply;
}

ZS2Message* ZS2Message::response(const ZS2Message* primary, unsigned char code, const char* name)
{
    Z_TRACE("ZS2Message::response");
    ZS2Message* reply = response(primary);
    if (reply)
        reply->add(ZS2Item::take(name, new ZS2Binary(code)));
    return reply;
}

ZS2Message* ZS2Message::response(const ZS2Message* primary, unsigned int code, const char* name)
{
    Z_TRACE("ZS2Message::response");
    ZS2Message* reply = response(primary);
    if (reply)
        reply->add(ZS2Item::take(name, new ZS2UInt1(static_cast<unsigned char>(code))));
    // The code is cut to its low byte, so 256 would be sent as 0. The overload for unsigned char
    // sends a binary item instead of a U1.
    return reply;
}

// Multi-block inquiry

namespace {

// Where an inquiry item gets its value: copied from an item of the message, taken from its data
// size, or worked out by mapFormat().
enum InquirySource { COPY_ITEM, DATA_SIZE, MAPFT_BYTE };

struct InquiryEntry {
    const char* name;       // item of the inquiry
    InquirySource source;
    const char* from;       // COPY_ITEM: the message's item whose value is copied
};

struct InquiryLayout {
    unsigned messages[5];   // sfnums using this layout, 0-terminated
    InquiryEntry entries[4];
    unsigned count;
};

// Joins stream and function into the number the dictionary and sf() use: S(7, 3) is 7 * 256 + 3 =
// 1795.
constexpr unsigned S(unsigned stream, unsigned function) { return stream * 256 + function; }

// The inquiry contents by the message to be sent; the last row is the
// default for every other message.
const InquiryLayout kInquiries[] = {
    {{S(7, 3), S(7, 23), S(7, 31)},
     {{"DATAID", COPY_ITEM, "PPID"}, {"LENGTH", DATA_SIZE, nullptr}}, 2},
    {{S(12, 7), S(12, 9), S(12, 11)},
     {{"MID", COPY_ITEM, "MID"}, {"IDTYP", COPY_ITEM, "IDTYP"}, {"MAPFT", MAPFT_BYTE, nullptr},
      {"MLCL", DATA_SIZE, nullptr}}, 4},
    {{S(15, 13), S(15, 15), S(15, 27), S(15, 45), S(15, 47)},
     {{"DATAID", COPY_ITEM, "DATAID"}, {"RCPSPEC", COPY_ITEM, "RCPSPEC"},
      {"RMDATASIZE", DATA_SIZE, nullptr}}, 3},
    {{S(15, 29), S(15, 33), S(15, 35)},
     {{"DATAID", COPY_ITEM, "DATAID"}, {"RCPSPEC", COPY_ITEM, "RESPEC"},
      {"RMDATASIZE", DATA_SIZE, nullptr}}, 3},
    {{S(15, 23), S(15, 43)},
     {{"DATAID", COPY_ITEM, "DATAID"}, {"RCPSPEC", COPY_ITEM, "OBJSPEC"},
      {"RMDATASIZE", DATA_SIZE, nullptr}}, 3},
    {{S(15, 25)},
     {{"DATAID", COPY_ITEM, "DATAID"}, {"RCPSPEC", COPY_ITEM, "RMNSSPEC"},
      {"RMDATASIZE", DATA_SIZE, nullptr}}, 3},
    {{S(15, 39), S(15, 41)},
     {{"DATAID", COPY_ITEM, "DATAID"}, {"RCPSPEC", COPY_ITEM, "RMRECSPEC"},
      {"RMDATASIZE", DATA_SIZE, nullptr}}, 3},
    {{S(15, 37)},
     {{"DATAID", COPY_ITEM, "RCPID"}, {"RCPSPEC", COPY_ITEM, "RMSEGSPEC"},
      {"RMDATASIZE", DATA_SIZE, nullptr}}, 3},
    {{0},
     {{"DATAID", COPY_ITEM, "DATAID"}, {"DATALENGTH", DATA_SIZE, nullptr}}, 2},
};

const InquiryLayout& inquiryLayout(unsigned sf)
{
    const size_t rows = sizeof kInquiries / sizeof kInquiries[0];
    // The last row is left out of the search and returned when no other matches, so the default
    // has to stay last in the table. All five message slots of a row are compared, so a row may
    // use every one of them.
    for (size_t r = 0; r + 1 < rows; ++r)
        for (unsigned message : kInquiries[r].messages)
            if (message == sf)
                return kInquiries[r];
    return kInquiries[rows - 1];
}

// The MAPFT byte of a stream 12 map inquiry: 0 for row and column maps
// (S12F7), 2 for coordinate maps (S12F9), the low byte of the size otherwise.
unsigned char mapFormat(unsigned sf, int size)
{
    if (sf == S(12, 7))
        return 0;
    if (sf == S(12, 9))
        return 2;
    return static_cast<unsigned char>(size);
}

const ZS2ItemType* definitionOf(const InquiryEntry& entry)
{
    ZS2ItemDictionary* items = ZS2ItemDictionary::instance();
    return items ? items->find(entry.name) : nullptr;
}

// A value for an inquiry entry copied from the message's item of that name;
// when the message lacks the item, an empty value of the entry's default
// format.
ZS2Atom* copiedValue(ZS2Message* message, const InquiryEntry& entry)
{
    if (ZS2Atom* source = message->getAtom(entry.from))
        return source->replicate();
    const ZS2ItemType* definition = definitionOf(entry);
    // An entry without a definition falls back to ASCII, and a format without a prototype to a new
    // empty ASCII atom, so the caller gets an atom in each case.
    const ZS2Atom* empty = secs_detail::prototype(definition ? definition->defaultFormat() : Z_ASCII);
    return empty ? empty->replicate() : new ZS2Ascii;
}

// The data size, as I4 where the entry's definition allows it, otherwise in
// the definition's default format: SEMI E5 gives MLCL and RMDATASIZE only the
// unsigned formats (U4 by default), and an inquiry must read back as its
// definition says.
ZS2Atom* sizeValue(const InquiryEntry& entry, int size)
{
    const ZS2ItemType* definition = definitionOf(entry);
    if (!definition || definition->availFormat(Z_INT4))
        return new ZS2Int4(size);
    return ZS2value(static_cast<unsigned int>(size)).getAtom(definition->defaultFormat());
}

ZS2Atom* inquiryValue(ZS2Message* message, const InquiryEntry& entry, int size)
{
    switch (entry.source) {
    case COPY_ITEM:
        return copiedValue(message, entry);
    case MAPFT_BYTE:
        return new ZS2Binary(mapFormat(message->sf(), size));
    case DATA_SIZE:
    default:
        return sizeValue(entry, size);
    }
}

// These messages are preceded by an inquiry whatever their size.
bool alwaysInquires(unsigned sf) { return sf == S(12, 1) || sf == S(12, 7) || sf == S(12, 11); }

}  // namespace

ZS2Message* ZS2Message::makeInquiry(const ZS2Message* message)
{
    Z_TRACE("ZS2Message::makeInquiry");
    unsigned inquiry = message->inqNum();
    // Made before the size is looked at, so a definition naming an unknown inquiry is logged for
    // small messages too. Null can thus mean either that no inquiry is needed or that none can be
    // made; only the second is logged.
    std::unique_ptr<ZS2Message> result(factory(inquiry));
    if (!result) {
        _ft.error("Illegal multi-block inquire (0x%X).\n", inquiry);
        return nullptr;
    }
    int size = message->dataSize();
    unsigned sf = message->sf();
    // A data size of 244 needs no inquiry and 245 does. An S7F3 with 1000 bytes gets a list of
    // DATAID, copied from its PPID, and LENGTH, which is 1000.
    if (size < 245 && !alwaysInquires(sf))
        return nullptr;
    ZS2ListItem* list = new ZS2ListItem;
    const InquiryLayout& layout = inquiryLayout(sf);
    // The lookups behind copiedValue() take a message that is not const, but the source is only
    // read.
    ZS2Message* source = const_cast<ZS2Message*>(message);
    for (unsigned e = 0; e < layout.count; ++e) {
        const InquiryEntry& entry = layout.entries[e];
        if (ZS2Item* item = ZS2Item::take(entry.name, inquiryValue(source, entry, size)))
            list->add(item);
    }
    // Added after it is filled, so that the inquiry's totals include its members.
    result->add(list);
    return result.release();
}

int ZS2Message::getGrant()
{
    Z_TRACE("ZS2Message::getGrant");
    struct GrantName {
        unsigned sf;
        const char* name;
    };
    static const GrantName kGrants[] = {
        {S(6, 6), "GRANT6"},   {S(12, 6), "GRNT1"},   {S(7, 2), "PPGNT"},    {S(7, 30), "PPGNT"},
        {S(15, 2), "RMGRNT"},  {S(15, 37), "RMGRNT"}, {S(15, 46), "RMGRNT"}, {S(2, 2), "GRANT"},
        {S(2, 40), "GRANT"},   {S(3, 16), "GRANT"},   {S(4, 26), "GRANT"},   {S(13, 12), "GRANT"},
        {S(14, 24), "GRANT"},  {S(16, 2), "GRANT"},   {S(16, 12), "GRANT"},
    };
    const char* name = nullptr;
    for (const GrantName& grant : kGrants)
        if (grant.sf == sf())
            name = grant.name;
    if (!name) {
        z_error("ZS2Message::getGrant : illegal stream/function (%s).\n", charName());
        // A message that is not in the table is logged, but its grant is still looked for under
        // the commonest name.
        name = "GRANT";
    }
    ZS2Atom* grant = getAtom(name);
    if (grant && grant->isBinary() && grant->haveData())
        return static_cast<const unsigned char*>(grant->bytes())[0];
    // A grant that is absent, not binary or without data gives 2, so the caller gets a code in
    // every case.
    return 2;
}
