/*
 * Passes construction, assignment and access on to the z_value base with a trace call, and turns a
 * value into a newly allocated atom or a time value. Both getAtom() forms end in convert(), which
 * picks the atom class by the requested code and leaves lists to listAtom(). convert() and
 * getTimeValue() ask effectiveCode() first, because m_data keeps its content in the field that
 * belongs to the stored format.
 */
#include "ZS2value.h"

#include <cmath>

#include "ZS2Ascii.h"
#include "ZS2Binary.h"
#include "ZS2Boolean.h"
#include "ZS2Float4.h"
#include "ZS2Float8.h"
#include "ZS2Int1.h"
#include "ZS2Int2.h"
#include "ZS2Int4.h"
#include "ZS2Int8.h"
#include "ZS2List.h"
#include "ZS2TimeValue.h"
#include "ZS2UInt1.h"
#include "ZS2UInt2.h"
#include "ZS2UInt4.h"
#include "ZS2UInt8.h"
#include "ZS2id.h"
#include "zellib.h"

// Its constructor runs code, so it may be set up during dynamic initialisation; a static object in
// another source file cannot count on it being ready.
const ZS2value ZS2value::zero;

// The C++ type of the argument decides the stored format: char gives I1, unsigned char U1, short
// I2, int I4, std::int64_t I8, float F4 and double F8. A plain literal such as 5 is therefore an
// I4; cast it to get another format.
ZS2value::ZS2value(bool v) : z_value(v) { Z_TRACE_CTOR("ZS2value::ZS2value"); }
ZS2value::ZS2value(char v) : z_value(v) { Z_TRACE_CTOR("ZS2value::ZS2value"); }
ZS2value::ZS2value(unsigned char v) : z_value(v) { Z_TRACE_CTOR("ZS2value::ZS2value"); }
ZS2value::ZS2value(short v) : z_value(v) { Z_TRACE_CTOR("ZS2value::ZS2value"); }
ZS2value::ZS2value(unsigned short v) : z_value(v) { Z_TRACE_CTOR("ZS2value::ZS2value"); }
ZS2value::ZS2value(int v) : z_value(v) { Z_TRACE_CTOR("ZS2value::ZS2value"); }
ZS2value::ZS2value(unsigned int v) : z_value(v) { Z_TRACE_CTOR("ZS2value::ZS2value"); }
ZS2value::ZS2value(float v) : z_value(v) { Z_TRACE_CTOR("ZS2value::ZS2value"); }
ZS2value::ZS2value(double v) : z_value(v) { Z_TRACE_CTOR("ZS2value::ZS2value"); }
ZS2value::ZS2value(std::int64_t v) : z_value(v) { Z_TRACE_CTOR("ZS2value::ZS2value"); }
ZS2value::ZS2value(std::uint64_t v) : z_value(v) { Z_TRACE_CTOR("ZS2value::ZS2value"); }
ZS2value::ZS2value(const unsigned char* data, unsigned int size) : z_value(data, size) { Z_TRACE_CTOR("ZS2value::ZS2value"); }
// Without this overload a string literal would become a bool, since the built-in pointer
// conversion ranks ahead of the one to std::string.
ZS2value::ZS2value(const char* text) : z_value(text) { Z_TRACE_CTOR("ZS2value::ZS2value"); }
ZS2value::ZS2value(const std::string& text) : z_value(text) { Z_TRACE_CTOR("ZS2value::ZS2value"); }
ZS2value::ZS2value(const z_value& other) : z_value(other) { Z_TRACE_CTOR("ZS2value::ZS2value"); }
ZS2value::ZS2value(const ZS2value& other) : z_value(other) { Z_TRACE_CTOR("ZS2value::ZS2value"); }
// The cast makes overload resolution see a z_id, so the base stores the id as it does any z_id.
ZS2value::ZS2value(const ZS2id& id) : z_value(static_cast<const z_id&>(id)) { Z_TRACE_CTOR("ZS2value::ZS2value"); }

// The base starts out as the empty value and copy() then fills it, the same path that assignment
// from an atom takes.
ZS2value::ZS2value(const ZS2Atom& atom)
{
    Z_TRACE_CTOR("ZS2value::ZS2value");
    copy(atom);
}

// Each assignment calls the base operator by its qualified name, as an unqualified one would call
// itself again, and returns *this so that a chained expression keeps the type ZS2value.
ZS2value& ZS2value::operator=(bool v) { Z_TRACE_CTOR("ZS2value::operator="); z_value::operator=(v); return *this; }
ZS2value& ZS2value::operator=(char v) { Z_TRACE_CTOR("ZS2value::operator="); z_value::operator=(v); return *this; }
ZS2value& ZS2value::operator=(unsigned char v) { Z_TRACE_CTOR("ZS2value::operator="); z_value::operator=(v); return *this; }
ZS2value& ZS2value::operator=(short v) { Z_TRACE_CTOR("ZS2value::operator="); z_value::operator=(v); return *this; }
ZS2value& ZS2value::operator=(unsigned short v) { Z_TRACE_CTOR("ZS2value::operator="); z_value::operator=(v); return *this; }
ZS2value& ZS2value::operator=(int v) { Z_TRACE_CTOR("ZS2value::operator="); z_value::operator=(v); return *this; }
ZS2value& ZS2value::operator=(unsigned int v) { Z_TRACE_CTOR("ZS2value::operator="); z_value::operator=(v); return *this; }
ZS2value& ZS2value::operator=(float v) { Z_TRACE_CTOR("ZS2value::operator="); z_value::operator=(v); return *this; }
ZS2value& ZS2value::operator=(double v) { Z_TRACE_CTOR("ZS2value::operator="); z_value::operator=(v); return *this; }
ZS2value& ZS2value::operator=(std::int64_t v) { Z_TRACE_CTOR("ZS2value::operator="); z_value::operator=(v); return *this; }
ZS2value& ZS2value::operator=(std::uint64_t v) { Z_TRACE_CTOR("ZS2value::operator="); z_value::operator=(v); return *this; }
ZS2value& ZS2value::operator=(const std::string& text) { Z_TRACE_CTOR("ZS2value::operator="); z_value::operator=(text); return *this; }
ZS2value& ZS2value::operator=(const char* text) { Z_TRACE_CTOR("ZS2value::operator="); z_value::operator=(text); return *this; }
// The members stay the caller's, so they must live as long as this value refers to them;
// listAtom() reads through these pointers.
ZS2value& ZS2value::operator=(const List& members) { Z_TRACE_CTOR("ZS2value::operator="); z_value::operator=(members); return *this; }
ZS2value& ZS2value::operator=(const z_value& other) { Z_TRACE_CTOR("ZS2value::operator="); z_value::operator=(other); return *this; }
ZS2value& ZS2value::operator=(const ZS2value& other) { Z_TRACE_CTOR("ZS2value::operator="); z_value::operator=(other); return *this; }
ZS2value& ZS2value::operator=(const ZS2id& id) { Z_TRACE_CTOR("ZS2value::operator="); z_value::operator=(static_cast<const z_id&>(id)); return *this; }

ZS2value& ZS2value::operator=(const ZS2Atom& atom)
{
    Z_TRACE_CTOR("ZS2value::operator=");
    copy(atom);
    return *this;
}

ZS2value& ZS2value::operator=(const ZS2TimeValue& time)
{
    Z_TRACE_CTOR("ZS2value::operator=");
    // The explicit unsigned int selects the U4 overload: 2 s and 750000 us are stored as U4 2,
    // which getTimeValue() reads back as 2 s and 0 us. The cast keeps 32 bits of the seconds.
    z_value::operator=(static_cast<unsigned int>(time.sec()));
    return *this;
}

int ZS2value::set(const std::string& text, int code)
{
    Z_TRACE("ZS2value::set");
    return z_value::set(text, code);
}

void ZS2value::get(std::string& out) const
{
    Z_TRACE("ZS2value::get");
    z_value::get(out);
}

void ZS2value::set(const ZS2value& other)
{
    Z_TRACE("ZS2value::set");
    z_value::set(other);
}

void ZS2value::get(ZS2value& out) const
{
    Z_TRACE("ZS2value::get");
    z_value::get(out);
}

void ZS2value::copy(const ZS2Atom& atom)
{
    Z_TRACE_CTOR("ZS2value::copy");
    // The qualified call considers only the set() overloads of z_value, not the ones this class
    // adds.
    z_value::set(atom);
}

// isText() is tested first because m_data.text is a string pointer only in a text value; in other
// formats the same field must not be followed.
std::string ZS2value::textOrEmpty() const
{
    return (isText() && m_data.text) ? *m_data.text : std::string();
}

// Text and whole-second formats return from inside the switch; F4 and F8 leave it with their
// seconds in a double and share the split below. The range test there is negated so that NaN,
// which fails every comparison, also gives zero.
ZS2TimeValue ZS2value::getTimeValue() const
{
    Z_TRACE("ZS2value::getTimeValue");
    ZS2TimeValue result;
    double seconds = 0.0;
    switch (effectiveCode()) {
    case Z_ASCII:
        // The temporary string lives until the end of this statement, so the pointer from c_str()
        // is valid for the whole call.
        ascii2tv(textOrEmpty().c_str(), &result);
        return result;
    case Z_INT4:
        result.set(m_data.i, 0);
        return result;
    case Z_UINT4:
        result.set(static_cast<long>(m_data.ui), 0);
        return result;
    case Z_FLOAT8:
        seconds = m_data.d;
        break;
    case Z_FLOAT4:
        seconds = m_data.f;
        break;
    default:
        z_error("When cast, illegal variable type %d \n", effectiveCode());
        return result;
    }
    // A number of seconds no time value can hold gives zero.
    if (!(std::fabs(seconds) < 9.0e15))
        return result;
    // Below 9.0e15, which is just under 2^53, whole seconds are exact in a double and fit a 64-bit
    // long. The cast of a larger number could be undefined, so the test has to come before it.
    double whole = std::trunc(seconds);
    // Adding 0.5 rounds a positive fraction to the nearest microsecond: 2.3 - 2 is slightly less
    // than 0.3 in binary, so truncation alone would give 299999 instead of 300000.
    result.set(static_cast<long>(whole), static_cast<long>((seconds - whole) * 1000000.0 + 0.5));
    return result;
}

// Asking for the value's own format makes "same" true in convert(), so the stored field is used
// without a numeric conversion.
ZS2Atom* ZS2value::getAtom() const
{
    Z_TRACE("ZS2value::getAtom");
    return convert(effectiveCode());
}

ZS2Atom* ZS2value::getAtom(int code) const
{
    Z_TRACE("ZS2value::getAtom");
    return convert(code);
}

namespace {

// A new scalar atom of the value, or an empty one when the source holds no
// element.
template <class Atom, typename V>
ZS2Atom* scalar(bool empty, V v)
{
    return empty ? new Atom() : new Atom(v);
}

}  // namespace

// The conversion table, by the requested code. "Same" is the value's own
// format; I8 and U8 also take each other's 64 bits.
ZS2Atom* ZS2value::convert(int code) const
{
    // The tracer carries the public name, so refusals are logged under getAtom, which the caller
    // knows.
    _FunctionTracer ft("ZS2value::getAtom");
    const int own = effectiveCode();
    const bool same = own == code;
    // A count of 0 means no element, which differs from the number 0: ZS2value::zero gives an I4
    // atom without an element, not one holding 0.
    const bool empty = m_count == 0;
    // The 64-bit formats are kept apart from the rest so that a request for either one reads the
    // full stored word: an I8 of -1 requested as U8 becomes 18446744073709551615.
    const bool wide = own == Z_INT8 || own == Z_UINT8;
    switch (code) {
    case Z_LIST:
        if (same)
            return listAtom();
        ft.error("Can't convert variable type to list.\n");
        return nullptr;
    case Z_BINARY:
        if (same)
            return new ZS2Binary(m_data.bytes, m_count);
        if (own == Z_ASCII) {
            // The named local keeps data() and size() on one and the same string while the atom is
            // built; "AB" gives the two bytes 0x41 and 0x42.
            std::string text = textOrEmpty();
            return new ZS2Binary(reinterpret_cast<const unsigned char*>(text.data()),
                                 static_cast<unsigned int>(text.size()));
        }
        ft.error("Do not support type %d \n", Z_BINARY);
        return nullptr;
    case Z_BOOLEAN: return scalar<ZS2Boolean>(empty, same ? m_data.uc != 0 : getBool());
    // Own text is taken as it is and any other format is printed by toString(). The count is not
    // consulted, so an empty value also gives an ASCII atom.
    case Z_ASCII:   return new ZS2Ascii(same ? textOrEmpty() : toString());
    // The narrowing casts here and below do no range check: when getInt() gives 300, the I1 holds
    // 44, and when it gives 70000, the I2 holds 4464.
    case Z_INT1:    return scalar<ZS2Int1>(empty, same ? m_data.c : static_cast<char>(getInt()));
    case Z_INT2:    return scalar<ZS2Int2>(empty, same ? m_data.s : static_cast<short>(getInt()));
    case Z_INT4:    return scalar<ZS2Int4>(empty, same ? m_data.i : getInt());
    case Z_INT8:    return scalar<ZS2Int8>(empty, wide ? m_data.ll : static_cast<std::int64_t>(getUInt()));
    case Z_UINT1:   return scalar<ZS2UInt1>(empty, same ? m_data.uc : static_cast<unsigned char>(getUInt()));
    case Z_UINT2:   return scalar<ZS2UInt2>(empty, same ? m_data.us : static_cast<unsigned short>(getUInt()));
    case Z_UINT4:   return scalar<ZS2UInt4>(empty, same ? m_data.ui : static_cast<unsigned int>(getInt()));
    case Z_UINT8:   return scalar<ZS2UInt8>(empty, wide ? m_data.ull : static_cast<std::uint64_t>(getUInt()));
    // The float formats are given only for a value of exactly that format; even F4 to F8 is
    // refused.
    case Z_FLOAT4:
        if (same)
            return scalar<ZS2Float4>(empty, m_data.f);
        ft.error("Can't convert variable type to float.\n");
        return nullptr;
    case Z_FLOAT8:
        if (same)
            return scalar<ZS2Float8>(empty, m_data.d);
        ft.error("Can't convert variable type to double.\n");
        return nullptr;
    // getAtom() on a value whose own format has no atom class also ends here, with that format as
    // the code.
    default:
        ft.error("Illegal variable type %d \n", code);
        return nullptr;
    }
}

// A list of new member atoms, owned by the list. Members that are atoms
// already are replicated; any other member is converted by its own format.
// A member without an atom form fails the whole list (its conversion says
// why): a list never holds an empty member.
ZS2Atom* ZS2value::listAtom() const
{
    ZS2List* list = new ZS2List();
    // A list value without a vector counts as a list of no members, so the result is an empty list
    // atom and not null.
    if (!m_data.list)
        return list;
    for (const z_value* member : *m_data.list) {
        ZS2Atom* atom = member ? ZS2Atom::atomOf(*member) : nullptr;
        if (!atom) {
            // The list owns the atoms adopted so far, so deleting it releases them too and a
            // failed conversion leaves nothing for the caller to free.
            delete list;
            return nullptr;
        }
        list->adopt(atom);
    }
    return list;
}
