/*
 * Implements the list atom: a vector of member atoms held by the base value, with m_borrowed
 * recording those that still belong to the caller. Members added by pointer are borrowed, adopted
 * or converted ones are owned. Because the base releases the members along with the vector,
 * forgetBorrowed() must run before the content is released. Encoding writes a header with the
 * member count and then each member in turn, while decoding takes in the header alone.
 */
#include "ZS2List.h"

#include <algorithm>
#include <stdexcept>

#include "ZS2Binary.h"
#include "ZS2InterpBase.h"
#include "ZS2Stream.h"
#include "detail/ItemHeaderCodec.h"
#include "detail/PrintTarget.h"
#include "detail/SmlPrint.h"
#include "detail/StreamAccess.h"
#include "zellib.h"

ZS2List::ZS2List()
{
    Z_TRACE_CTOR("ZS2List::ZS2List");
    initNull();
}

// The base is default-constructed rather than copied, so the content comes from copyMembers()
// alone.
ZS2List::ZS2List(const ZS2List& other) : ZS2Atom()
{
    Z_TRACE_CTOR("ZS2List::ZS2List");
    copyMembers(other);
}

ZS2List::~ZS2List()
{
    Z_TRACE_CTOR("ZS2List::~ZS2List");
    // This destructor runs before the base one, which releases the vector; the caller's members
    // must be out of it by then.
    forgetBorrowed();
}

ZS2List& ZS2List::operator=(const ZS2List& other)
{
    Z_TRACE_CTOR("ZS2List::operator=");
    if (&other != this)
        copyMembers(other);
    return *this;
}

const z_value::List& ZS2List::getList() const
{
    Z_TRACE("ZS2List::getList");
    return members();
}

// A list atom always holds a vector; the empty one stands in should the
// atom have been given a non-list value through the base class.
const z_value::List& ZS2List::members() const
{
    static const List none;
    const List* vector = list();
    return vector ? *vector : none;
}

// Write access for append(), add() and reserve(). An atom that holds no list becomes an empty one
// first, which discards its former value.
z_value::List& ZS2List::vector()
{
    if (!list())
        initNull();
    return *m_data.list;
}

ZS2Atom* ZS2List::member(unsigned int i) const
{
    Z_TRACE("ZS2List::member");
    const List& all = members();
    // The downcast relies on the members being atoms; add() converts plain values, and the setters
    // call holdAtoms() for the same reason.
    return i < all.size() ? static_cast<ZS2Atom*>(all[i]) : nullptr;
}

ZS2Atom* ZS2List::at(size_t i)
{
    Z_TRACE("ZS2List::at");
    const List& all = members();
    return i < all.size() ? static_cast<ZS2Atom*>(all[i]) : nullptr;
}

const ZS2Atom* ZS2List::at(size_t i) const
{
    return const_cast<ZS2List*>(this)->at(i);
}

unsigned int ZS2List::memberCount() const
{
    Z_TRACE("ZS2List::memberCount");
    return static_cast<unsigned int>(members().size());
}

// The caller keeps ownership and must keep the member alive as long as the list refers to it. A
// null member is ignored.
void ZS2List::add(const ZS2Atom* member)
{
    Z_TRACE_CTOR("ZS2List::add");
    if (!member)
        return;
    append(const_cast<ZS2Atom*>(member));
    m_borrowed.push_back(member);
}

void ZS2List::adopt(ZS2Atom* member)
{
    Z_TRACE_CTOR("ZS2List::adopt");
    if (member)
        append(member);
}

void ZS2List::adopt(std::unique_ptr<ZS2Atom> member)
{
    adopt(member.get());
    // Ownership is given up only after the append, so if the vector throws while growing, the
    // unique_ptr still deletes the member.
    member.release();
}

void ZS2List::append(ZS2Atom* member)
{
    List& all = vector();
    all.push_back(member);
    // m_count mirrors the vector's size and has to follow each change of it.
    m_count = static_cast<unsigned int>(all.size());
}

// A non-empty list value is spliced in member by member, so three members take a list of 2 to 5; a
// scalar or an empty list is added as one member. The new atoms are the list's own.
int ZS2List::add(const ZS2value& value)
{
    Z_TRACE_CTOR("ZS2List::add");
    List made;
    const List* members = value.list();
    if (value.format() == Z_LIST && members && !members->empty()) {
        for (const z_value* member : *members)
            made.push_back(member ? ZS2Atom::atomOf(*member) : nullptr);
    } else {
        made.push_back(ZS2Atom::atomOf(value));
    }
    // All or nothing: if one member could not be converted, the atoms already made are deleted and
    // the list stays as it was.
    if (std::find(made.begin(), made.end(), nullptr) != made.end()) {
        for (z_value* atom : made)
            delete atom;
        return -1;
    }
    List& all = vector();
    all.insert(all.end(), made.begin(), made.end());
    m_count = static_cast<unsigned int>(all.size());
    return 0;
}

// Compares addresses, not contents.
bool ZS2List::isBorrowed(const z_value* member) const
{
    return std::find(m_borrowed.begin(), m_borrowed.end(), member) != m_borrowed.end();
}

// Before the content is released (z_value releases every member of a vector
// it holds members of): the caller's members leave the vector, so that only
// the list's own members go with it.
void ZS2List::forgetBorrowed()
{
    if (m_borrowed.empty())
        return;
    if (List* all = list()) {
        // Sorting allows a binary search per member; the order of m_borrowed carries no meaning
        // and the record is cleared below.
        std::sort(m_borrowed.begin(), m_borrowed.end());
        // The slots become null but stay in place, so the caller must replace or release the
        // vector next: print(), dump() and get() dereference the members.
        for (z_value*& member : *all)
            if (std::binary_search(m_borrowed.begin(), m_borrowed.end(), member))
                member = nullptr;
    }
    m_borrowed.clear();
}

int ZS2List::set(const std::string& text, int code)
{
    Z_TRACE("ZS2List::set");
    forgetBorrowed();
    ZS2Atom::set(text, code);
    holdAtoms();
    return m_format;
}

void ZS2List::set(const z_value& other)
{
    Z_TRACE("ZS2List::set");
    if (&other == this)
        return;
    if (isListCode(other.format())) {
        copyMembers(other);
    } else {
        forgetBorrowed();
        z_value::set(other);
    }
}

void ZS2List::set(const ZS2value& other)
{
    Z_TRACE("ZS2List::set");
    set(static_cast<const z_value&>(other));
}

void ZS2List::set(List* members, int code)
{
    Z_TRACE("ZS2List::set");
    // The vector held already holds atoms.
    bool held = members != nullptr && members == list();
    // When the vector passed in is the one already held, its borrowed members must stay recorded;
    // forgetting them would null the very slots being set.
    if (!held)
        forgetBorrowed();
    z_value::set(members, code);
    if (!held)
        holdAtoms();
}

void ZS2List::get(ZS2value& out) const
{
    Z_TRACE("ZS2List::get");
    ZS2Atom::get(this, out);
}

// After a base setter: members that are plain values become atoms the list
// owns (a list code only; the vector of any other code is no list's).
void ZS2List::holdAtoms()
{
    if (list() != nullptr)
        copyMembers(*this);
}

void ZS2List::reserve(unsigned int members)
{
    Z_TRACE("ZS2List::reserve");
    vector().reserve(members);
}

bool ZS2List::ownsMember(unsigned int i) const
{
    Z_TRACE("ZS2List::ownsMember");
    const List& all = members();
    // An index past the end counts as not owned.
    return i < all.size() && !isBorrowed(all[i]);
}

bool ZS2List::ownsMembers() const
{
    Z_TRACE("ZS2List::ownsMembers");
    const List& all = members();
    // True for an empty list.
    return std::none_of(all.begin(), all.end(), [this](const z_value* m) { return isBorrowed(m); });
}

// Changes the ownership of the members present now, not of later ones: after ownMembers(false) on
// three members, an adopted fourth is owned, so ownsMember(3) is true while ownsMembers() is
// false. With true, the list will also delete members that came in through add() by pointer, so
// the caller must no longer do so.
void ZS2List::ownMembers(bool own)
{
    Z_TRACE("ZS2List::ownMembers");
    const List& all = members();
    if (own)
        m_borrowed.clear();
    else
        m_borrowed.assign(all.begin(), all.end());
}

void ZS2List::dump() const
{
    Z_TRACE("ZS2List::dump");
    for (const z_value* member : members())
        static_cast<const ZS2Atom*>(member)->dump();
}

void ZS2List::print(ZS2InterpBase* sink) const
{
    Z_TRACE("ZS2List::print");
    if (secs_detail::printedAsSml(*this, sink))
        return;
    secs_detail::PrintTarget target(sink);
    const bool xml = target.xml();
    const List& all = members();
    if (all.empty()) {
        target(xml ? " <list/> " : " {} ");
        return;
    }
    target(xml ? " <list> " : " {");
    // Members get the same sink, so nested lists print themselves recursively inside these braces
    // or tags.
    for (const z_value* member : all)
        static_cast<const ZS2Atom*>(member)->print(sink);
    target(xml ? " </list> " : "} ");
}

// The header counts the members; more than 16,777,215 members cannot be
// encoded: std::length_error "ZS2List::get()", nothing written.
int ZS2List::get(ZS2OStream& out) const
{
    Z_TRACE("ZS2List::get");
    const List& all = members();
    size_t n = all.size();
    // Checked before the first byte goes out, so that the stream is not left with a partial item.
    if (n > secs_detail::MAX_ITEM_LENGTH)
        throw std::length_error("ZS2List::get()");
    unsigned char header[secs_detail::MAX_ITEM_HEADER];
    // The length is the number of direct members, not bytes: a list of two lists with five members
    // each writes 2 here.
    secs_detail::StreamAccess::put(out, header,
                                   secs_detail::writeItemHeader(header, Z_LIST, static_cast<unsigned int>(n)));
    int result = out ? 0 : -1;
    // A failing member does not stop the loop; the others are still encoded and the failure shows
    // in the result.
    for (const z_value* member : all)
        if (static_cast<const ZS2Atom*>(member)->get(out) < 0)
            result = -1;
    return result;
}

// Only the list header is consumed; the members that follow are items of
// their own (the body decoding reads them).
int ZS2List::set(ZS2IStream& in)
{
    Z_TRACE("ZS2List::set");
    // Emptied before reading, so a failed read leaves an empty list. The announced count is not
    // kept either: m_count stays 0 until members are added.
    initNull();
    ZS2ItemHeader header;
    if (in.sgetItemHeader(header) < 0)
        return -1;
    in >> header;
    return 0;
}

// A list has no data bytes of its own, since its members are encoded as separate items by get();
// hence both stream data methods do nothing.
void ZS2List::getStreamData(unsigned char*) const
{
    Z_TRACE("ZS2List::getStreamData");
}

void ZS2List::setStreamData(unsigned char*)
{
    Z_TRACE("ZS2List::setStreamData");
}

ZS2Atom* ZS2List::factory(unsigned char* data, unsigned int length) const
{
    Z_TRACE("ZS2List::factory");
    ZS2List* list = new ZS2List();
    // The raw bytes become a single binary member that the new list owns.
    list->adopt(new ZS2Binary(data, length));
    return list;
}

ZS2Atom* ZS2List::replicate() const
{
    Z_TRACE("ZS2List::replicate");
    ZS2List* list = new ZS2List();
    *list = *this;
    return list;
}

void ZS2List::initv(std::vector<ZS2Atom*>& members)
{
    Z_TRACE("ZS2List::initv");
    List* made = new List;
    made->reserve(members.size());
    // The copies are made before the old content is released, so the argument may name members of
    // this very list. Nulls are skipped: two atoms and a null give a count of 2.
    for (const ZS2Atom* member : members)
        if (member)
            made->push_back(member->replicate());
    forgetBorrowed();
    clean();
    init(Z_LIST, static_cast<int>(made->size()), 0);
    m_data.list = made;
    m_hold = HOLD_MEMBERS;
}

void ZS2List::initNull()
{
    Z_TRACE("ZS2List::initNull");
    // The order matters: borrowed members leave the vector, clean() releases the rest, and only
    // then is the new vector put in place. HOLD_MEMBERS makes the base release the members
    // together with the vector.
    forgetBorrowed();
    clean();
    init(Z_LIST, 0, 0);
    m_data.list = new List;
    m_hold = HOLD_MEMBERS;
}
