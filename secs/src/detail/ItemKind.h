// Whether a message item is a list item, told by a flag its constructors set
// rather than by a dynamic_cast, which costs more than the rest of encoding
// or searching the item: the paths that visit every item of a message use
// this. Internal to the library.
#ifndef SECS_DETAIL_ITEMKIND_H
#define SECS_DETAIL_ITEMKIND_H

#include "ZS2Item.h"
#include "ZS2ListItem.h"

namespace secs_detail {

struct ItemKind {
    // The item as a list item (what dynamic_cast<ZS2ListItem*> gives), or null.
    static ZS2ListItem* listItem(ZS2ItemBase* item)
    {
        return item && item->m_listItem ? static_cast<ZS2ListItem*>(item) : nullptr;
    }
    static const ZS2ListItem* listItem(const ZS2ItemBase* item)
    {
        return item && item->m_listItem ? static_cast<const ZS2ListItem*>(item) : nullptr;
    }
};

}  // namespace secs_detail

#endif
