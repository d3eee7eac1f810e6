// The writes of the atoms' encoders into an output stream, once per item and
// without entry traces: header and data go to the stream's buffer as
// ZS2OStream's own typed writes put them there (a bad stream takes nothing;
// a write that cannot be completed is taken back whole and sets badbit).
// Internal to the library.
#ifndef SECS_DETAIL_STREAMACCESS_H
#define SECS_DETAIL_STREAMACCESS_H

#include "ZS2Stream.h"

namespace secs_detail {

struct StreamAccess {
    static void put(ZS2OStream& out, const void* bytes, unsigned int n)
    {
        if (n != 0)
            out.putBytes(static_cast<const unsigned char*>(bytes), static_cast<int>(n));
    }

    // Room for n bytes (n > 0), written in place and then committed: an
    // encoder that converts its data writes it straight into the buffer.
    // Null when the stream is not good or cannot grow (badbit set).
    static unsigned char* room(ZS2OStream& out, unsigned int n) { return out.room(static_cast<int>(n)); }
    static void commit(ZS2OStream& out, unsigned int n) { out.commit(static_cast<int>(n)); }
};

}  // namespace secs_detail

#endif
