// A SECS-II F8 item (format code 32, octal 40): one element, count 1,
// or count 0 when empty, held inline. Received data of more than one element
// becomes a ZS2Array<double>.
#ifndef ZS2FLOAT8_H
#define ZS2FLOAT8_H

#include "detail/ScalarAtom.h"

class ZS2Float8 : public secs_detail::ScalarAtom<ZS2Float8, double> {
public:
    using ScalarAtom::ScalarAtom;
    using ScalarAtom::operator=;
};

#endif
