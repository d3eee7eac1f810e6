/*
 * Explicitly instantiates the shared scalar template for the boolean item here.
 */
#include "ZS2Boolean.h"

#include "detail/ScalarAtomImpl.h"

template class secs_detail::ScalarAtom<ZS2Boolean, bool>;
