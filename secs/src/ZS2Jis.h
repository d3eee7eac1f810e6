// A SECS-II JIS-8 item (format code 17, octal 21). The text is kept as bytes
// in a text object the atom owns; text made from encoded bytes keeps all of
// them, zero bytes included.
#ifndef ZS2JIS_H
#define ZS2JIS_H

#include <string>

#include "detail/TextAtom.h"

class ZS2Jis : public secs_detail::TextAtom<ZS2Jis> {
public:
    using TextAtom::TextAtom;
    ZS2Jis() = default;
    ZS2Jis(const char* text);                           // up to its zero; null: the empty atom
    ZS2Jis(const std::string* text);                    // null gives the empty atom
    ZS2Jis(unsigned char* data, unsigned int length);   // exactly length bytes
};

#endif
