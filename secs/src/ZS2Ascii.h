// A SECS-II ASCII item (format code 16, octal 20). The text is kept as bytes
// in a text object the atom owns; text read from encoded bytes ends at the
// first zero byte.
#ifndef ZS2ASCII_H
#define ZS2ASCII_H

#include <string>

#include "detail/TextAtom.h"

class ZS2Ascii : public secs_detail::TextAtom<ZS2Ascii> {
public:
    using TextAtom::TextAtom;
    ZS2Ascii() = default;
    ZS2Ascii(const char* text);                                   // null gives the empty atom
    ZS2Ascii(const unsigned char* data, unsigned int length);     // up to the first zero byte

    using TextAtom::operator=;
    ZS2Ascii& operator=(const std::string& text);
};

#endif
