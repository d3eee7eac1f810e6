/*
 * Explicitly instantiates the scalar atom template for double in this translation unit.
 */
#include "ZS2Float8.h"

#include "detail/ScalarAtomImpl.h"

template class secs_detail::ScalarAtom<ZS2Float8, double>;
