/*
 * Instantiates the U2 atom's template members once, for the whole program.
 */
#include "ZS2UInt2.h"

#include "detail/ScalarAtomImpl.h"

template class secs_detail::ScalarAtom<ZS2UInt2, unsigned short>;
