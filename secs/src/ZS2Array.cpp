/*
 * Keeps the elements of one item as a raw block in host byte order and converts them to and from
 * big-endian wire bytes. Decoding enters through set() or factory(), encoding leaves through
 * get(), and both conversions share the helpers below. The block is replaced as a whole, by
 * become() when the content is new and by append() when it grows, so the count and the block
 * change together. Readers go through elements(), which is null for an empty array, and test for
 * that before touching the data.
 */
#include "ZS2Array.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "ZS2Stream.h"
#include "detail/ItemHeaderCodec.h"
#include "detail/PrintTarget.h"
#include "detail/ScalarTraits.h"
#include "detail/SmlPrint.h"
#include "detail/StreamAccess.h"
#include "zellib.h"

namespace {

// Converts n elements from host order to wire order (big-endian) and back;
// 1-byte elements and booleans are copied as they are, so a received boolean
// byte 0x02 stays 0x02.
template <typename T>
void toWireElements(const unsigned char* from, unsigned char* to, unsigned int n)
{
    if constexpr (sizeof(T) == 1) {
        std::memcpy(to, from, n);
    } else {
        // The values pass through a local T because a byte buffer need not be aligned for T.
        for (unsigned int i = 0; i < n; ++i) {
            T v;
            std::memcpy(&v, from + i * sizeof(T), sizeof(T));
            secs_detail::putBigEndian(v, to + i * sizeof(T));
        }
    }
}

template <typename T>
void fromWireElements(const unsigned char* wire, unsigned char* host, unsigned int n)
{
    if constexpr (sizeof(T) == 1) {
        std::memcpy(host, wire, n);
    } else {
        for (unsigned int i = 0; i < n; ++i) {
            T v = secs_detail::getBigEndian<T>(wire + i * sizeof(T));
            std::memcpy(host + i * sizeof(T), &v, sizeof(T));
        }
    }
}

}  // namespace

template <typename T>
ZS2Array<T>::ZS2Array()
{
    Z_TRACE_CTOR("ZS2Array::ZS2Array");
    become(0);
}

// Despite its type, data points to wire bytes in big-endian order, and length counts bytes, not
// elements. With a 4-byte T, a length of 10 gives 2 elements and the last 2 bytes are ignored.
// Null data gives an empty array.
template <typename T>
ZS2Array<T>::ZS2Array(const T* data, unsigned int length)
{
    Z_TRACE_CTOR("ZS2Array::ZS2Array");
    unsigned int n = data ? length / sizeof(T) : 0;
    become(n);
    if (n)
        fromWireElements<T>(reinterpret_cast<const unsigned char*>(data), elements(), n);
}

template <typename T>
ZS2Array<T>::ZS2Array(const ZS2Array& other) : ZS2Atom()
{
    Z_TRACE_CTOR("ZS2Array::ZS2Array");
    become(other.m_count);
    if (m_count)
        std::memcpy(elements(), other.elements(), m_count * sizeof(T));
}

template <typename T>
ZS2Array<T>::~ZS2Array()
{
    Z_TRACE_CTOR("ZS2Array::~ZS2Array");
}

template <typename T>
ZS2Array<T>& ZS2Array<T>::operator=(const ZS2Array& other)
{
    Z_TRACE_CTOR("ZS2Array::operator=");
    // become() releases the current block first, so assigning an array to itself would destroy the
    // source before it is copied.
    if (&other != this) {
        become(other.m_count);
        if (m_count)
            std::memcpy(elements(), other.elements(), m_count * sizeof(T));
    }
    return *this;
}

template <typename T>
void ZS2Array<T>::add(T value)
{
    Z_TRACE("ZS2Array::add");
    append(&value, 1);
}

template <typename T>
void ZS2Array<T>::add(const T* values, unsigned int n)
{
    Z_TRACE("ZS2Array::add");
    if (values && n)
        append(values, n);
}

template <typename T>
T ZS2Array<T>::at(unsigned int i) const
{
    Z_TRACE("ZS2Array::at");
    // An index past the end yields a zero value, not an error.
    if (i >= m_count || !elements())
        return T();
    if constexpr (std::is_same<T, bool>::value) {
        // A stored boolean may be any byte, such as 0x02, which must not be copied straight into a
        // bool; comparing with 0 turns it into true.
        return elements()[i] != 0;
    } else {
        T v;
        std::memcpy(&v, elements() + i * sizeof(T), sizeof(T));
        return v;
    }
}

template <typename T>
void ZS2Array<T>::printTo(const secs_detail::PrintTarget& target) const
{
    const secs_detail::ScalarInfo& info = secs_detail::scalarInfo<T>();
    const unsigned int n = elements() ? m_count : 0;
    if (n == 0) {
        target(target.xml() ? " " : " {}");
        return;
    }
    // The XML format of the element type is used for a single value only; several values are
    // printed one by one with the plain format in both modes, and braces enclose them only outside
    // XML.
    if (n == 1) {
        target(target.xml() ? info.xml : info.plain, secs_detail::printArg(at(0)));
        return;
    }
    if (!target.xml())
        target(" {");
    for (unsigned int i = 0; i < n; ++i)
        target(info.plain, secs_detail::printArg(at(i)));
    target(target.xml() ? " " : " }");
}

template <typename T>
void ZS2Array<T>::dump() const
{
    Z_TRACE("ZS2Array::dump");
    printTo(secs_detail::PrintTarget());
}

template <typename T>
void ZS2Array<T>::print(ZS2InterpBase* sink) const
{
    Z_TRACE("ZS2Array::print");
    if (secs_detail::printedAsSml(*this, sink))
        return;
    printTo(secs_detail::PrintTarget(sink));
}

template <typename T>
int ZS2Array<T>::get(ZS2OStream& out) const
{
    Z_TRACE("ZS2Array::get");
    const unsigned char* block = elements();
    unsigned int n = block ? m_count : 0;
    // Dividing the limit instead of multiplying n keeps the test free of overflow, and makes the
    // product computed next fit.
    if (n > secs_detail::MAX_ITEM_LENGTH / sizeof(T))
        throw std::length_error("ZS2Array::get()");
    unsigned int length = n * sizeof(T);
    unsigned char header[secs_detail::MAX_ITEM_HEADER];
    secs_detail::StreamAccess::put(out, header,
                                   secs_detail::writeItemHeader(header, secs_detail::scalarInfo<T>().code, length));
    // An empty array still sends its header, with length 0 and no data after it.
    if (length) {
        if (unsigned char* wire = secs_detail::StreamAccess::room(out, length)) {
            toWireElements<T>(block, wire, n);
            secs_detail::StreamAccess::commit(out, length);
        }
    }
    return out ? 0 : -1;
}

// Reads length / sizeof(T) elements; announced bytes beyond the end of the
// data are never read (the array is then empty and the result -1), nor the
// data of an item whose length is not a whole number of elements.
template <typename T>
int ZS2Array<T>::set(ZS2IStream& in)
{
    Z_TRACE("ZS2Array::set");
    // Emptying the array first means that each early return below leaves it empty, not with its
    // former content.
    become(0);
    ZS2ItemHeader header;
    if (in.sgetItemHeader(header) < 0)
        return -1;
    in >> header;
    if (!secs_detail::wholeElements<T>(header.dataLength()))
        return -1;
    unsigned int n = header.dataLength() / sizeof(T);
    // Checked before the buffer is allocated, so a large announced length costs no memory. With a
    // 4-byte T and an announced length of 8, n is 2; if 6 bytes remain, the result is -1.
    if (static_cast<unsigned int>(in.remaining()) < n * sizeof(T))
        return -1;
    std::vector<unsigned char> wire(n * sizeof(T));
    in.read(reinterpret_cast<char*>(wire.data()), static_cast<int>(wire.size()));
    become(n);
    if (n)
        fromWireElements<T>(wire.data(), elements(), n);
    return 0;
}

template <typename T>
void ZS2Array<T>::getStreamData(unsigned char*) const
{
    Z_TRACE("ZS2Array::getStreamData");
}

template <typename T>
void ZS2Array<T>::setStreamData(unsigned char*)
{
    Z_TRACE("ZS2Array::setStreamData");
}

// Builds a new array from wire bytes without using this one's content. A length that is not a
// whole number of elements gives null here, whereas the constructor alone would drop the
// remainder.
template <typename T>
ZS2Atom* ZS2Array<T>::factory(unsigned char* data, unsigned int length) const
{
    Z_TRACE("ZS2Array::factory");
    if (!secs_detail::wholeElements<T>(length))
        return nullptr;
    return new ZS2Array<T>(reinterpret_cast<const T*>(data), length);
}

template <typename T>
ZS2Atom* ZS2Array<T>::replicate() const
{
    Z_TRACE("ZS2Array::replicate");
    ZS2Array<T>* atom = new ZS2Array<T>();
    *atom = *this;
    return atom;
}

// Releases the content and takes a new uninitialised block of `count`
// elements (none for 0).
template <typename T>
void ZS2Array<T>::become(unsigned int count)
{
    // Must come before m_data.block is overwritten, or the pointer to the old block would be lost.
    clean();
    init(secs_detail::scalarInfo<T>().code, static_cast<int>(count), sizeof(T));
    m_data.block = count ? new unsigned char[count * sizeof(T)] : nullptr;
    m_hold = HOLD_TYPED_ARRAY;
}

template <typename T>
unsigned char* ZS2Array<T>::elements() const
{
    return static_cast<unsigned char*>(m_data.block);
}

// The values may lie in this array's own block: they are copied before the
// old block goes.
template <typename T>
void ZS2Array<T>::append(const T* values, unsigned int n)
{
    unsigned int old = elements() ? m_count : 0;
    // Allocating before clean() also leaves the array unchanged if the allocation throws. Each
    // call copies all the old elements: adding 2 to 3 elements of 4 bytes takes a 20-byte block,
    // with 12 old bytes followed by 8 new ones.
    unsigned char* block = new unsigned char[(old + n) * sizeof(T)];
    if (old)
        std::memcpy(block, elements(), old * sizeof(T));
    std::memcpy(block + old * sizeof(T), values, n * sizeof(T));
    clean();
    init(secs_detail::scalarInfo<T>().code, static_cast<int>(old + n), sizeof(T));
    m_data.block = block;
    m_hold = HOLD_TYPED_ARRAY;
}

// The member templates are defined in this source file, so an element type used elsewhere needs
// its instantiation here.
template class ZS2Array<bool>;
template class ZS2Array<char>;
template class ZS2Array<unsigned char>;
template class ZS2Array<short>;
template class ZS2Array<unsigned short>;
template class ZS2Array<int>;
template class ZS2Array<unsigned int>;
template class ZS2Array<std::int64_t>;
template class ZS2Array<std::uint64_t>;
template class ZS2Array<float>;
template class ZS2Array<double>;
