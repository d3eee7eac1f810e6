// The argument that a dump passes for an address printed with "%x". The ACE
// log reads "%x" as an unsigned int, so the address is handed over as one:
// its full value where pointers have 32 bits, its low 32 bits on a 64-bit
// build, which still tell the objects of one dump apart. Null prints as 0.
// Internal to the library.
#ifndef SECS_DETAIL_LOGADDRESS_H
#define SECS_DETAIL_LOGADDRESS_H

#include <cstdint>

namespace secs_detail {

inline unsigned int logAddress(const void* address)
{
    return static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(address));
}

}  // namespace secs_detail

#endif
