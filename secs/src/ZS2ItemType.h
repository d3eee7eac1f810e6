// Item definitions: a named data item with the SECS-II formats it may take
// (ZS2ItemType), and a list definition with its ordered members (ZS2Itemtypes).
//
// Ownership: named definitions belong to the item dictionary; anonymous list
// definitions of message layouts belong to the message definition whose
// layout they are. A list definition never owns its members.
//
// Thread safety: any number of threads read a registered definition while it
// is registered again. The item dictionary changes the allowed formats,
// default format and object flag of a named definition in place (message
// layouts refer to it and see the change), so each of the three is an atomic
// value; a reader sees either the old or the new value of each, never a torn
// one, and a reader racing a change may see one field changed and another not
// yet. The name, the kind (plain or list) and the format-names text never
// change once registered. Members may be appended to a registered list
// definition while others read its members (detail/MemberArray.h). One
// thread at a time registers definitions.
#ifndef ZS2ITEMTYPE_H
#define ZS2ITEMTYPE_H

#include <atomic>
#include <string>
#include <vector>

#include "detail/MemberArray.h"

class ZS2Atom;
class ZS2Item;
class ZS2InterpBase;

// One bit per SECS-II format in a definition's allowed-format mask.
enum {
    ZS2_MASK_LIST = 0x1,
    ZS2_MASK_BINARY = 0x2,
    ZS2_MASK_BOOLEAN = 0x4,
    ZS2_MASK_ASCII = 0x10,
    ZS2_MASK_JIS = 0x20,
    ZS2_MASK_UNICODE = 0x40,
    ZS2_MASK_INT1 = 0x100,
    ZS2_MASK_INT2 = 0x200,
    ZS2_MASK_INT4 = 0x400,
    ZS2_MASK_INT8 = 0x800,
    ZS2_MASK_UINT1 = 0x1000,
    ZS2_MASK_UINT2 = 0x2000,
    ZS2_MASK_UINT4 = 0x4000,
    ZS2_MASK_UINT8 = 0x8000,
    ZS2_MASK_FLOAT4 = 0x40000,
    ZS2_MASK_FLOAT8 = 0x80000
};

class ZS2ItemType {
public:
    ZS2ItemType(const std::string& name, unsigned formats, int defaultFormat);
    ZS2ItemType(const ZS2ItemType& other);
    ZS2ItemType& operator=(const ZS2ItemType& other);
    virtual ~ZS2ItemType();

    // A new plain item of this definition holding atom; the caller owns the
    // item, the item owns the atom.
    virtual ZS2Item* factory(ZS2Atom* atom) const;
    virtual void print(ZS2InterpBase* out) const;
    virtual void dump() const;

    const std::string& itemName() const { return m_name; }
    void itemName(const std::string& name) { m_name = name; }
    // Each read on its own, with no order towards other memory: nothing else
    // is published through these values.
    unsigned formats() const { return m_formats.load(std::memory_order_relaxed); }
    void formats(unsigned mask) { m_formats.store(mask, std::memory_order_relaxed); }
    int defaultFormat() const { return m_defaultFormat.load(std::memory_order_relaxed); }
    void defaultFormat(int code) { m_defaultFormat.store(code, std::memory_order_relaxed); }
    const std::string& formatNames() const { return m_formatNames; }
    bool isList() const { return m_list; }
    bool isObject() const { return m_object.load(std::memory_order_relaxed); }
    void setObject(bool on) { m_object.store(on, std::memory_order_relaxed); }

    // True when the mask allows the format code (array flag already removed).
    bool availFormat(int code) const;

    // The mask bit of a format code, 0 for a code that names no format.
    static unsigned formatBit(int code);

protected:
    ZS2ItemType();
    static int bitToNum(unsigned mask);
    static std::string makeFormatNames(unsigned mask);

    std::string m_name;
    std::atomic<unsigned> m_formats;
    std::atomic<int> m_defaultFormat;
    std::string m_formatNames;
    bool m_list;
    std::atomic<bool> m_object;
};

class ZS2Itemtypes : public ZS2ItemType {
public:
    ZS2Itemtypes();
    ZS2Itemtypes(const ZS2Itemtypes& other);
    ZS2Itemtypes& operator=(const ZS2Itemtypes& other);
    ~ZS2Itemtypes() override;

    // A plain item of this definition for a non-list atom; a list item (of the
    // generic list definition) holding the atom for a list atom.
    ZS2Item* factory(ZS2Atom* atom) const override;

    // Appends a member, which stays its owner's. Readers of the list may run
    // meanwhile in other threads.
    void add(ZS2ItemType* member) { m_members.append(member); }
    unsigned size() const { return m_members.size(); }
    ZS2ItemType* at(int index) const;
    // The members as they are now.
    std::vector<ZS2ItemType*> members() const { return m_members.copy(); }

    // The one process-wide generic list definition that every list item carries.
    static const ZS2Itemtypes* generic();

private:
    secs_detail::MemberArray m_members;
};

#endif
