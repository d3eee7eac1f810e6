// Searches by name over a tree of message items, depth-first in document
// order: a list item is entered (its members come before the items after
// it) but never matched, as it carries the generic list definition and no
// name of its own; a plain item, also one holding a whole list, is matched
// by its definition's name, exactly (case matters). A null name matches
// nothing, and null members are passed over.
//
// The pointers found are borrowed from the tree: they stay its owner's and
// are valid while the tree lives. Nothing here keeps state. Internal to the
// library.
#ifndef SECS_DETAIL_ITEMSEARCH_H
#define SECS_DETAIL_ITEMSEARCH_H

#include <list>
#include <vector>

class ZS2Item;
class ZS2ListItem;

namespace secs_detail {

typedef std::list<ZS2Item*> Items;

// The first item named name; null when none is.
ZS2Item* firstNamed(const Items& items, const char* name);
// Appends every item named name to out.
void allNamed(const Items& items, const char* name, std::vector<ZS2Item*>& out);
// The first of items (not their members) named name; null when none is.
ZS2Item* directNamed(const Items& items, const char* name);
// Appends every list item among items and below them that directly holds an
// item named name: the rows of a repeated structure such as L[CPNAME CPACK].
void rowsHolding(const Items& items, const char* name, std::vector<ZS2ListItem*>& out);

// The same pointers for a caller that reads through a const object.
template <class T>
std::vector<const T*> constView(const std::vector<T*>& found)
{
    return std::vector<const T*>(found.begin(), found.end());
}

}  // namespace secs_detail

#endif
