// The shared body of the single-element item classes (ZS2Boolean, ZS2Int1 to
// ZS2Int8, ZS2UInt1 to ZS2UInt8, ZS2Float4, ZS2Float8): one inline element of
// type V under the class's format code, count 1, or count 0 when empty. Each
// public class derives from ScalarAtom<itself, V> and adds nothing; its
// format code, print forms and trace names come from one table in
// ScalarTraits.h. A scalar atom holds nothing on the heap.
//
// Internal to the library; use the public classes.
#ifndef SECS_DETAIL_SCALARATOM_H
#define SECS_DETAIL_SCALARATOM_H

#include "ZS2Atom.h"

namespace secs_detail {

class PrintTarget;

template <class Atom, typename V>
class ScalarAtom : public ZS2Atom {
public:
    typedef V value_type;

    ScalarAtom();                      // empty: count 0, value 0
    ScalarAtom(V v);                   // count 1
    ScalarAtom(const ScalarAtom& other);
    // From encoded data bytes: empty when fewer than one element's bytes (a
    // boolean: no byte), otherwise the first element (a boolean: true when
    // any byte is non-zero). A null pointer gives the empty atom.
    ScalarAtom(unsigned char* data, unsigned int length);
    ~ScalarAtom() override;

    // A count-1 scalar of v.
    Atom& operator=(V v);
    ScalarAtom& operator=(const ScalarAtom& other);

    // The inline value (0 when empty).
    V value() const;
    // The readers every atom has, in the caller's types (ZS2Atom::value).
    using ZS2Atom::value;

    using ZS2Atom::get;
    using ZS2Atom::set;
    void dump() const override;
    void print(ZS2InterpBase* sink) const override;
    int get(ZS2OStream& out) const override;
    int set(ZS2IStream& in) override;
    void getStreamData(unsigned char* out) const override;
    void setStreamData(unsigned char* in) override;
    // No bytes or one element's: a scalar; more: a ZS2Array<V> of
    // length / sizeof(V) elements. Null when the length is not a whole
    // number of elements (illegal data).
    ZS2Atom* factory(unsigned char* data, unsigned int length) const override;
    ZS2Atom* replicate() const override;

protected:
    void initv(V v);
    void initNull();

private:
    void start(unsigned int count, V v);
    void store(V v);
    // The inline value, untraced.
    V stored() const;
    void printTo(const PrintTarget& target) const;
};

// The atom received data of V's format makes (the factory of the scalar
// classes and the decoder's table share it); defined in ScalarAtomImpl.h.
template <class Atom, typename V>
ZS2Atom* scalarFromData(const unsigned char* data, unsigned int length);

}  // namespace secs_detail

#endif
