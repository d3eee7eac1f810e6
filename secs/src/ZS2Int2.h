// A SECS-II I2 item (format code 26, octal 32): one element, count 1,
// or count 0 when empty, held inline. Received data of more than one element
// becomes a ZS2Array<short>.
#ifndef ZS2INT2_H
#define ZS2INT2_H

#include "detail/ScalarAtom.h"

class ZS2Int2 : public secs_detail::ScalarAtom<ZS2Int2, short> {
public:
    using ScalarAtom::ScalarAtom;
    using ScalarAtom::operator=;
};

#endif
