/*
 * Instantiates the U4 atom's template members once, for the whole program.
 */
#include "ZS2UInt4.h"

#include "detail/ScalarAtomImpl.h"

template class secs_detail::ScalarAtom<ZS2UInt4, unsigned int>;
