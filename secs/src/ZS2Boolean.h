// A SECS-II BOOLEAN item (format code 9, octal 11): one flag, count 1, or
// count 0 when empty, held inline. On the wire one byte, 0xFF for true and
// 0x00 for false; any non-zero byte reads as true. Received data of more than
// one byte becomes a ZS2Array<bool> keeping the bytes as they are.
#ifndef ZS2BOOLEAN_H
#define ZS2BOOLEAN_H

#include "detail/ScalarAtom.h"

class ZS2Boolean : public secs_detail::ScalarAtom<ZS2Boolean, bool> {
public:
    using ScalarAtom::ScalarAtom;
    using ScalarAtom::operator=;
};

#endif
