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

// The word in wire order from host order and back (the same operation): the
// bytes reversed on a little-endian host, unchanged on a big-endian one.
template <typename W>
inline W wireOrder(W word)
{
    if constexpr (sizeof(W) == 1 || __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__)
        return word;
    else if constexpr (sizeof(W) == 2)
        return __builtin_bswap16(word);
    else if constexpr (sizeof(W) == 4)
        return __builtin_bswap32(word);
    else
        return __builtin_bswap64(word);
}

// Writes sizeof(T) bytes of v at out, most significant first. T is an
// arithmetic type of 1, 2, 4 or 8 bytes (floats by their IEEE bit pattern).
template <typename T>
inline void putBigEndian(T v, unsigned char* out)
{
    static_assert(std::is_arithmetic<T>::value && !std::is_same<T, bool>::value && sizeof(T) <= 8,
                  "a number of up to 8 bytes; booleans are bytes of their own");
    WireWord<T> word;
    std::memcpy(&word, &v, sizeof(T));
    word = wireOrder(word);
    std::memcpy(out, &word, sizeof(T));
}

// Reads sizeof(T) bytes at in, most significant first.
template <typename T>
inline T getBigEndian(const unsigned char* in)
{
    static_assert(std::is_arithmetic<T>::value && !std::is_same<T, bool>::value && sizeof(T) <= 8,
                  "a number of up to 8 bytes; booleans are bytes of their own");
    WireWord<T> word;
    std::memcpy(&word, in, sizeof(T));
    word = wireOrder(word);
    T v;
    std::memcpy(&v, &word, sizeof(T));
    return v;
}

}  // namespace secs_detail

#endif
