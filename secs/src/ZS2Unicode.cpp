/*
 * Instantiates the shared text atom for ZS2Unicode, whose byte constructor forwards to it.
 */
#include "ZS2Unicode.h"

#include "detail/TextAtomImpl.h"

template class secs_detail::TextAtom<ZS2Unicode>;

ZS2Unicode::ZS2Unicode(unsigned char* data, unsigned int length) : TextAtom(data, length)
{
    Z_TRACE_CTOR("ZS2Unicode::ZS2Unicode");
}
