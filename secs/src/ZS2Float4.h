// A SECS-II F4 item (format code 36, octal 44): one element, count 1,
// or count 0 when empty, held inline. Received data of more than one element
// becomes a ZS2Array<float>.
#ifndef ZS2FLOAT4_H
#define ZS2FLOAT4_H

#include "detail/ScalarAtom.h"

class ZS2Float4 : public secs_detail::ScalarAtom<ZS2Float4, float> {
public:
    using ScalarAtom::ScalarAtom;
    using ScalarAtom::operator=;
};

#endif
