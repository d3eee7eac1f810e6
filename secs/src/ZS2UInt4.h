// A SECS-II U4 item (format code 44, octal 54): one element, count 1,
// or count 0 when empty, held inline. Received data of more than one element
// becomes a ZS2Array<unsigned int>.
#ifndef ZS2UINT4_H
#define ZS2UINT4_H

#include "detail/ScalarAtom.h"

class ZS2UInt4 : public secs_detail::ScalarAtom<ZS2UInt4, unsigned int> {
public:
    using ScalarAtom::ScalarAtom;
    using ScalarAtom::operator=;
};

#endif
