// Conversion of numbers to and from their big-endian wire form (SEMI E5:
// every multi-byte integer and IEEE float is sent most significant byte
// first). Internal to the library.
#ifndef SECS_DETAIL_BIGENDIAN_H
#define SECS_DETAIL_BIGENDIAN_H

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace secs_detail {

// The unsigned integer with the size of T.
template <typename T>
using WireWord = std::conditional_t<sizeof(T) == 1, std::uint8_t,
                 std::conditional_t<sizeof(T) == 2, std::uint16_t,
                 std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;

// Writes sizeof(T) bytes of v at out, most significant first. T is an
// arithmetic type of 1, 2, 4 or 8 bytes (floats by their IEEE bit pattern).
template <typename T>
inline void putBigEndian(T v, unsigned char* out)
{
    static_assert(std::is_arithmetic<T>::value && !std::is_same<T, bool>::value && sizeof(T) <= 8,
                  "a number of up to 8 bytes; booleans are bytes of their own");
    WireWord<T> word;
    std::memcpy(&word, &v, sizeof(T));
    for (int i = int(sizeof(T)) - 1; i >= 0; --i) {
        out[i] = static_cast<unsigned char>(word & 0xFF);
        word = static_cast<WireWord<T>>(word >> 8);
    }
}

// Reads sizeof(T) bytes at in, most significant first.
template <typename T>
inline T getBigEndian(const unsigned char* in)
{
    static_assert(std::is_arithmetic<T>::value && !std::is_same<T, bool>::value && sizeof(T) <= 8,
                  "a number of up to 8 bytes; booleans are bytes of their own");
    std::uint64_t word = 0;
    for (unsigned i = 0; i < sizeof(T); ++i)
        word = (word << 8) | in[i];
    WireWord<T> narrow = static_cast<WireWord<T>>(word);
    T v;
    std::memcpy(&v, &narrow, sizeof(T));
    return v;
}

}  // namespace secs_detail

#endif
