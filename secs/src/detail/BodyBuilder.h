// The items of a received message body made straight from its bytes in one
// pass. The full decoder builds the values first (ZS2IStream::makeAtoms) and
// then matches them against the definition, turning them into items
// (ZS2Message::factory_base), in that order for the sake of its log texts;
// for a body it takes as it stands, this makes the same items at a fraction
// of the cost. It gives up, logging nothing, at the first thing the full
// decoder would refuse or log and at what it does not treat itself (lists of
// object definitions, nesting deeper than BUILT_DEPTH), so that the caller
// then leaves the message to the full decoder. Internal to the library.
#ifndef SECS_DETAIL_BODYBUILDER_H
#define SECS_DETAIL_BODYBUILDER_H

#include <cstddef>
#include <list>

class ZS2Item;
class ZS2Itemtypes;

namespace secs_detail {

// How deep lists may nest in a body built here; deeper ones are left to the
// full decoder.
enum { BUILT_DEPTH = 64 };

// Appends the items of the body bytes [body, end) made against the layout to
// `items`, which own them: true when the whole body is taken. On false the
// items made so far stay in `items`, for the caller to destroy.
bool buildBody(const ZS2Itemtypes& layout, const unsigned char* body, const unsigned char* end,
               std::list<ZS2Item*>& items);

}  // namespace secs_detail

#endif
