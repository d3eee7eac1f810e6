// A SECS-II I8 item (format code 24, octal 30): one element, count 1,
// or count 0 when empty, held inline. Received data of more than one element
// becomes a ZS2Array<std::int64_t>.
#ifndef ZS2INT8_H
#define ZS2INT8_H

#include <cstdint>

#include "detail/ScalarAtom.h"

class ZS2Int8 : public secs_detail::ScalarAtom<ZS2Int8, std::int64_t> {
public:
    using ScalarAtom::ScalarAtom;
    using ScalarAtom::operator=;
};

#endif
