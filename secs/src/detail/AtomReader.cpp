/*
 * Locates an atom's elements in memory and delivers them as widened numbers, strings or values.
 * The read templates call accepts() before anything else, then readElement(), which gets an
 * address from elementData() and passes it to the function that kElementFormats holds for the
 * format code. That order matters: the lookups further down use the table row without a null
 * check, because accepts() has already turned away codes without one. A refusal is logged and
 * returned as false by one of the refuse functions.
 */
#include "detail/AtomReader.h"

#include <cinttypes>
#include <cstring>

#include "ZS2Atom.h"

namespace secs_detail {

namespace {

// Copying the bytes avoids reading them through a pointer of another type, so data needs no
// particular alignment or declared type.
template <class V>
V load(const unsigned char* data)
{
    V v;
    std::memcpy(&v, data, sizeof v);
    return v;
}

// Sets the kind and only the member that belongs to it; the others stay uninitialised, so readers
// must test kind first. The byte 0xFF becomes SIGNED -1 as std::int8_t but UNSIGNED 255 as
// std::uint8_t.
template <class V>
void widen(const unsigned char* data, Element& e)
{
    V v = load<V>(data);
    if constexpr (std::is_floating_point<V>::value) {
        e.kind = Element::REAL;
        e.d = v;
    } else if constexpr (std::is_signed<V>::value) {
        e.kind = Element::SIGNED;
        e.s = v;
    } else {
        e.kind = Element::UNSIGNED;
        e.u = v;
    }
}

// A boolean element is one byte; any value but 0 is true (SEMI E5).
void widenBoolean(const unsigned char* data, Element& e)
{
    e.kind = Element::BOOLEAN;
    e.b = *data != 0;
}

// The element as a scalar value of the atom's own format. C is the type
// whose z_value constructor gives that format.
template <class V, class C>
z_value scalarOf(const unsigned char* data)
{
    // The cast matters most for I1: std::int8_t is signed char, a type distinct from char, and
    // would not match the char constructor exactly.
    return z_value(static_cast<C>(load<V>(data)));
}

z_value booleanOf(const unsigned char* data) { return z_value(*data != 0); }

// One byte of a binary value stays binary, as a block of length 1, and does not become a U1.
z_value byteOf(const unsigned char* data) { return z_value(data, 1); }

// A row needs both functions: widen serves reads into numbers and bool, scalar serves reads into a
// z_value. A new integer format must also be added to isInteger().
struct ElementFormat {
    int code;
    void (*widen)(const unsigned char* data, Element& e);
    z_value (*scalar)(const unsigned char* data);
};

// The formats whose elements are numbers or booleans, each element held in
// host order (a binary value's elements are its bytes).
const ElementFormat kElementFormats[] = {
    {Z_BINARY, widen<std::uint8_t>, byteOf},
    {Z_BOOLEAN, widenBoolean, booleanOf},
    {Z_INT1, widen<std::int8_t>, scalarOf<std::int8_t, char>},
    {Z_INT2, widen<std::int16_t>, scalarOf<std::int16_t, short>},
    {Z_INT4, widen<std::int32_t>, scalarOf<std::int32_t, int>},
    {Z_INT8, widen<std::int64_t>, scalarOf<std::int64_t, std::int64_t>},
    {Z_UINT1, widen<std::uint8_t>, scalarOf<std::uint8_t, unsigned char>},
    {Z_UINT2, widen<std::uint16_t>, scalarOf<std::uint16_t, unsigned short>},
    {Z_UINT4, widen<std::uint32_t>, scalarOf<std::uint32_t, unsigned int>},
    {Z_UINT8, widen<std::uint64_t>, scalarOf<std::uint64_t, std::uint64_t>},
    {Z_FLOAT4, widen<float>, scalarOf<float, float>},
    {Z_FLOAT8, widen<double>, scalarOf<double, double>},
};

// Null for lists, texts and unknown codes; accepts() relies on this to tell which formats have
// elements of this kind.
const ElementFormat* elementFormat(int code)
{
    for (const ElementFormat& format : kElementFormats)
        if (format.code == code)
            return &format;
    return nullptr;
}

// Binary counts as an integer format, its bytes reading as 0 to 255. Booleans and floats do not,
// so an F4 of 2.0 is refused as an int even though it is whole.
bool isInteger(int code)
{
    switch (code) {
    case Z_BINARY: case Z_INT1: case Z_INT2: case Z_INT4: case Z_INT8:
    case Z_UINT1: case Z_UINT2: case Z_UINT4: case Z_UINT8:
        return true;
    default:
        return false;
    }
}

std::string elementText(const Element& e)
{
    std::string text;
    switch (e.kind) {
    case Element::SIGNED: z_appendf(text, "%" PRId64, e.s); break;
    case Element::UNSIGNED: z_appendf(text, "%" PRIu64, e.u); break;
    case Element::REAL: z_appendf(text, "%g", e.d); break;
    case Element::BOOLEAN: text = e.b ? "true" : "false"; break;
    }
    return text;
}

}  // namespace

// A list is counted by its vector, with 0 when it has none; other formats use the stored count.
unsigned AtomReader::elementCount(const ZS2Atom& atom)
{
    if (z_value::isListCode(atom.m_format))
        return atom.list() ? static_cast<unsigned>(atom.list()->size()) : 0;
    return atom.count();
}

// Dropping the array flag lets a scalar and an array of the same format share one table row and
// one set of checks.
int AtomReader::code() const { return m_atom.m_format & ~Z_ARRAY; }

bool AtomReader::accepts(Target target) const
{
    int own = code();
    switch (target) {
    case TEXT_TARGET: return z_value::isTextCode(own);
    case VALUE_TARGET: return z_value::isListCode(own) || z_value::isTextCode(own) || elementFormat(own);
    case BOOL_TARGET: return own == Z_BOOLEAN;
    case INTEGER_TARGET: return isInteger(own);
    // Integers may be read as reals, but INTEGER_TARGET above does not take reals in return.
    case REAL_TARGET: return isInteger(own) || own == Z_FLOAT4 || own == Z_FLOAT8;
    }
    return false;
}

size_t AtomReader::readCount() const
{
    // The text "ABC" has an element count of 3 but is read once, as one string.
    return z_value::isTextCode(code()) ? 1 : elementCount(m_atom);
}

bool AtomReader::readElement(size_t index, std::string& out) const
{
    if (index != 0)
        return refuseMissing(index);
    const std::string* text = m_atom.text();
    // A text atom without a string object reads as an empty string and succeeds.
    out = text ? *text : std::string();
    return true;
}

bool AtomReader::readElement(size_t index, z_value& out) const
{
    int own = code();
    if (z_value::isListCode(own)) {
        const z_value::List* members = m_atom.list();
        // An empty slot in the list is refused like an index past the end, since there is no value
        // to copy.
        if (!members || index >= members->size() || !(*members)[index])
            return refuseMissing(index);
        out = *(*members)[index];
        return true;
    }
    if (z_value::isTextCode(own)) {
        if (index != 0)
            return refuseMissing(index);
        const std::string* text = m_atom.text();
        out = text ? *text : std::string();
        // Must follow the assignment: a plain string carries no text code of its own, so the
        // atom's code is put on afterwards.
        out.format(own);
        return true;
    }
    const unsigned char* data = elementData(index);
    if (!data)
        return refuseMissing(index);
    // The row exists here, as accepts() admitted the code and lists and texts have returned above.
    out = elementFormat(own)->scalar(data);
    return true;
}

bool AtomReader::element(size_t index, Element& out) const
{
    const unsigned char* data = elementData(index);
    if (!data)
        return refuseMissing(index);
    elementFormat(code())->widen(data, out);
    return true;
}

const unsigned char* AtomReader::elementData(size_t index) const
{
    int own = code();
    // This comes first so that an atom of count 0 has no element 0, although its data field still
    // occupies memory.
    if (index >= m_atom.m_count)
        return nullptr;
    if (own == Z_BINARY)
        return m_atom.m_data.bytes ? m_atom.m_data.bytes + index : nullptr;
    if (m_atom.hasBlock()) {
        const unsigned char* block = static_cast<const unsigned char*>(m_atom.m_data.block);
        // The step is the element size in bytes: element 2 of a U4 array starts 2 * 4 = 8 bytes
        // into the block.
        return block ? block + index * static_cast<size_t>(z_value::elementSizeOf(own)) : nullptr;
    }
    // A scalar keeps its one element inline, at the start of the data field.
    return index == 0 ? reinterpret_cast<const unsigned char*>(&m_atom.m_data) : nullptr;
}

std::string AtomReader::shape() const
{
    std::string text;
    // A code without an SML name is shown in hexadecimal, so the log text can still be built for
    // it.
    const char* name = z_value::smlStr(code());
    if (name)
        text = name;
    else
        z_appendf(text, "0x%X", code());
    z_appendf(text, "[%u]", elementCount(m_atom));
    return text;
}

bool AtomReader::refuseType(const std::string& target) const
{
    m_tracer.error("%s is not read as %s.\n", shape().c_str(), target.c_str());
    return false;
}

bool AtomReader::refuseMissing(size_t index) const
{
    if (z_value::isTextCode(code()))
        m_tracer.error("%s is read whole, at index 0, not at %zu.\n", shape().c_str(), index);
    else
        m_tracer.error("%s has no element %zu.\n", shape().c_str(), index);
    return false;
}

// An I2 scalar of 300 read as std::int8_t logs "element 0 of I2[1], 300, does not fit int8."
bool AtomReader::refuseRange(size_t index, const Element& e, const std::string& target) const
{
    m_tracer.error("element %zu of %s, %s, does not fit %s.\n", index, shape().c_str(),
                   elementText(e).c_str(), target.c_str());
    return false;
}

}  // namespace secs_detail
