/*
 * Explicitly instantiates the scalar atom template for char in this translation unit.
 */
#include "ZS2Int1.h"

#include "detail/ScalarAtomImpl.h"

template class secs_detail::ScalarAtom<ZS2Int1, char>;
