/*
 * Implements the inner node of a message body's item tree: it owns its members and destroys them
 * with itself. Members enter through add(), or through the decoder by way of items(), and the
 * lookups and both print forms then walk the same list. Counting and lookup by name refuse a null
 * member with an exception, while size() and copying let it pass.
 */
#include "ZS2ListItem.h"

#include <iterator>
#include <memory>
#include <stdexcept>

#include "ZS2Atom.h"
#include "ZS2InterpBase.h"
#include "ZS2ItemType.h"
#include "detail/BlockPool.h"
#include "detail/ItemKind.h"
#include "detail/ItemSearch.h"
#include "detail/SmlPrint.h"
#include "zellib.h"

ZS2ListItem::ZS2ListItem() : ZS2Item(ZS2Itemtypes::generic(), nullptr)
{
    Z_TRACE_CTOR("ZS2ListItem::ZS2ListItem");
    m_listItem = true;
    // Without a value there is no atom to give a format, so the list format is set here.
    m_format = 0;
}

ZS2ListItem::ZS2ListItem(ZS2Atom* value) : ZS2Item(ZS2Itemtypes::generic(), value)
{
    Z_TRACE_CTOR("ZS2ListItem::ZS2ListItem");
    m_listItem = true;
}

ZS2ListItem::ZS2ListItem(const ZS2ListItem& other) : ZS2Item(other)
{
    Z_TRACE_CTOR("ZS2ListItem::ZS2ListItem");
    // The flag and the generic definition are set again after the base copy, so that they hold
    // whatever the base copy takes over.
    m_listItem = true;
    m_definition = ZS2Itemtypes::generic();
}

ZS2ListItem& ZS2ListItem::operator=(const ZS2ListItem& source)
{
    Z_TRACE("ZS2ListItem::operator=");
    // The loop below appends to this list while it walks source's, so on self-assignment it would
    // never reach the end. Members already here stay.
    if (this == &source)
        return *this;
    for (const ZS2Item* member : source.m_members)
        m_members.push_back(member ? member->replicate() : nullptr);
    return *this;
}

ZS2ListItem::~ZS2ListItem()
{
    Z_TRACE_CTOR("ZS2ListItem::~ZS2ListItem");
    for (ZS2Item* member : m_members)
        delete member;
    // The pointers still in the list dangle by now, so recycleMembers() must not follow them.
    secs_detail::recycleMembers(m_members);
}

ZS2ListItem* ZS2ListItem::clone() const
{
    Z_TRACE("ZS2ListItem::clone");
    // The copy constructor brings no members, so the loop adds them. If a member's clone() throws,
    // the unique_ptr destroys the copy together with the members cloned so far.
    std::unique_ptr<ZS2ListItem> copy(new ZS2ListItem(*this));
    for (const ZS2Item* member : m_members)
        copy->m_members.push_back(member ? member->clone() : nullptr);
    return copy.release();
}

std::list<ZS2Item*>& ZS2ListItem::add(ZS2Item* member)
{
    Z_TRACE("ZS2ListItem::add");
    secs_detail::MemberNodes().append(m_members, member);
    return m_members;
}

std::list<ZS2Item*>& ZS2ListItem::add(const ZS2Item* member)
{
    return add(const_cast<ZS2Item*>(member));
}

ZS2Item* ZS2ListItem::add(std::unique_ptr<ZS2Item> member)
{
    if (member) {
        add(member.get());
        // Released only after the append, so a throwing append still leaves the member with an
        // owner.
        return member.release();
    }
    return nullptr;
}

ZS2ListItem* ZS2ListItem::add(std::unique_ptr<ZS2ListItem> member)
{
    // The pointer is kept before the move, because the other overload returns it as a plain
    // ZS2Item.
    ZS2ListItem* added = member.get();
    add(std::unique_ptr<ZS2Item>(std::move(member)));
    return added;
}

int ZS2ListItem::itemCount() const
{
    Z_TRACE("ZS2ListItem::itemCount");
    int count = 1;
    for (const ZS2Item* member : m_members) {
        if (!member)
            throw std::invalid_argument("ZS2ListItem::itemCount()");
        ++count;
        if (const ZS2ListItem* list = secs_detail::ItemKind::listItem(member))
            count += list->itemCount();
    }
    return count;
}

int ZS2ListItem::size() const
{
    Z_TRACE("ZS2ListItem::size");
    int total = 0;
    for (const ZS2Item* member : m_members) {
        if (const ZS2ListItem* list = secs_detail::ItemKind::listItem(member))
            total += list->size();
        else if (member)
            total += member->ZS2ItemBase::size();
    }
    return total;
}

ZS2Item* ZS2ListItem::find(const char* name) const
{
    Z_TRACE("ZS2ListItem::find");
    for (ZS2Item* member : m_members) {
        // Thrown only when the null member comes before a match; a match earlier in the list
        // returns first.
        if (!member)
            throw std::invalid_argument("ZS2ListItem::find()");
        if (member->name() == name)
            return member;
    }
    return nullptr;
}

ZS2Item* ZS2ListItem::at(size_t i)
{
    Z_TRACE("ZS2ListItem::at");
    // The index is tested first, since stepping a list iterator past the end is undefined.
    return i < m_members.size() ? *std::next(m_members.begin(), static_cast<long>(i)) : nullptr;
}

const ZS2Item* ZS2ListItem::at(size_t i) const { return const_cast<ZS2ListItem*>(this)->at(i); }

ZS2ListItem* ZS2ListItem::listAt(size_t i) { return secs_detail::ItemKind::listItem(at(i)); }

const ZS2ListItem* ZS2ListItem::listAt(size_t i) const
{
    return const_cast<ZS2ListItem*>(this)->listAt(i);
}

ZS2Item* ZS2ListItem::findDeep(const char* name)
{
    Z_TRACE("ZS2ListItem::findDeep");
    return secs_detail::firstNamed(m_members, name);
}

const ZS2Item* ZS2ListItem::findDeep(const char* name) const
{
    return const_cast<ZS2ListItem*>(this)->findDeep(name);
}

std::vector<ZS2Item*> ZS2ListItem::findAll(const char* name)
{
    Z_TRACE("ZS2ListItem::findAll");
    std::vector<ZS2Item*> found;
    secs_detail::allNamed(m_members, name, found);
    return found;
}

std::vector<const ZS2Item*> ZS2ListItem::findAll(const char* name) const
{
    return secs_detail::constView(const_cast<ZS2ListItem*>(this)->findAll(name));
}

std::vector<ZS2ListItem*> ZS2ListItem::findRows(const char* name)
{
    Z_TRACE("ZS2ListItem::findRows");
    std::vector<ZS2ListItem*> rows;
    // This list item comes before the rows nested in it, so the result stays in document order.
    if (secs_detail::directNamed(m_members, name))
        rows.push_back(this);
    secs_detail::rowsHolding(m_members, name, rows);
    return rows;
}

std::vector<const ZS2ListItem*> ZS2ListItem::findRows(const char* name) const
{
    return secs_detail::constView(const_cast<ZS2ListItem*>(this)->findRows(name));
}

const ZS2Item* ZS2ListItem::memberToRead(const char* name) const
{
    Z_TRACE("ZS2ListItem::valueOf");
    if (const ZS2Item* member = secs_detail::directNamed(m_members, name))
        return member;
    _ft.error("no member named %s.\n", name ? name : "(null)");
    return nullptr;
}

void ZS2ListItem::print(ZS2InterpBase* out) const
{
    Z_TRACE("ZS2ListItem::print");
    // True means that the whole list item has been printed as SML, so neither of the forms below
    // may follow.
    if (secs_detail::printedAsSml(*this, out))
        return;
    bool xml = out->isXmlForm();
    if (m_members.empty()) {
        out->printf(xml ? " <List/> " : " { } ");
        return;
    }
    out->printf(xml ? " <List> " : " {");
    for (const ZS2Item* member : m_members)
        member->print(out);
    out->printf(xml ? " </List> " : "} ");
}

void ZS2ListItem::dump() const
{
    Z_TRACE("ZS2ListItem::dump");
    // Writes the same braces as the plain form of print(), but through z_printf() instead of a
    // sink.
    if (m_members.empty()) {
        z_printf(" { } ");
        return;
    }
    z_printf(" {");
    for (const ZS2Item* member : m_members)
        member->dump();
    z_printf("} ");
}
