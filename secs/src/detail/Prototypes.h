// The prototype table of the item decoder: one default-constructed atom per
// SECS-II format code that has an item class, indexed by the 6-bit code. Code
// 18 (2-byte characters) and the unnamed codes have none. The prototypes are
// built on first use (thread-safe) and live for the whole process; they are
// only read. Internal to the library.
#ifndef SECS_DETAIL_PROTOTYPES_H
#define SECS_DETAIL_PROTOTYPES_H

class ZS2Atom;

namespace secs_detail {

// The prototype of the code; null for codes without one and outside 0..63.
// Not exported, so that the decoder calls it directly.
__attribute__((visibility("hidden"))) const ZS2Atom* prototype(int code);

}  // namespace secs_detail

#endif
