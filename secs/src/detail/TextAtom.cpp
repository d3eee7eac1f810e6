#include "detail/TextAtom.h"

#include "detail/TextTraits.h"
#include "z_value.h"

class ZS2Ascii;
class ZS2Jis;
class ZS2Unicode;

namespace secs_detail {

// code, wire code, length-error text, tracer reports, trace names. A 2-byte
// character text goes out as an ASCII item.
#define TEXT_ROW(Class, code, wire, error, tracer)                                   \
    template <>                                                                      \
    const TextInfo& textInfo<Class>()                                                \
    {                                                                                \
        static const TextInfo info = {code, wire, error, tracer, SECS_ATOM_NAMES(Class)}; \
        return info;                                                                 \
    }

TEXT_ROW(ZS2Ascii,   Z_ASCII,   Z_ASCII, "ZS2Ascii::get()", true)
TEXT_ROW(ZS2Jis,     Z_JIS,     Z_JIS,   "ZS2Jis::get()",   false)
TEXT_ROW(ZS2Unicode, Z_UNICODE, Z_ASCII, "ZS2Ascii::get()", false)

#undef TEXT_ROW

}  // namespace secs_detail
