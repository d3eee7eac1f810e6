// A SECS-II U8 item (format code 40, octal 50): one element, count 1,
// or count 0 when empty, held inline. Received data of more than one element
// becomes a ZS2Array<std::uint64_t>.
#ifndef ZS2UINT8_H
#define ZS2UINT8_H

#include <cstdint>

#include "detail/ScalarAtom.h"

class ZS2UInt8 : public secs_detail::ScalarAtom<ZS2UInt8, std::uint64_t> {
public:
    using ScalarAtom::ScalarAtom;
    using ScalarAtom::operator=;
};

#endif
