// A list item: holds further items as its members, so that a message body is
// a tree of named items. Every list item carries the process-wide generic
// list definition (named "List").
//
// Ownership: a list item owns its members and its value; members added with
// add() belong to it from then on.
//
// Reading: every pointer the lookups and positional accessors hand out is
// borrowed. It stays the list item's (the caller must not delete it) and is
// valid while the list item lives, that is while the message holding it
// lives; a lookup that finds nothing gives null, or an empty vector. A list
// item is used by one thread at a time.
#ifndef ZS2LISTITEM_H
#define ZS2LISTITEM_H

#include <cstddef>
#include <list>
#include <memory>
#include <vector>

#include "ZS2Item.h"

class ZS2ListItem : public ZS2Item {
public:
    ZS2ListItem();
    explicit ZS2ListItem(ZS2Atom* value);
    // The generic list definition, the same format and value, no members.
    ZS2ListItem(const ZS2ListItem& other);
    // Appends value-less replicas of source's members (a null member stays
    // null).
    ZS2ListItem& operator=(const ZS2ListItem& source);
    ~ZS2ListItem() override;

    // A deep copy: the members are cloned too (a null member stays null).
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
    // Sum of the members' data sizes (not their number: memberCount()).
    int size() const;
    // The first direct member named name (exact, case-sensitive); members of
    // nested lists are not searched (findDeep() searches them). Null when
    // none is. Borrowed.
    ZS2Item* find(const char* name) const;

    // Positional access, as ZS2List::at and memberCount read a whole list
    // value, so that both kinds of SECS-II list read alike.
    // The number of direct members.
    size_t memberCount() const { return m_members.size(); }
    // Member i; null when i is not below memberCount(). The members are a
    // linked list, so this walks i of them: iterate to visit them all.
    ZS2Item* at(size_t i);
    const ZS2Item* at(size_t i) const;
    // Member i when it is a list item; null otherwise.
    ZS2ListItem* listAt(size_t i);
    const ZS2ListItem* listAt(size_t i) const;
    typedef std::list<ZS2Item*>::iterator iterator;
    typedef std::list<ZS2Item*>::const_iterator const_iterator;
    iterator begin() { return m_members.begin(); }
    iterator end() { return m_members.end(); }
    const_iterator begin() const { return m_members.begin(); }
    const_iterator end() const { return m_members.end(); }

    // Lookups below this list item, depth-first in document order (a list's
    // members come before the items after it). List items are entered but
    // never matched (they carry the generic list definition); a plain item,
    // also one holding a whole list, is matched by its name, exactly.
    // The first item named name; null when none is.
    ZS2Item* findDeep(const char* name);
    const ZS2Item* findDeep(const char* name) const;
    // Every item named name.
    std::vector<ZS2Item*> findAll(const char* name);
    std::vector<const ZS2Item*> findAll(const char* name) const;
    // The rows of a repeated structure: every list item, this one included,
    // that directly holds an item named name. In an S2F42 body
    // L[HCACK L[L[CPNAME CPACK] ...]], findRows("CPNAME") gives each
    // L[CPNAME CPACK], whose items are then read by name with valueOf().
    std::vector<ZS2ListItem*> findRows(const char* name);
    std::vector<const ZS2ListItem*> findRows(const char* name) const;

    // The value of the first direct member named name (a plain item, as the
    // lookups above match), read as ZS2Atom::value and values read it. No
    // such member logs "ZS2ListItem::valueOf: no member named %s.\n" and
    // gives false; out is then left as it was.
    template <class T>
    bool valueOf(const char* name, T& out, size_t index = 0) const
    {
        const ZS2Item* member = memberToRead(name);
        return member && member->value(out, index);
    }
    template <class T>
    bool valuesOf(const char* name, std::vector<T>& out) const
    {
        const ZS2Item* member = memberToRead(name);
        return member && member->values(out);
    }
    // Forgets the value without destroying it.
    void clearAtom() { setAtom(nullptr); }

    void print(ZS2InterpBase* out) const override;
    void dump() const override;

private:
    // The direct member named name for valueOf; null, logged, when none is.
    const ZS2Item* memberToRead(const char* name) const;

    std::list<ZS2Item*> m_members;
};

#endif
