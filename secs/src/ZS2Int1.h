// A SECS-II I1 item (format code 25, octal 31): one element, count 1,
// or count 0 when empty, held inline. Received data of more than one element
// becomes a ZS2Array<char>.
#ifndef ZS2INT1_H
#define ZS2INT1_H

#include "detail/ScalarAtom.h"

class ZS2Int1 : public secs_detail::ScalarAtom<ZS2Int1, char> {
public:
    using ScalarAtom::ScalarAtom;
    using ScalarAtom::operator=;
};

#endif
