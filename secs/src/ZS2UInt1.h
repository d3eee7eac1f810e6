// A SECS-II U1 item (format code 41, octal 51): one element, count 1,
// or count 0 when empty, held inline. Received data of more than one element
// becomes a ZS2Array<unsigned char>.
#ifndef ZS2UINT1_H
#define ZS2UINT1_H

#include "detail/ScalarAtom.h"

class ZS2UInt1 : public secs_detail::ScalarAtom<ZS2UInt1, unsigned char> {
public:
    using ScalarAtom::ScalarAtom;
    using ScalarAtom::operator=;
};

#endif
