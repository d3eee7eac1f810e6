#include "detail/TextAtom.h"

#include <new>

#include "detail/BlockPool.h"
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

// A text object is a heap block of exactly one atom block's size, so that
// either end of its life may be the pool's or the heap's: the value layer
// deletes one that it releases itself, and the pool takes back one that a
// copy of the value layer made.
static_assert(sizeof(std::string) % 16 == 0 && sizeof(std::string) <= 64,
              "a text object fills an atom block of its size exactly");

std::string* newText(const char* bytes, std::size_t length)
{
    if (std::string* kept = takeText()) {
        try {
            kept->assign(bytes, length);
        } catch (...) {
            keepText(kept);
            throw;
        }
        return kept;
    }
    void* block = poolAllocate(ATOM_BLOCKS, sizeof(std::string));
    try {
        return new (block) std::string(bytes, length);
    } catch (...) {
        poolRelease(ATOM_BLOCKS, block, sizeof(std::string));
        throw;
    }
}

void releaseText(std::string* text) noexcept
{
    keepText(text);
}

}  // namespace secs_detail
