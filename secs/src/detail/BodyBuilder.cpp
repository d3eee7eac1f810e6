#include "detail/BodyBuilder.h"

#include <memory>

#include "ZS2Atom.h"
#include "ZS2Item.h"
#include "ZS2ItemType.h"
#include "ZS2ListItem.h"
#include "detail/BlockPool.h"
#include "detail/DecodeRules.h"
#include "detail/ItemDecoding.h"
#include "detail/ItemHeaderCodec.h"
#include "z_value.h"

namespace secs_detail {

namespace {

typedef std::list<ZS2Item*> Items;

// The bytes still to read and the items made of them. Each step follows the
// full decoder's rules for one element (ZS2Message::appendItem and
// listElements): the element's format tested against its definition, a list
// definition given a list made a list item whose members are matched against
// the list's layout (one member repeated, or exactly as many as it has), any
// other element made a plain item holding its value, a whole list included.
// The format tested is the code in the element's format byte, which is the
// format of the atom decoded from it.
class Builder {
public:
    Builder(const unsigned char* at, const unsigned char* end) : m_at(at), m_end(end) {}

    bool item(const ZS2ItemType* definition, Items& into, std::size_t depth);
    bool done() const { return m_at == m_end; }

private:
    bool listItem(const ZS2Itemtypes* layout, Items& into, std::size_t depth);
    // Appends the item, which `into` owns from then on.
    template <class Item>
    Item* append(Items& into, std::unique_ptr<Item> item)
    {
        m_nodes.append(into, item.get());
        return item.release();
    }

    const unsigned char* m_at;
    const unsigned char* m_end;
    MemberNodes m_nodes;
};

bool Builder::item(const ZS2ItemType* definition, Items& into, std::size_t depth)
{
    if (!definition || m_at == m_end)
        return false;
    const int code = m_at[0] >> 2;
    if (!allows(definition, code))
        return false;
    if (code == Z_LIST && definition->isList())
        return listItem(static_cast<const ZS2Itemtypes*>(definition), into, depth);
    std::unique_ptr<ZS2Atom> value(decodeItem(m_at, m_end, BUILT_DEPTH - depth));
    if (!value)
        return false;
    append(into, std::unique_ptr<ZS2Item>(new ZS2Item(definition, value.release())));
    return true;
}

bool Builder::listItem(const ZS2Itemtypes* layout, Items& into, std::size_t depth)
{
    HeaderFields header;
    if (depth >= BUILT_DEPTH || layout->isObject() || !readItemHeader(m_at, static_cast<int>(m_end - m_at), header))
        return false;
    const unsigned count = header.length;
    const unsigned size = layout->size();
    if (!layoutTakes(size, count))
        return false;
    m_at += header.size;
    ZS2ListItem* list = append(into, std::unique_ptr<ZS2ListItem>(new ZS2ListItem));
    for (unsigned e = 0, i = 0; e < count; ++e) {
        if (!item(layout->at(static_cast<int>(i)), list->items(), depth + 1))
            return false;
        if (++i == size)
            i = 0;
    }
    return true;
}

}  // namespace

bool buildBody(const ZS2Itemtypes& layout, const unsigned char* body, const unsigned char* end, Items& items)
{
    Builder builder(body, end);
    for (unsigned i = 0; !builder.done(); ++i)
        if (i == layout.size() || !builder.item(layout.at(static_cast<int>(i)), items, 0))
            return false;
    return true;
}

}  // namespace secs_detail
