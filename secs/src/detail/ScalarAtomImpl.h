// The member definitions of ScalarAtom<Atom, V>, included only by the source
// file of each scalar class, which instantiates its own ScalarAtom. Internal.
#ifndef SECS_DETAIL_SCALARATOMIMPL_H
#define SECS_DETAIL_SCALARATOMIMPL_H

#include <cstring>
#include <type_traits>

#include "ZS2Array.h"
#include "ZS2InterpBase.h"
#include "ZS2Stream.h"
#include "detail/ItemHeaderCodec.h"
#include "detail/PrintTarget.h"
#include "detail/ScalarAtom.h"
#include "detail/ScalarTraits.h"
#include "detail/SmlPrint.h"
#include "detail/StreamAccess.h"
#include "zellib.h"

namespace secs_detail {

#define SCALAR_TRACE(op) Z_TRACE(scalarInfo<V>().names[op])
#define SCALAR_TRACE_CTOR(op) Z_TRACE_CTOR(scalarInfo<V>().names[op])

template <class Atom, typename V>
ScalarAtom<Atom, V>::ScalarAtom()
{
    SCALAR_TRACE_CTOR(OP_CONSTRUCT);
    start(0, V());
}

template <class Atom, typename V>
ScalarAtom<Atom, V>::ScalarAtom(V v)
{
    SCALAR_TRACE_CTOR(OP_CONSTRUCT);
    start(1, v);
}

template <class Atom, typename V>
ScalarAtom<Atom, V>::ScalarAtom(const ScalarAtom& other) : ZS2Atom(other)
{
    SCALAR_TRACE_CTOR(OP_CONSTRUCT);
}

template <class Atom, typename V>
ScalarAtom<Atom, V>::ScalarAtom(unsigned char* data, unsigned int length)
{
    SCALAR_TRACE_CTOR(OP_CONSTRUCT);
    if (!data) {
        start(0, V());
    } else if constexpr (std::is_same<V, bool>::value) {
        // Any non-zero byte makes the flag true.
        bool any = false;
        for (unsigned int i = 0; i < length && !any; ++i)
            any = data[i] != 0;
        start(length > 0 ? 1 : 0, any);
    } else if (length >= sizeof(V)) {
        start(1, fromWire<V>(data));
    } else {
        start(0, V());
    }
}

template <class Atom, typename V>
ScalarAtom<Atom, V>::~ScalarAtom()
{
    SCALAR_TRACE_CTOR(OP_DESTRUCT);
}

template <class Atom, typename V>
Atom& ScalarAtom<Atom, V>::operator=(V v)
{
    SCALAR_TRACE_CTOR(OP_ASSIGN);
    initv(v);
    return static_cast<Atom&>(*this);
}

template <class Atom, typename V>
ScalarAtom<Atom, V>& ScalarAtom<Atom, V>::operator=(const ScalarAtom& other)
{
    SCALAR_TRACE_CTOR(OP_ASSIGN);
    copy(other);
    return *this;
}

template <class Atom, typename V>
V ScalarAtom<Atom, V>::value() const
{
    SCALAR_TRACE(OP_VALUE);
    return stored();
}

template <class Atom, typename V>
V ScalarAtom<Atom, V>::stored() const
{
    if constexpr (std::is_same<V, bool>::value) {
        return m_data.uc != 0;
    } else {
        V v;
        std::memcpy(&v, &m_data, sizeof v);
        return v;
    }
}

template <class Atom, typename V>
void ScalarAtom<Atom, V>::initv(V v)
{
    SCALAR_TRACE(OP_INITV);
    clean();
    init(scalarInfo<V>().code, 1, sizeof(V));
    store(v);
}

template <class Atom, typename V>
void ScalarAtom<Atom, V>::initNull()
{
    SCALAR_TRACE(OP_INITNULL);
    clean();
    init(scalarInfo<V>().code, 0, sizeof(V));
    m_data.ull = 0;
}

// The base value of a new atom holds nothing, so there is nothing to release
// first: the fields are set as initNull() (count 0, value 0) or initv(v)
// (count 1) set them, without init()'s entry trace (every decoded scalar
// comes this way).
template <class Atom, typename V>
void ScalarAtom<Atom, V>::start(unsigned int count, V v)
{
    m_format = static_cast<short>(scalarInfo<V>().code);
    m_count = count;
    m_elemSize = sizeof(V);
    store(v);
}

template <class Atom, typename V>
void ScalarAtom<Atom, V>::store(V v)
{
    m_data.ull = 0;
    std::memcpy(&m_data, &v, sizeof v);
}

template <class Atom, typename V>
void ScalarAtom<Atom, V>::printTo(const PrintTarget& target) const
{
    const ScalarInfo& info = scalarInfo<V>();
    if (m_count == 0)
        target(target.xml() ? " " : " {}");
    else
        target(target.xml() ? info.xml : info.plain, printArg(stored()));
}

template <class Atom, typename V>
void ScalarAtom<Atom, V>::dump() const
{
    SCALAR_TRACE(OP_DUMP);
    printTo(PrintTarget());
}

template <class Atom, typename V>
void ScalarAtom<Atom, V>::print(ZS2InterpBase* sink) const
{
    SCALAR_TRACE(OP_PRINT);
    if (printedAsSml(*this, sink))
        return;
    printTo(PrintTarget(sink));
}

// One length byte: the element's size, or 0 for an empty atom. Header and
// element are written in place in the stream's buffer.
template <class Atom, typename V>
int ScalarAtom<Atom, V>::get(ZS2OStream& out) const
{
    SCALAR_TRACE(OP_GET);
    const unsigned int length = m_count ? sizeof(V) : 0;
    if (unsigned char* at = StreamAccess::room(out, 2 + length)) {
        writeItemHeader(at, scalarInfo<V>().code, 1, length);
        if (length)
            toWire(stored(), at + 2);
        StreamAccess::commit(out, 2 + length);
    }
    return out ? 0 : -1;
}

// An item of another length leaves the atom empty and its data unread
// (F4 and BOOLEAN also read the first element of a longer item); so does
// one whose length is not a whole number of elements, with -1.
template <class Atom, typename V>
int ScalarAtom<Atom, V>::set(ZS2IStream& in)
{
    SCALAR_TRACE(OP_SET);
    ZS2ItemHeader header;
    initv(V());
    if (in.sgetItemHeader(header) < 0) {
        initNull();
        return -1;
    }
    in >> header;
    unsigned int length = header.dataLength();
    if (!wholeElements<V>(length)) {
        initNull();
        return -1;
    }
    bool readable = length == sizeof(V) || (scalarInfo<V>().readsLonger && length > sizeof(V));
    if (!readable) {
        initNull();
        return 0;
    }
    unsigned char bytes[sizeof(V)];
    if (in.read(reinterpret_cast<char*>(bytes), sizeof bytes) != static_cast<int>(sizeof bytes)) {
        initNull();
        return -1;
    }
    initv(fromWire<V>(bytes));
    return 0;
}

template <class Atom, typename V>
void ScalarAtom<Atom, V>::getStreamData(unsigned char* out) const
{
    SCALAR_TRACE(OP_GET_STREAM_DATA);
    if (m_count)
        toWire(stored(), out);
}

// A 1-byte element only replaces the value byte; format and count stay.
template <class Atom, typename V>
void ScalarAtom<Atom, V>::setStreamData(unsigned char* in)
{
    SCALAR_TRACE(OP_SET_STREAM_DATA);
    if (sizeof(V) == 1)
        store(fromWire<V>(in));
    else
        initv(fromWire<V>(in));
}

template <class Atom, typename V>
ZS2Atom* ScalarAtom<Atom, V>::factory(unsigned char* data, unsigned int length) const
{
    SCALAR_TRACE(OP_FACTORY);
    return scalarFromData<Atom, V>(data, length);
}

// No bytes or one element's: the scalar class; more: an array of the
// elements. Null when the length is not a whole number of elements.
template <class Atom, typename V>
ZS2Atom* scalarFromData(const unsigned char* data, unsigned int length)
{
    if (!wholeElements<V>(length))
        return nullptr;
    if (length <= sizeof(V))
        return new Atom(const_cast<unsigned char*>(data), length);
    return new ZS2Array<V>(reinterpret_cast<const V*>(data), length);
}

template <class Atom, typename V>
ZS2Atom* ScalarAtom<Atom, V>::replicate() const
{
    SCALAR_TRACE(OP_REPLICATE);
    Atom* atom = new Atom();
    *atom = static_cast<const Atom&>(*this);
    return atom;
}

#undef SCALAR_TRACE
#undef SCALAR_TRACE_CTOR

}  // namespace secs_detail

#endif
