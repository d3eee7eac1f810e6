/*
 * Instantiates the U8 atom's template members once, for the whole program.
 */
#include "ZS2UInt8.h"

#include "detail/ScalarAtomImpl.h"

template class secs_detail::ScalarAtom<ZS2UInt8, std::uint64_t>;
