/*
 * Builds a JIS-8 atom from text, a string object or encoded bytes, and instantiates the shared
 * text atom for it.
 */
#include "ZS2Jis.h"

#include "detail/TextAtomImpl.h"

template class secs_detail::TextAtom<ZS2Jis>;

ZS2Jis::ZS2Jis(const char* text)
{
    Z_TRACE_CTOR("ZS2Jis::ZS2Jis");
    initv(text);
}

ZS2Jis::ZS2Jis(const std::string* text)
{
    Z_TRACE_CTOR("ZS2Jis::ZS2Jis");
    if (text)
        initv(*text);
}

ZS2Jis::ZS2Jis(unsigned char* data, unsigned int length) : TextAtom(data, length)
{
    Z_TRACE_CTOR("ZS2Jis::ZS2Jis");
}
