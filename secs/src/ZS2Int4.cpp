/*
 * Explicitly instantiates the scalar atom template for int in this translation unit.
 */
#include "ZS2Int4.h"

#include "detail/ScalarAtomImpl.h"

template class secs_detail::ScalarAtom<ZS2Int4, int>;
