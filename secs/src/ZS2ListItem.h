// A list item: holds further items as its members, so that a message body is
// a tree of named items. Every list item carries the process-wide generic
// list definition (named "List").
//
// Ownership: a list item owns its members and its value; members added with
// add() belong to it from then on.
#ifndef ZS2LISTITEM_H
#define ZS2LISTITEM_H

#include <list>
#include <memory>

#include "ZS2Item.h"

class ZS2ListItem : public ZS2Item {
public:
    ZS2ListItem();
    explicit ZS2ListItem(ZS2Atom* value);
    // The generic list definition, the same format and value, no members.
    ZS2ListItem(const ZS2ListItem& other);
    // Appends value-less replicas of source's members.
    ZS2ListItem& operator=(const ZS2ListItem& source);
    ~ZS2ListItem() override;

    // A deep copy: the members are cloned too.
    ZS2ListItem* clone() const override;

    // Appends member, which the list item owns from then on and destroys with
    // itself; no test (a null member is appended too). The form with a const
    // pointer takes ownership as well, for the programs written against it.
    std::list<ZS2Item*>& add(ZS2Item* member);
    std::list<ZS2Item*>& add(const ZS2Item* member);
    // Appends member, which the list item owns from then on, and gives it back
    // borrowed: valid while this list item lives. A null member (a refused
    // factory's result) is not appended and gives null.
    ZS2Item* add(std::unique_ptr<ZS2Item> member);
    ZS2ListItem* add(std::unique_ptr<ZS2ListItem> member);
    std::list<ZS2Item*>& items() { return m_members; }
    const std::list<ZS2Item*>& items() const { return m_members; }
    int memberq() const { return static_cast<int>(m_members.size()); }
    // 1 for the list item itself, plus every member, nested lists counted.
    int itemCount() const;
    // Sum of the members' data sizes.
    int size() const;
    ZS2Item* find(const char* name) const;
    // Forgets the value without destroying it.
    void clearAtom() { setAtom(nullptr); }

    void print(ZS2InterpBase* out) const override;
    void dump() const override;

private:
    std::list<ZS2Item*> m_members;
};

#endif
