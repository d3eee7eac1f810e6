/*
 * Makes ASCII items from C strings, counted bytes or std::string, leaving the storing to the
 * TextAtom base.
 */
#include "ZS2Ascii.h"

#include "detail/TextAtomImpl.h"

// Instantiates the base's members here, so their definitions must be included above this line.
template class secs_detail::TextAtom<ZS2Ascii>;

ZS2Ascii::ZS2Ascii(const char* text)
{
    Z_TRACE_CTOR("ZS2Ascii::ZS2Ascii");
    initv(text);
}

ZS2Ascii::ZS2Ascii(const unsigned char* data, unsigned int length) : TextAtom(data, length)
{
    Z_TRACE_CTOR("ZS2Ascii::ZS2Ascii");
}

ZS2Ascii& ZS2Ascii::operator=(const std::string& text)
{
    Z_TRACE_CTOR("ZS2Ascii::operator=");
    initv(text);
    return *this;
}
