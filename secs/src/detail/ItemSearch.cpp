/*
 * Searches a tree of items by name through one recursive walk, with a visitor that decides for
 * each item whether to go on. directNamed looks at a single level only, and rowsHolding applies it
 * to every list item the walk meets. The entry points test for a null name before any comparison.
 */
#include "detail/ItemSearch.h"

#include "ZS2Item.h"
#include "ZS2ListItem.h"
#include "detail/ItemKind.h"

namespace secs_detail {

namespace {

bool named(const ZS2Item* item, const char* name)
{
    return !secs_detail::ItemKind::listItem(item) && item->name() == name;
}

// Calls visit for every item in document order until it returns true; the
// result is whether one did.
template <class Visit>
bool walk(const Items& items, Visit& visit)
{
    for (ZS2Item* item : items) {
        if (!item)
            continue;
        // The list itself is visited before its members, so an outer row comes before the rows
        // nested in it.
        if (visit(item))
            return true;
        if (ZS2ListItem* list = secs_detail::ItemKind::listItem(item))
            if (walk(list->items(), visit))
                return true;
    }
    return false;
}

}  // namespace

ZS2Item* firstNamed(const Items& items, const char* name)
{
    ZS2Item* found = nullptr;
    auto visit = [&](ZS2Item* item) {
        if (named(item, name))
            found = item;
        // True ends the walk at every level of the recursion, so a later match can't replace the
        // first.
        return found != nullptr;
    };
    if (name)
        walk(items, visit);
    return found;
}

void allNamed(const Items& items, const char* name, std::vector<ZS2Item*>& out)
{
    auto visit = [&](ZS2Item* item) {
        if (named(item, name))
            out.push_back(item);
        return false;
    };
    if (name)
        walk(items, visit);
}

ZS2Item* directNamed(const Items& items, const char* name)
{
    for (ZS2Item* item : items)
        if (item && name && named(item, name))
            return item;
    return nullptr;
}

void rowsHolding(const Items& items, const char* name, std::vector<ZS2ListItem*>& out)
{
    auto visit = [&](ZS2Item* item) {
        ZS2ListItem* list = secs_detail::ItemKind::listItem(item);
        // Looks at direct members only: in L[A L[B]], a search for B appends the inner list, not
        // the outer one.
        if (list && directNamed(list->items(), name))
            out.push_back(list);
        return false;
    };
    if (name)
        walk(items, visit);
}

}  // namespace secs_detail
