// A SECS-II I4 item (format code 28, octal 34): one element, count 1,
// or count 0 when empty, held inline. Received data of more than one element
// becomes a ZS2Array<int>.
#ifndef ZS2INT4_H
#define ZS2INT4_H

#include "detail/ScalarAtom.h"

class ZS2Int4 : public secs_detail::ScalarAtom<ZS2Int4, int> {
public:
    using ScalarAtom::ScalarAtom;
    using ScalarAtom::operator=;
};

#endif
