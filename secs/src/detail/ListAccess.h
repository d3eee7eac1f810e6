// What the body decoder does to the lists it builds, once per member and
// without entry traces: room for the announced members, and a member
// appended that the list owns (as ZS2List::adopt). Only for a list that holds
// its vector, as every list the decoder makes does; holdVector() makes sure
// of it for a list the caller gives. Internal to the library.
#ifndef SECS_DETAIL_LISTACCESS_H
#define SECS_DETAIL_LISTACCESS_H

#include "ZS2List.h"

namespace secs_detail {

struct ListAccess {
    static void holdVector(ZS2List& list) { list.vector(); }

    static void reserve(ZS2List& list, unsigned int members) { list.m_data.list->reserve(members); }

    static void adopt(ZS2List& list, ZS2Atom* member)
    {
        z_value::List& all = *list.m_data.list;
        all.push_back(member);
        list.m_count = static_cast<unsigned int>(all.size());
    }
};

}  // namespace secs_detail

#endif
