/*
 * Instantiates the U1 atom's template members once, for the whole program.
 */
#include "ZS2UInt1.h"

#include "detail/ScalarAtomImpl.h"

template class secs_detail::ScalarAtom<ZS2UInt1, unsigned char>;
