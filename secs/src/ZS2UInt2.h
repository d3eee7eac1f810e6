// A SECS-II U2 item (format code 42, octal 52): one element, count 1,
// or count 0 when empty, held inline. Received data of more than one element
// becomes a ZS2Array<unsigned short>.
#ifndef ZS2UINT2_H
#define ZS2UINT2_H

#include "detail/ScalarAtom.h"

class ZS2UInt2 : public secs_detail::ScalarAtom<ZS2UInt2, unsigned short> {
public:
    using ScalarAtom::ScalarAtom;
    using ScalarAtom::operator=;
};

#endif
