/*
 * Converts between identifiers and data items. The constructors and assignments store through
 * z_value's assignment, whose overload sets the format, and items go through copy(), which narrows
 * many formats to ASCII, I4 or U4. getAtom() goes the other way for ASCII and U4 only.
 */
#include "ZS2id.h"

#include "ZS2Ascii.h"
#include "ZS2Binary.h"
#include "ZS2Int1.h"
#include "ZS2Int2.h"
#include "ZS2Int4.h"
#include "ZS2UInt1.h"
#include "ZS2UInt2.h"
#include "ZS2UInt4.h"
#include "zellib.h"

ZS2id::ZS2id()
{
    Z_TRACE_CTOR("ZS2id::ZS2id");
}

ZS2id::ZS2id(int v)
{
    Z_TRACE_CTOR("ZS2id::ZS2id");
    z_value::operator=(v);
}

ZS2id::ZS2id(unsigned int v)
{
    Z_TRACE_CTOR("ZS2id::ZS2id");
    z_value::operator=(v);
}

ZS2id::ZS2id(const std::string& text)
{
    Z_TRACE_CTOR("ZS2id::ZS2id");
    z_value::operator=(z_value(text));
}

ZS2id::ZS2id(const char* text)
{
    Z_TRACE_CTOR("ZS2id::ZS2id");
    z_value::operator=(z_value(text));
}

ZS2id::ZS2id(const z_id& other)
{
    Z_TRACE_CTOR("ZS2id::ZS2id");
    z_value::operator=(other);
}

ZS2id::ZS2id(const ZS2id& other) : z_id()
{
    Z_TRACE_CTOR("ZS2id::ZS2id");
    z_value::operator=(static_cast<const z_id&>(other));
}

// After an unsupported format the object stays the empty I4 value, for which getAtom() returns
// null.
ZS2id::ZS2id(const ZS2Atom& atom)
{
    Z_TRACE_CTOR("ZS2id::ZS2id");
    copy(atom);
}

ZS2id::~ZS2id()
{
    Z_TRACE_CTOR("ZS2id::~ZS2id");
}

ZS2id& ZS2id::operator=(const ZS2id& other)
{
    Z_TRACE_CTOR("ZS2id::operator=");
    if (&other != this)
        z_value::operator=(static_cast<const z_id&>(other));
    return *this;
}

ZS2id& ZS2id::operator=(const ZS2Atom& atom)
{
    Z_TRACE_CTOR("ZS2id::operator=");
    copy(atom);
    return *this;
}

// The signedness of the source matters: ZS2id(5u) yields a ZS2UInt4 of 5, while ZS2id(5) is I4 and
// yields null.
ZS2Atom* ZS2id::getAtom() const
{
    Z_TRACE("ZS2id::getAtom");
    if (m_format == Z_ASCII)
        return new ZS2Ascii(m_data.text ? *m_data.text : std::string());
    if (m_format == Z_UINT4)
        return new ZS2UInt4(m_data.ui);
    _ft.error("Illegal variable type %d \n", static_cast<int>(m_format));
    return nullptr;
}

// The scalar classes are required: dynamic_cast to a reference throws
// std::bad_cast for an array atom of the same code.
void ZS2id::copy(const ZS2Atom& atom)
{
    Z_TRACE("ZS2id::copy");
    const int code = atom.z_value::format();
    // Tested before the casts, so an empty array atom does not throw and the binary case can read
    // its first byte. Every empty format but ASCII becomes U4 0, including those the switch would
    // refuse.
    if (atom.isEmpty()) {
        z_value::operator=(code == Z_ASCII ? z_value("") : z_value(0u));
        return;
    }
    // The casts to int and unsigned int choose the stored format: I1 -5 becomes I4 -5, U1 200
    // becomes U4 200. A failed dynamic_cast throws before the assignment, so the identifier keeps
    // its old value.
    switch (code) {
    case Z_BINARY: z_value::operator=(static_cast<unsigned int>(dynamic_cast<const ZS2Binary&>(atom).value()[0])); return;
    case Z_ASCII:  z_value::operator=(dynamic_cast<const ZS2Ascii&>(atom).value()); return;
    case Z_INT1:   z_value::operator=(static_cast<int>(dynamic_cast<const ZS2Int1&>(atom).value())); return;
    case Z_INT2:   z_value::operator=(static_cast<int>(dynamic_cast<const ZS2Int2&>(atom).value())); return;
    case Z_INT4:   z_value::operator=(dynamic_cast<const ZS2Int4&>(atom).value()); return;
    case Z_UINT1:  z_value::operator=(static_cast<unsigned int>(dynamic_cast<const ZS2UInt1&>(atom).value())); return;
    case Z_UINT2:  z_value::operator=(static_cast<unsigned int>(dynamic_cast<const ZS2UInt2&>(atom).value())); return;
    case Z_UINT4:  z_value::operator=(dynamic_cast<const ZS2UInt4&>(atom).value()); return;
    default: {
        const char* name = z_value::formatStr(code);
        // formatStr() may yield null for an unknown code, which %s must not be given.
        _ft.error("%s: Illegal variable type %s \n", "ZS2id::copy", name ? name : "");
    }
    }
}
