/*
 * Explicitly instantiates the scalar atom template for float in this translation unit.
 */
#include "ZS2Float4.h"

#include "detail/ScalarAtomImpl.h"

template class secs_detail::ScalarAtom<ZS2Float4, float>;
