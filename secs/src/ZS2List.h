// A SECS-II list item (format code 0): an ordered vector of member atoms.
// On the wire the list header counts the members, which follow it as items
// of their own (SEMI E5).
//
// Ownership: the list owns its vector. Whether it owns the members is one
// flag for the whole list (ownsMembers()):
// - a list that made its members itself owns them and destroys them with
//   itself: copies (copy constructor, assignment, replicate), initv(),
//   add(const ZS2value&), the value setters (set(const z_value&) and the
//   like), lists made by ZS2value::getAtom(), lists built
//   by the body decoding (ZS2IStream::makeAtoms) and lists filled by
//   ZS2IStream::listElements (add(const ZS2value&) and listElements first
//   replace members that were the caller's by replicas);
// - a default-constructed list does not: members given with
//   add(const ZS2Atom*) stay the caller's;
// - an owning list takes over every atom added to it by pointer;
// - ownMembers(false) hands the members over to whoever holds their pointers
//   (the message decoder gives decoded members to message items this way and
//   then destroys the list alone); ownMembers(true) makes the list their
//   owner.
// Every member is a ZS2Atom: the value setters a list would inherit are
// replaced by forms that make atoms of the members (they are not virtual, so
// a list filled through a z_value& or ZS2value& gets the plain setters and
// plain members; fill a list through its own type). The vector never holds a
// null pointer.
#ifndef ZS2LIST_H
#define ZS2LIST_H

#include <string>
#include <vector>

#include "ZS2Atom.h"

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

    // Appends the pointer (not null). An owning list takes the atom over.
    void add(const ZS2Atom* member);
    // Appends new atoms converted from the value: one per member when the
    // value is a list with members, otherwise one for the value itself.
    // Afterwards the list owns all its members (members that were the
    // caller's are replaced by replicas first). 0, or -1 with nothing
    // appended when a value has no atom form (the conversion logs why).
    int add(const ZS2value& value);

    // Room for at least `members` members in all, so that adding up to that
    // many does not grow the vector again (the decoder reserves a received
    // list's members this way).
    void reserve(unsigned int members);

    bool ownsMembers() const;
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
    // The body decoding fills a given list, which then owns all its members.
    friend class ZS2IStream;

    void adoptAll();
    void holdAtoms();
    const List& members() const;
    List& vector();
};

#endif
