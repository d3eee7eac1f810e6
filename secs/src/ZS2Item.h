// Named message items: a definition (which gives the name and the allowed
// formats) joined with a value.
//
// Ownership: an item owns its value and destroys it with itself; it never
// owns its definition, which must outlive it. An item added to a list item or
// a message belongs to that container from then on.
//
// Items made with new come from bounded per-thread caches of blocks, as atoms
// do; an item made in one thread may be destroyed in any other.
#ifndef ZS2ITEM_H
#define ZS2ITEM_H

#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "ZS2Atom.h"
#include "detail/PooledAllocation.h"

class ZS2ItemType;
class ZS2InterpBase;
class ZS2ListItem;
namespace secs_detail { struct ItemKind; }
class ZS2List;
class z_id;
class z_value;

class ZS2ItemBase {
public:
    virtual ~ZS2ItemBase();

    // The allocation of every item class: blocks from the per-thread caches.
    SECS_POOLED_ALLOCATION_MEMBERS

    virtual ZS2ItemBase* clone(ZS2Atom* value) const = 0;
    virtual ZS2ItemBase* clone() const = 0;
    virtual void print(ZS2InterpBase* out) const = 0;
    virtual void dump() const = 0;

    const std::string& name() const;
    const char* charName() const;
    const std::string& formatNames() const;
    bool availFormat(int code) const;
    // The item's format code, 0x40 added for a value of several numeric or
    // boolean elements.
    int format() const { return m_format; }
    bool isList() const { return m_format == 0; }
    bool isListItem() const;
    bool isObject() const;
    int size() const;
    ZS2Atom* atom() const { return m_value; }
    const ZS2ItemType* definition() const { return m_definition; }

    // Reading the value as ZS2Atom::elementCount, value and values read it
    // (the types, the checks and the refusal texts are said there). An item
    // without a value has no elements, and value() and values() log
    // "ZS2ItemBase::value: item %s has no value.\n" with its name and give
    // false. A list item holds no value: its members are read instead
    // (ZS2ListItem).
    unsigned elementCount() const;
    template <class T>
    bool value(T& out, size_t index = 0) const
    {
        const ZS2Atom* held = valueToRead();
        return held && held->value(out, index);
    }
    template <class T>
    bool values(std::vector<T>& out) const
    {
        const ZS2Atom* held = valueToRead();
        return held && held->values(out);
    }
    // The value when it is a whole SECS-II list (a V or SV item holding a
    // received list), read by position with ZS2List::at; null otherwise.
    // Borrowed: the list stays the item's and is valid while the item lives.
    ZS2List* listValue();
    const ZS2List* listValue() const;

protected:
    ZS2ItemBase(const ZS2ItemType* definition, ZS2Atom* value);
    ZS2ItemBase(const ZS2ItemBase& other);
    ZS2ItemBase& operator=(const ZS2ItemBase& other);
    void setAtom(ZS2Atom* value) { m_value = value; }

    // The format an item of definition takes for value (null for none).
    static int formatFor(const ZS2ItemType* definition, const ZS2Atom* value);
    // The value for the readers; null, logged, when there is none.
    const ZS2Atom* valueToRead() const;

    const ZS2ItemType* m_definition;
    int m_format;
    ZS2Atom* m_value;

private:
    // Set by the list item's constructors: this item is a ZS2ListItem, which
    // secs_detail::ItemKind tells without a dynamic_cast.
    bool m_listItem = false;

    friend class ZS2ListItem;
    friend struct secs_detail::ItemKind;
};

class ZS2Item : public ZS2ItemBase {
public:
    // The item takes value.
    ZS2Item(const ZS2ItemType* definition, ZS2Atom* value);
    ZS2Item& operator=(const ZS2Item& other);
    ~ZS2Item() override;

    // Items made by name through the item dictionary; null for an unknown
    // name (the value then stays the caller's).
    static ZS2Item* factory(const char* name, ZS2Atom* value);
    static ZS2Item* factory(const char* name);
    static ZS2Item* factory(const char* name, z_id& id);
    static ZS2Item* factory(const char* name, z_value& value);
    // As factory(name, value), but the value is handed over in any case: it
    // is destroyed when the name is unknown.
    static ZS2Item* take(const char* name, ZS2Atom* value);
    // A new plain item of the named definition holding value, checked as a
    // peer's decoder checks a received item: null, with the log text
    // "unknown item name RCMDX" or "HCACK does not allow A (allowed: B)",
    // when the name is unknown or its definition does not allow the value's
    // format (the SML names of the formats). The value is the item's, or is
    // destroyed with the refusal. Its format is the value's, as in a decoded
    // item (L for a list value), not the definition's default; a null value
    // gives an item without a value in the default format. Any thread may
    // call it; the caller owns the item.
    static std::unique_ptr<ZS2Item> factory(const char* name, std::unique_ptr<ZS2Atom> value);

    ZS2Item* clone() const override;
    ZS2Item* clone(ZS2Atom* value) const override;
    // A plain item of the same definition and format without a value.
    ZS2Item* replicate() const;
    // Joins value into this item's value: 0 when the item had no value (it
    // takes value) or when the formats do not join, 1 when joined (value then
    // stays the caller's).
    int add(ZS2Atom* value);

    // The XML form is one well-formed <item> element: the name, the type and
    // the value's texts are escaped (markup characters as entities). The SML
    // form is described in detail/SmlPrint.h.
    void print(ZS2InterpBase* out) const override;
    void dump() const override;

protected:
    ZS2Item(const ZS2Item& other);
};

#endif
