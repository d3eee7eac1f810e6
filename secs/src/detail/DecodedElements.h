// The elements of a decoded list value while the message decoder turns them
// into the members of a list item, read in place in the value's own vector.
//
// Ownership: the holder owns the list value and destroys it with itself,
// together with every element the value owns that no item took. take() hands
// an element over: one the value owns leaves the vector (its slot is
// emptied, as ZS2List empties the slots of members that are not its own
// before it releases the rest); one that is someone else's (a member added by
// pointer to a list given to ZS2Message::atomToItem) is replicated, so that
// the caller's atom stays the caller's. Used by one thread at a time, inside
// one decoding. Internal to the library.
#ifndef SECS_DETAIL_DECODEDELEMENTS_H
#define SECS_DETAIL_DECODEDELEMENTS_H

#include <cstddef>
#include <memory>

#include "ZS2List.h"

namespace secs_detail {

class DecodedElements {
public:
    DecodedElements() = default;
    // Takes listValue, which must be a list atom.
    explicit DecodedElements(ZS2List* listValue)
        : m_list(listValue), m_all(listValue->list()), m_owned(listValue->ownsMembers())
    {
    }

    std::size_t size() const { return m_all ? m_all->size() : 0; }
    bool empty() const { return size() == 0; }
    // Element i, borrowed, for i below size() and not taken yet.
    ZS2Atom* at(std::size_t i) const { return static_cast<ZS2Atom*>((*m_all)[i]); }
    // Element i for an item to own; i below size(), each i taken once.
    ZS2Atom* take(std::size_t i)
    {
        ZS2Atom* element = at(i);
        if (!m_owned && !m_list->ownsMember(static_cast<unsigned int>(i)))
            return element->replicate();
        (*m_all)[i] = nullptr;
        return element;
    }

private:
    std::unique_ptr<ZS2List> m_list;
    z_value::List* m_all = nullptr;
    bool m_owned = true;
};

}  // namespace secs_detail

#endif
