/*
 * Explicitly instantiates the scalar atom template for short in this translation unit.
 */
#include "ZS2Int2.h"

#include "detail/ScalarAtomImpl.h"

template class secs_detail::ScalarAtom<ZS2Int2, short>;
