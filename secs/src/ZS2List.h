// A SECS-II list item (format code 0): an ordered vector of member atoms.
// On the wire the list header counts the members, which follow it as items
// of their own (SEMI E5).
//
// Ownership: the list owns its vector, and owns each member it made or was
// given to own; those are destroyed with the list (or when its content is
// replaced). Members added by pointer with add(const ZS2Atom*) stay the
// caller's, whatever made the list, and are never destroyed by it. So:
// - copies (copy constructor, assignment, replicate), initv(),
//   add(const ZS2value&), the value setters (set(const z_value&) and the
//   like), lists made by ZS2value::getAtom(), lists built by the body
//   decoding (ZS2IStream::makeAtoms) and the members ZS2IStream::listElements
//   reads into a list are owned by the list;
// - adopt() gives the list an atom to own;
// - ownMembers(false) hands every member it holds over to whoever holds their
//   pointers; ownMembers(true) makes the list the owner of every member it
//   holds. (The message decoder gives decoded members to message items by
//   emptying their slots in the vector, detail/DecodedElements.h, and then
//   destroys the list with the members no item took.)
// Every member is a ZS2Atom: the value setters a list would inherit are
// replaced by forms that make atoms of the members (they are not virtual, so
// a list filled or assigned through a z_value& or ZS2value& gets the plain
// setters, plain members and no regard for the caller's members; fill a list
// through its own type). The vector never holds a null pointer, but for
// the emptied slots of a list the message decoder is taking apart.
#ifndef ZS2LIST_H
#define ZS2LIST_H

#include <memory>
#include <string>
#include <vector>

#include "ZS2Atom.h"

namespace secs_detail { struct ListAccess; }

class ZS2List : public ZS2Atom {
public:
    ZS2List();                          // no members, an empty vector
    ZS2List(const ZS2List& other);      // new member atoms equal to the other's
    ~ZS2List() override;

    ZS2List& operator=(const ZS2List& other);

    // The member vector; each element is a ZS2Atom.
    const List& getList() const;
    // Member i as an atom; null when i is not below the number of members.
    ZS2Atom* member(unsigned int i) const;
    unsigned int memberCount() const;
    // Member i, read as ZS2ListItem::at reads a list item's members; null when
    // i is not below memberCount(). The pointer is borrowed: the member stays
    // where its ownership lies (above) and is valid while the list holds it.
    ZS2Atom* at(size_t i);
    const ZS2Atom* at(size_t i) const;

    // Appends the pointer (null is ignored). The atom stays the caller's: the
    // list never destroys it, and the caller keeps it alive while the list
    // holds it.
    void add(const ZS2Atom* member);
    // Appends new atoms converted from the value: one per member when the
    // value is a list with members, otherwise one for the value itself. The
    // list owns the new atoms; the value stays the caller's. 0, or -1 with
    // nothing appended when a value has no atom form (the conversion logs
    // why).
    int add(const ZS2value& value);
    // Appends the atom (null is ignored) and takes it over: the list destroys
    // it with itself.
    void adopt(ZS2Atom* member);
    void adopt(std::unique_ptr<ZS2Atom> member);

    // Room for at least `members` members in all, so that adding up to that
    // many does not grow the vector again (the decoder reserves a received
    // list's members this way).
    void reserve(unsigned int members);

    // Whether the list destroys member i (false when there is no member i).
    bool ownsMember(unsigned int i) const;
    // Whether the list destroys every member it holds.
    bool ownsMembers() const;
    // Makes the list the owner of every member it holds (true), or hands them
    // all over to the holders of their pointers (false). Members added later
    // are owned as their way of adding says.
    void ownMembers(bool own);

    // The setters of the value classes, for a list: every member they give
    // the list is a new atom converted from (or replicating) the value's
    // member, which the list owns; a member without an atom form is left out
    // (its conversion logs why). A value that is no list makes the list that
    // value, as for any z_value.
    // Parses as z_value::set(text, code); returns the stored code.
    int set(const std::string& text, int code);
    void set(const z_value& other);
    void set(const ZS2value& other);
    // The vector is adopted and released as by z_value::set(List*, code);
    // its members stay the caller's, the list holds atoms made from them.
    void set(List* members, int code);
    // Copies this list into out; an atom given as out gets atoms as members.
    void get(ZS2value& out) const;

    using ZS2Atom::get;
    using ZS2Atom::set;
    void dump() const override;
    void print(ZS2InterpBase* sink) const override;
    int get(ZS2OStream& out) const override;
    int set(ZS2IStream& in) override;
    void getStreamData(unsigned char* out) const override;
    void setStreamData(unsigned char* in) override;
    ZS2Atom* factory(unsigned char* data, unsigned int length) const override;
    ZS2Atom* replicate() const override;

protected:
    // The list becomes new atoms equal to the given ones, owned.
    void initv(std::vector<ZS2Atom*>& members);
    // No members and an empty vector.
    void initNull();

private:
    void append(ZS2Atom* member);
    bool isBorrowed(const z_value* member) const;
    void forgetBorrowed();
    void holdAtoms();
    const List& members() const;
    List& vector();

    // The members that are the caller's (added by pointer, or handed over by
    // ownMembers(false)). The list's content is released with the list owning
    // its members; these leave the vector first (forgetBorrowed).
    std::vector<const z_value*> m_borrowed;

    // ZS2Atom replaces a list's content through forgetBorrowed() as well.
    friend class ZS2Atom;
    // The body decoder fills the lists it makes through ListAccess.
    friend struct secs_detail::ListAccess;
};

#endif
