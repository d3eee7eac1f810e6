/*
 * Supplies the default visitor, which accepts every item and only tracks depth, and three visitors
 * that pick items by name. The walk calls them back item by item; returning 0 lets it go on, and 1
 * from the single-value search stops it.
 */
#include "ZS2Traverser.h"

#include "ZS2Atom.h"
#include "ZS2Item.h"
#include "ZS2ListItem.h"
#include "zellib.h"

ZS2Traverser::ZS2Traverser() : m_nest(0), m_errcode(0)
{
    Z_TRACE_CTOR("ZS2Traverser::ZS2Traverser");
}

ZS2Traverser::ZS2Traverser(const ZS2Traverser& other) = default;

ZS2Traverser& ZS2Traverser::operator=(const ZS2Traverser& other) = default;

ZS2Traverser::~ZS2Traverser()
{
    Z_TRACE_CTOR("ZS2Traverser::~ZS2Traverser");
}

int ZS2Traverser::parseItem(ZS2Item*)
{
    Z_TRACE("ZS2Traverser::parseItem");
    return 0;
}

// A subclass that overrides a begin or end method must call the base one to keep nest() right. An
// end without a begin takes the depth from 0 to -1, and from then on none of the four methods
// changes it.
int ZS2Traverser::beginList(ZS2ListItem*)
{
    Z_TRACE("ZS2Traverser::beginList");
    if (m_nest >= 0)
        ++m_nest;
    return 0;
}

int ZS2Traverser::endList(ZS2ListItem*)
{
    Z_TRACE("ZS2Traverser::endList");
    if (m_nest >= 0)
        --m_nest;
    return 0;
}

int ZS2Traverser::beginValueList(ZS2Item*)
{
    Z_TRACE("ZS2Traverser::beginValueList");
    if (m_nest >= 0)
        ++m_nest;
    return 0;
}

int ZS2Traverser::endValueList(ZS2Item*)
{
    Z_TRACE("ZS2Traverser::endValueList");
    if (m_nest >= 0)
        --m_nest;
    return 0;
}

void ZS2Traverser::dump() const
{
    Z_TRACE("ZS2Traverser::dump");
    z_debug("%d %d\n", m_nest, m_errcode);
}

int Taverser_GetAtom::parseItem(ZS2Item* item)
{
    Z_TRACE("Taverser_GetAtom::parseItem");
    if (item->name() != m_name)
        return 0;
    // Borrowed from the message, so it must not be used after the message is gone. Without a match
    // result() stays null.
    m_result = item->atom();
    return 1;
}

int Taverser_GetValues::parseItem(ZS2Item* item)
{
    Z_TRACE("Taverser_GetValues::parseItem");
    if (item->name() != m_name)
        return 0;
    // The element is added first and filled in place, so out grows by one per match, in walk
    // order. Returning 0 keeps the walk going to find further items of the same name.
    m_out->emplace_back();
    ZS2Atom::get(item->atom(), m_out->back());
    return 0;
}

int Taverser_GetID::parseItem(ZS2Item* item)
{
    Z_TRACE("Taverser_GetID::parseItem");
    if (item->name() != m_name)
        return 0;
    m_out->emplace_back();
    ZS2Atom::get(item->atom(), m_out->back());
    return 0;
}
