// Per text item class: the stored format code, the code written on the wire,
// the length-error text of the encoder, how a failed allocation is reported,
// and the trace names. The table itself is in TextAtom.cpp. Internal.
#ifndef SECS_DETAIL_TEXTTRAITS_H
#define SECS_DETAIL_TEXTTRAITS_H

#include "detail/AtomNames.h"

namespace secs_detail {

struct TextInfo {
    int code;                       // stored format code
    int wireCode;                   // code of the item written
    const char* lengthError;        // std::length_error text of get()
    bool tracerReports;             // a failed allocation is logged through the tracer
    const char* names[OP_COUNT];    // "Class::operation", by AtomOperation
};

template <class Atom>
const TextInfo& textInfo();

}  // namespace secs_detail

#endif
