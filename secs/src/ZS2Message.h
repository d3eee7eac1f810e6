// One SECS-II message: the fields of its 10-byte header, its definition and
// its body as an ordered list of named items.
//
// Ownership: a message owns its items (and each list item its members); it
// points to its definition without owning it, and must not outlive the
// message dictionary. A message is used by one thread at a time.
//
// Reading: the lookups (getAtom, find, findAll, findRows) and items() hand
// out borrowed pointers. They stay the message's (the caller must not delete
// them) and are valid while the message lives and its items are not
// replaced; a lookup that finds nothing gives null, or an empty vector.
#ifndef ZS2MESSAGE_H
#define ZS2MESSAGE_H

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "ZS2Item.h"
#include "z_value.h"

class ZS2Atom;
class ZS2BlockHeader;
class ZS2IStream;
class ZS2InterpBase;
class ZS2ItemType;
class ZS2Itemtypes;
class ZS2ListItem;
class ZS2MessageType;
class ZS2Traverser;
namespace secs_detail { class DecodedElements; }

class ZS2Message {
public:
    // A copy holds deep copies of the items (their values, and list items
    // with their members), so that it encodes byte for byte as the original
    // and lives on after it: a received message kept and forwarded sends
    // what was received. Assignment destroys the target's own items first.
    // copy() below gives value-less replicas instead.
    ZS2Message(const ZS2Message& other);
    ZS2Message& operator=(const ZS2Message& other);
    virtual ~ZS2Message();

    // A new empty message of sf's definition with its wait bit; null when sf
    // is not defined. The caller owns it.
    static ZS2Message* factory(unsigned sf);
    // The same with ownership in the type, and a reason for a refusal: null
    // with the log text "S64F1 is not defined" (stream and function in
    // decimal). Any thread may call it.
    static std::unique_ptr<ZS2Message> create(unsigned sf);
    // An empty reply to primary, as response(primary) makes it (the
    // primary's system bytes); null with the log text "S1F2 is not a primary
    // message" or "the reply S9F2 to S9F1 is not defined". The caller owns
    // the reply; primary stays the caller's.
    static std::unique_ptr<ZS2Message> createReply(const ZS2Message& primary);

    // Replies to a primary message, with the primary's system bytes; null for
    // a secondary or when function + 1 is not defined.
    static ZS2Message* response(const ZS2Message* primary);
    static ZS2Message* response(const ZS2Message* primary, unsigned char code, const char* name);
    static ZS2Message* response(const ZS2Message* primary, unsigned int code, const char* name);
    // The multi-block inquiry to send before message, or null when none is due.
    // Its size item is I4, or in the item definition's default format where
    // the definition does not allow I4 (MLCL, RMDATASIZE: U4).
    static ZS2Message* makeInquiry(const ZS2Message* message);
    // The grant code of a received grant message (2 when it has none).
    int getGrant();

    // Header.
    void set(const ZS2BlockHeader* header);
    int get(ZS2BlockHeader* header) const;
    bool isExpect(const ZS2BlockHeader& header) const;

    // Items; an added item belongs to the message.
    void add(ZS2Item* item);
    void add(ZS2ListItem* item);
    // The same, giving the added item back borrowed: valid while the message
    // lives. A null item (a refused factory's result) is not added and gives
    // null.
    ZS2Item* add(std::unique_ptr<ZS2Item> item);
    ZS2ListItem* add(std::unique_ptr<ZS2ListItem> item);
    std::list<ZS2Item*>& items() const { return const_cast<std::list<ZS2Item*>&>(m_items); }
    int itemCount() const { return m_itemCount; }
    int dataSize() const { return m_dataSize; }
    // Appends a value-less replica of each item (ZS2Item::replicate: the same
    // definition and format, no value, no members); the counters stay.
    void copy(const std::list<ZS2Item*>& items);

    // Queries of the definition. A message without one (a noise message, an
    // undefined stream and function) answers from its own header: name
    // "S%dF%d", empty manager, direction 0, single block.
    const ZS2MessageType* messageType() const { return m_definition; }
    const std::string& name() const;
    const std::string& manager() const;
    const char* charName() const { return name().c_str(); }
    int direction() const;
    int multi() const;
    unsigned inqNum() const;
    bool multiBlock() const;
    bool isGrant() const;
    bool isPrimary() const;
    bool isSecondary() const;

    // The message itself.
    unsigned sf() const { return static_cast<unsigned>(m_stream) * 256 + static_cast<unsigned>(m_function); }
    bool reply() const { return m_wait; }
    void wait(bool on) { m_wait = on; }
    bool isComplete() const { return m_complete == 1; }
    bool spooled() const { return m_spooled; }
    void spooled(bool on) { m_spooled = on; }
    unsigned transNum() const { return m_transaction; }
    void transNum(unsigned transaction) { m_transaction = transaction; }
    void deviceNum(int device) { m_device = device; }
    int deviceNum() const { return m_device; }
    int stream() const { return m_stream; }
    int function() const { return m_function; }
    int block() const { return m_block; }
    virtual bool noise() const;

    // Walks and lookups by item name.
    int traverse(int (*fn)(void* user, ZS2Item* item), void* user);
    int traverse(ZS2Traverser* visitor);
    // The value of the first item named name in walk order whose format is
    // not L (items holding a whole list are passed over, list items never
    // compared); null when there is none. Borrowed.
    ZS2Atom* getAtom(const char* name);
    const ZS2Atom* getAtom(const char* name) const;
    int getValue(const char* name, std::vector<z_value>& out);
    int getId(const char* name, std::vector<z_id>& out);

    // Lookups over the whole body, depth-first in document order (a list's
    // members come before the items after it), as ZS2ListItem::findDeep,
    // findAll and findRows search below a list item: list items are entered
    // but never matched, a plain item (also one holding a whole list, as a V
    // may) is matched by its name, exactly. Borrowed.
    // The first item named name; null when none is.
    ZS2Item* find(const char* name);
    const ZS2Item* find(const char* name) const;
    // Every item named name: each SVID of an S1F3, each SV of an S1F4.
    std::vector<ZS2Item*> findAll(const char* name);
    std::vector<const ZS2Item*> findAll(const char* name) const;
    // The rows of a repeated structure: every list item that directly holds
    // an item named name. In an S2F42, findRows("CPNAME") gives each
    // L[CPNAME CPACK]; in an S6F11, findRows("RPTID") each L[RPTID L[V ...]].
    std::vector<ZS2ListItem*> findRows(const char* name);
    std::vector<const ZS2ListItem*> findRows(const char* name) const;
    // The value of the first item named name (find()), read as
    // ZS2Atom::value and values read it. No such item logs
    // "ZS2Message::valueOf: no item named %s in %s.\n" with the name and the
    // message's name and gives false; out is then left as it was.
    template <class T>
    bool valueOf(const char* name, T& out, size_t index = 0) const
    {
        const ZS2Item* item = itemToRead(name);
        return item && item->value(out, index);
    }
    template <class T>
    bool valuesOf(const char* name, std::vector<T>& out) const
    {
        const ZS2Item* item = itemToRead(name);
        return item && item->values(out);
    }

    // Checks the message as built against its definition by the decoder's
    // own format and layout rules, so that what a peer would refuse is known
    // before it is sent: the message is encoded and its bytes walked as a
    // received message is. 0 when it fits; -1 with `reason` saying what does
    // not, in the words of ZS2MessageDictionary::make (byte offset in the
    // encoded message, item name, expected and found format or layout). A
    // message without a definition is refused. Logs nothing of its own; the
    // thread that uses the message may call it.
    int check(std::string& reason) const;

    // Builds items from values against the definition; the values taken
    // become the items'. Those left over stay in the list.
    int atomToItem(std::list<ZS2Atom*>* values);

    // The XML form is one well-formed <secs:message> element; its texts and
    // attribute values are escaped. The secs: prefix is part of the element
    // name and bound to no namespace. The SML form (`S1F13 W <L[2] ...>.`,
    // described in detail/SmlPrint.h) reads back with ZS2SmlParser.
    virtual void print(ZS2InterpBase* out) const;
    virtual void dump() const;

protected:
    friend class ZS2MessageType;

    ZS2Message();
    ZS2Message(int device, bool wait, int stream, int function, int block, unsigned transaction);
    explicit ZS2Message(unsigned sf);

    void releaseAll();
    // The plain and XML forms of the message under the given stream/function
    // name; the SML form names the header itself (detail/SmlPrint.h).
    void printAs(ZS2InterpBase* out, const std::string& name) const;
    // Unless other is this message: its items become value-less replicas of
    // other's (the assignment of the derived messages).
    void replaceItems(const ZS2Message& other);
    // Decodes the body of stream against the definition: 0, or negative.
    int factory_base(ZS2IStream* stream);

    const ZS2MessageType* m_definition;
    int m_dataSize;
    int m_itemCount;
    int m_complete;
    bool m_spooled;
    std::list<ZS2Item*> m_items;
    bool m_wait;
    int m_device;
    int m_stream;
    int m_function;
    int m_block;
    unsigned m_transaction;

private:
    // The elements of a decoded list value on their way into a list item.
    typedef secs_detail::DecodedElements Elements;

    static ZS2ListItem* appendItem(const ZS2ItemType* definition, ZS2Atom* value, std::list<ZS2Item*>& into,
                            Elements& members);
    const ZS2Itemtypes& bodyLayout(const char* text) const;
    bool decodeMembers(const ZS2ItemType* definition, ZS2ListItem* list, Elements& members);
    bool listElements(const ZS2Itemtypes* definition, ZS2ListItem* parent, Elements& elements);
    bool parseAttrData(const ZS2Itemtypes* definition, ZS2ListItem* parent, Elements& elements);
    bool parseAttrIDAndData(const ZS2Itemtypes* definition, ZS2ListItem* parent, Elements& elements);
    void countItem(const ZS2Item* item);
    // The item named name for valueOf; null, logged, when none is.
    const ZS2Item* itemToRead(const char* name) const;
    mutable std::string m_ownName;
};

#endif
