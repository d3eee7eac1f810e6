// A numeric or boolean SECS-II item of several elements: count elements of T
// in one element block (host order in memory, big-endian on the wire). The
// stored format code is the plain element code (bool 9, char 25, unsigned
// char 41, short 26, unsigned short 42, int 28, unsigned int 44, int64 24,
// uint64 40, float 36, double 32); format() adds the array flag 0x40 when
// there is more than one element.
//
// Ownership: the array owns its block (new unsigned char[]); every copy
// (copy constructor, assignment, replicate, a z_value copy) copies the block.
// Boolean elements are kept as the bytes received, so a received 0x02 stays
// 0x02; at() reads any non-zero byte as true.
//
// Instantiated for bool, char, unsigned char, short, unsigned short, int,
// unsigned int, std::int64_t, std::uint64_t, float and double.
#ifndef ZS2ARRAY_H
#define ZS2ARRAY_H

#include "ZS2Atom.h"

namespace secs_detail { class PrintTarget; }

template <typename T>
class ZS2Array : public ZS2Atom {
public:
    ZS2Array();                                     // empty: count 0, no block
    // From encoded data: length / sizeof(T) big-endian elements.
    ZS2Array(const T* data, unsigned int length);
    ZS2Array(const ZS2Array& other);                // copies the block
    ~ZS2Array() override;

    ZS2Array& operator=(const ZS2Array& other);     // copies the block

    // Appends elements (host order) after the existing ones.
    void add(T value);
    void add(const T* values, unsigned int n);
    // Element i; 0 (false) when i is not below count().
    T at(unsigned int i) const;

    using ZS2Atom::get;
    using ZS2Atom::set;
    // Every element in the scalar class's form: one element as that scalar
    // prints, none as the empty scalar (" {}" plain, " " XML); more in braces
    // in the plain form (" { 10 20 30 }") and one after another in the XML
    // form (" 10 20 30 "). dump() writes the plain form to standard output.
    void dump() const override;
    void print(ZS2InterpBase* sink) const override;
    // Element code, length count * sizeof(T) (1 to 3 length bytes), then the
    // elements. More than 16,777,215 bytes: std::length_error "ZS2Array::get()".
    int get(ZS2OStream& out) const override;
    // Reads length / sizeof(T) elements; -1, empty and the data unread, when
    // the length is not a whole number of elements.
    int set(ZS2IStream& in) override;
    void getStreamData(unsigned char* out) const override;
    void setStreamData(unsigned char* in) override;
    // A new array of length / sizeof(T) elements; null when the length is
    // not a whole number of elements.
    ZS2Atom* factory(unsigned char* data, unsigned int length) const override;
    ZS2Atom* replicate() const override;

private:
    void printTo(const secs_detail::PrintTarget& target) const;
    void become(unsigned int count);
    unsigned char* elements() const;
    void append(const T* values, unsigned int n);
};

#endif
