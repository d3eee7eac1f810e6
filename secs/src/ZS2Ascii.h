// A SECS-II ASCII item (format code 16, octal 20). The text is kept as bytes
// in a text object the atom owns; text made from encoded bytes keeps all of
// them, zero bytes included.
#ifndef ZS2ASCII_H
#define ZS2ASCII_H

#include <string>

#include "detail/TextAtom.h"

class ZS2Ascii : public secs_detail::TextAtom<ZS2Ascii> {
public:
    using TextAtom::TextAtom;
    ZS2Ascii() = default;
    ZS2Ascii(const char* text);                                   // up to its zero; null: the empty atom
    ZS2Ascii(const unsigned char* data, unsigned int length);     // exactly length bytes

    using TextAtom::operator=;
    ZS2Ascii& operator=(const std::string& text);
};

#endif
