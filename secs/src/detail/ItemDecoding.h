// One whole received item decoded as the body decoder decodes the items of a
// message (ZS2IStream::makeAtoms): a list with all its members, each atom of
// the class its format code names. Nothing is logged, so that a caller can
// try the bytes and leave the refusal, with its texts, to the decoder.
// Internal to the library.
#ifndef SECS_DETAIL_ITEMDECODING_H
#define SECS_DETAIL_ITEMDECODING_H

#include <cstddef>

class ZS2Atom;

namespace secs_detail {

// The item at `at`, new and the caller's, `at` moved past it; lists nest at
// most maxDepth deep (the item itself counting as the first). Null, `at`
// left as it was, where the decoder would refuse the item: a header or data
// running past `end`, a code without an item class, a numeric length that is
// no whole number of elements, or deeper nesting.
__attribute__((visibility("hidden"))) ZS2Atom* decodeItem(const unsigned char*& at, const unsigned char* end,
                                                         std::size_t maxDepth);

}  // namespace secs_detail

#endif
