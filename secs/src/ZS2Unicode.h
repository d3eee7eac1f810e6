// A 2-byte character item (format code 18, octal 22), its text kept as a byte
// string the atom owns. No such item is decoded from received data, and the
// atom is written as an ASCII item (code 16).
#ifndef ZS2UNICODE_H
#define ZS2UNICODE_H

#include "detail/TextAtom.h"

class ZS2Unicode : public secs_detail::TextAtom<ZS2Unicode> {
public:
    using TextAtom::TextAtom;
    ZS2Unicode() = default;
    ZS2Unicode(unsigned char* data, unsigned int length);   // exactly length bytes
};

#endif
