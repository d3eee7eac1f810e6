// A SECS-II binary item (format code 8, octal 10): a block of bytes sent as
// they are. The atom owns its block (new unsigned char[]).
#ifndef ZS2BINARY_H
#define ZS2BINARY_H

#include "ZS2Atom.h"

namespace secs_detail { class PrintTarget; }

class ZS2Binary : public ZS2Atom {
public:
    ZS2Binary();                                           // no bytes
    ZS2Binary(unsigned char byte);                         // one byte
    ZS2Binary(const unsigned char* data, unsigned int length);   // a copy; null gives no bytes
    ZS2Binary(const ZS2Binary& other);
    ~ZS2Binary() override;

    ZS2Binary& operator=(const ZS2Binary& other);

    // The byte block (count() bytes), null when empty; it stays the atom's.
    const unsigned char* value() const;
    // The readers every atom has, in the caller's types (ZS2Atom::value).
    using ZS2Atom::value;
    // Appends bytes; std::runtime_error "ZS2Binary::add(BYTE) - lack memory"
    // or "ZS2Binary::add(ZS2Binary *) - lack memory" when the block cannot
    // grow (the atom is then unchanged).
    void add(unsigned char byte);
    void add(const ZS2Binary* other);

    using ZS2Atom::get;
    using ZS2Atom::set;
    void dump() const override;
    void print(ZS2InterpBase* sink) const override;
    // More than 16,777,215 bytes: std::length_error "ZS2Binary::get()".
    int get(ZS2OStream& out) const override;
    int set(ZS2IStream& in) override;
    void getStreamData(unsigned char* out) const override;
    void setStreamData(unsigned char* in) override;
    ZS2Atom* factory(unsigned char* data, unsigned int length) const override;
    ZS2Atom* replicate() const override;

protected:
    // Adopts the block (from new unsigned char[]) of `length` bytes.
    void initv(unsigned char* data, unsigned int length);
    void initNull();

private:
    void append(const unsigned char* bytes, unsigned int n, const char* failure);
    void printTo(const secs_detail::PrintTarget& target) const;
};

#endif
