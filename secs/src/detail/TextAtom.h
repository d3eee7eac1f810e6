// The shared body of the text item classes ZS2Ascii (code 16, octal 20),
// ZS2Jis (17, octal 21) and ZS2Unicode (18, octal 22): the text as a byte
// string in a heap text object (a std::string owned by the atom, made in an
// atom block by newText), count the text length in bytes; no text object
// when empty. Every byte is kept,
// zero bytes included: SEMI E5 counts a text item's data bytes and has no
// terminator, so the text of an item is all of its data. The public classes
// derive from TextAtom<itself> and add their own constructors; their codes,
// wire codes, length-error texts and trace names come from one table in
// TextAtom.cpp.
//
// Internal to the library; use the public classes.
#ifndef SECS_DETAIL_TEXTATOM_H
#define SECS_DETAIL_TEXTATOM_H

#include <cstddef>
#include <string>

#include "ZS2Atom.h"

namespace secs_detail {

class PrintTarget;

// The text object of a text atom, one that the calling thread keeps with
// its buffer (detail/BlockPool.h) or a new one from its atom blocks; throws
// std::bad_alloc. The text bytes themselves are std::string's own heap
// block.
__attribute__((visibility("hidden"))) std::string* newText(const char* bytes, std::size_t length);
// Gives a text object (null is ignored) to the calling thread to keep with
// its buffer, or destroys it and gives its block to the thread's atom
// blocks, whether it came from newText or from a plain new std::string.
__attribute__((visibility("hidden"))) void releaseText(std::string* text) noexcept;

template <class Atom>
class TextAtom : public ZS2Atom {
public:
    TextAtom();                                    // empty, no text object
    TextAtom(const std::string& text);
    TextAtom(const TextAtom& other);
    ~TextAtom() override;

    TextAtom& operator=(const TextAtom& other);

    // The text, every byte of it; empty without a text object. A text that
    // holds a zero byte keeps its length here; its c_str() ends at the first
    // zero byte, so take data() and size() for such texts.
    std::string value() const;
    // The readers every atom has, in the caller's types (ZS2Atom::value).
    using ZS2Atom::value;

    using ZS2Atom::get;
    using ZS2Atom::set;
    // Plain form " \"%s\"", XML form " %s ", the text escaped as
    // detail/PrintEscape.h says, so that every byte shows.
    void dump() const override;
    void print(ZS2InterpBase* sink) const override;
    // Header (1 to 3 length bytes) and the text bytes, no terminator. More
    // than 16,777,215 bytes: std::length_error with the class's text.
    int get(ZS2OStream& out) const override;
    // Reads the announced bytes and keeps all of them.
    int set(ZS2IStream& in) override;
    void getStreamData(unsigned char* out) const override;
    void setStreamData(unsigned char* in) override;
    // An atom of the same class holding all `length` bytes (the class's byte
    // constructor).
    ZS2Atom* factory(unsigned char* data, unsigned int length) const override;
    ZS2Atom* replicate() const override;

protected:
    // All `length` received bytes, zero bytes included, copied once into
    // the text object; a null pointer or a zero length gives the empty atom.
    TextAtom(const unsigned char* data, unsigned int length);

    void initv(const std::string& text);
    // `length` bytes of text, zero bytes included; 0 means up to the
    // terminating zero. A null pointer gives the empty atom.
    void initv(const char* text, unsigned int length = 0);
    void initNull();

private:
    void printTo(const PrintTarget& target) const;
};

}  // namespace secs_detail

#endif
