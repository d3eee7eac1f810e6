/*
 * Explicitly instantiates the scalar atom template for 64-bit integers in this translation unit.
 */
#include "ZS2Int8.h"

#include "detail/ScalarAtomImpl.h"

template class secs_detail::ScalarAtom<ZS2Int8, std::int64_t>;
