// The item classes of the SECS-II format codes, in one table keyed on the
// 6-bit code (SEMI E5): for each code that has an item class, its prototype
// (one default-constructed atom) and the direct construction of its atom from
// received data bytes, so that the decoder needs neither the prototype lookup
// nor the prototype's virtual factory per item. Code 18 (2-byte characters)
// and the unnamed codes have neither. The prototypes are built on first use
// (thread-safe) and live for the whole process; they are only read. Internal
// to the library.
#ifndef SECS_DETAIL_PROTOTYPES_H
#define SECS_DETAIL_PROTOTYPES_H

class ZS2Atom;

namespace secs_detail {

// Not exported, so that the decoder calls them directly. Any thread may call
// them.

// The prototype of the code; null for codes without one and outside 0..63.
__attribute__((visibility("hidden"))) const ZS2Atom* prototype(int code);

// Whether the code has an item class (a prototype, and decodeAtom makes its
// atoms).
__attribute__((visibility("hidden"))) bool hasItemClass(int code);

// A new atom, owned by the caller, made from the `length` data bytes that
// follow a header of the code in the caller's buffer: what the prototype's
// factory makes of them. Null for a code without an item class and for a
// numeric item whose length is not a whole number of its elements.
__attribute__((visibility("hidden"))) ZS2Atom* decodeAtom(int code, const unsigned char* data,
                                                         unsigned int length);

}  // namespace secs_detail

#endif
