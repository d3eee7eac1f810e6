/*
 * Gives the item classes their shared behaviour: copying values, answering format queries,
 * converting to and from plain values and identifiers, and reading elements in the caller's types.
 * Construction from a value and assignment both run through copy(), which rebuilds a list through
 * copyMembers() and hands any other value to z_value::copy(). The factories either decode encoded
 * data by its format code or ask a value for its atom form. Format queries rest on two fields, the
 * stored code and the element count, and the array flag is derived from them on request rather
 * than stored.
 */
#include "ZS2Atom.h"

#include <stdexcept>

#include "ZS2ItemHeader.h"
#include "ZS2List.h"
#include "ZS2id.h"
#include "detail/AtomReader.h"
#include "detail/BlockPool.h"
#include "detail/Prototypes.h"
#include "zellib.h"

SECS_POOLED_ALLOCATION(ZS2Atom, secs_detail::ATOM_BLOCKS)

ZS2Atom::ZS2Atom(const ZS2value& source)
{
    Z_TRACE_CTOR("ZS2Atom::ZS2Atom");
    copy(source);
}

// The base is default constructed instead of copied, so copy() alone carries the value over and a
// list's members are rebuilt as new atoms.
ZS2Atom::ZS2Atom(const ZS2Atom& other) : ZS2value()
{
    Z_TRACE_CTOR("ZS2Atom::ZS2Atom");
    copy(other);
}

ZS2Atom& ZS2Atom::operator=(const ZS2Atom& other)
{
    Z_TRACE_CTOR("ZS2Atom::operator=");
    copy(other);
    return *this;
}

ZS2Atom& ZS2Atom::operator=(const ZS2value& source)
{
    Z_TRACE_CTOR("ZS2Atom::operator=");
    copy(source);
    return *this;
}

// The bodies of the abstract operations only announce themselves.
void ZS2Atom::dump() const
{
    Z_TRACE("ZS2Atom::dump");
}

void ZS2Atom::print(ZS2InterpBase*) const
{
    Z_TRACE("ZS2Atom::print");
}

int ZS2Atom::get(ZS2OStream&) const
{
    Z_TRACE("ZS2Atom::get");
    return 0;
}

int ZS2Atom::set(ZS2IStream&)
{
    Z_TRACE("ZS2Atom::set");
    return 0;
}

void ZS2Atom::getStreamData(unsigned char*) const
{
    Z_TRACE("ZS2Atom::getStreamData");
}

void ZS2Atom::setStreamData(unsigned char*)
{
    Z_TRACE("ZS2Atom::setStreamData");
}

ZS2Atom* ZS2Atom::factory(unsigned char*, unsigned int) const
{
    Z_TRACE("ZS2Atom::factory");
    // Throws instead of returning null, because a null from factory() tells callers that the data
    // length was illegal for the format.
    throw std::runtime_error("ZS2Atom::factory - not supported");
}

ZS2Atom* ZS2Atom::replicate() const
{
    Z_TRACE("ZS2Atom::replicate");
    return nullptr;
}

int ZS2Atom::get(z_value& out) const
{
    Z_TRACE("ZS2Atom::get");
    return get(this, out);
}

int ZS2Atom::get(z_id& out) const
{
    Z_TRACE("ZS2Atom::get");
    return get(this, out);
}

// The run-time class of out decides the path. An atom goes through copy(), which also makes a call
// with out being the same atom harmless; any other target takes the value through its own set().
int ZS2Atom::get(const ZS2Atom* atom, z_value& out)
{
    Z_TRACE("ZS2Atom::get");
    if (!atom) {
        z_error("ZS2Atom::get(value): ATOM is null\n");
        return -1;
    }
    // An atom given as the target keeps atoms as list members.
    if (ZS2Atom* target = dynamic_cast<ZS2Atom*>(&out))
        target->copy(*atom);
    else
        out.set(*atom);
    // This is the code without the array flag, so it can differ from format() for the same atom.
    return atom->m_format;
}

int ZS2Atom::get(const ZS2Atom* atom, z_id& out)
{
    Z_TRACE("ZS2Atom::get");
    if (!atom) {
        z_error("ZS2Atom::get(id): ATOM is null\n");
        return -1;
    }
    // Binding to z_value makes both assignments below use the operators declared by z_value,
    // whatever assignments z_id declares itself.
    z_value& value = out;
    if (atom->m_format == Z_ASCII)
        value = atom->textOrEmpty();
    else
        value = atom->getUInt();
    return atom->m_format;
}

int ZS2Atom::format() const
{
    Z_TRACE("ZS2Atom::format");
    // For example, three unsigned int elements with stored code 44 give 44 | 0x40 = 108, while a
    // single one gives 44.
    return holdsSeveral() ? (m_format | Z_ARRAY) : m_format;
}

bool ZS2Atom::isArray() const
{
    Z_TRACE("ZS2Atom::isArray");
    return holdsSeveral();
}

// These queries compare the stored code and ignore the count, so an array also answers true for
// its element format: three I4 elements satisfy isInt4() as well as isInt4Array().
bool ZS2Atom::isList() const { Z_TRACE("ZS2Atom::isList"); return hasCode(Z_LIST); }
bool ZS2Atom::isBinary() const { Z_TRACE("ZS2Atom::isBinary"); return hasCode(Z_BINARY); }
bool ZS2Atom::isBoolean() const { Z_TRACE("ZS2Atom::isBoolean"); return hasCode(Z_BOOLEAN); }
bool ZS2Atom::isAscii() const { Z_TRACE("ZS2Atom::isAscii"); return hasCode(Z_ASCII); }
bool ZS2Atom::isJis() const { Z_TRACE("ZS2Atom::isJis"); return hasCode(Z_JIS); }
bool ZS2Atom::isUnicode() const { Z_TRACE("ZS2Atom::isUnicode"); return hasCode(Z_UNICODE); }
bool ZS2Atom::isInt1() const { Z_TRACE("ZS2Atom::isInt1"); return hasCode(Z_INT1); }
bool ZS2Atom::isInt2() const { Z_TRACE("ZS2Atom::isInt2"); return hasCode(Z_INT2); }
bool ZS2Atom::isInt4() const { Z_TRACE("ZS2Atom::isInt4"); return hasCode(Z_INT4); }
bool ZS2Atom::isInt8() const { Z_TRACE("ZS2Atom::isInt8"); return hasCode(Z_INT8); }
bool ZS2Atom::isUInt1() const { Z_TRACE("ZS2Atom::isUInt1"); return hasCode(Z_UINT1); }
bool ZS2Atom::isUInt2() const { Z_TRACE("ZS2Atom::isUInt2"); return hasCode(Z_UINT2); }
bool ZS2Atom::isUInt4() const { Z_TRACE("ZS2Atom::isUInt4"); return hasCode(Z_UINT4); }
bool ZS2Atom::isUInt8() const { Z_TRACE("ZS2Atom::isUInt8"); return hasCode(Z_UINT8); }
bool ZS2Atom::isFloat4() const { Z_TRACE("ZS2Atom::isFloat4"); return hasCode(Z_FLOAT4); }
bool ZS2Atom::isFloat8() const { Z_TRACE("ZS2Atom::isFloat8"); return hasCode(Z_FLOAT8); }
// The array queries also need a count above 1, so an array object holding one element or none
// answers false here.
bool ZS2Atom::isInt1Array() const { Z_TRACE("ZS2Atom::isInt1Array"); return isArrayOf(Z_INT1); }
bool ZS2Atom::isInt2Array() const { Z_TRACE("ZS2Atom::isInt2Array"); return isArrayOf(Z_INT2); }
bool ZS2Atom::isInt4Array() const { Z_TRACE("ZS2Atom::isInt4Array"); return isArrayOf(Z_INT4); }
bool ZS2Atom::isInt8Array() const { Z_TRACE("ZS2Atom::isInt8Array"); return isArrayOf(Z_INT8); }
bool ZS2Atom::isUInt1Array() const { Z_TRACE("ZS2Atom::isUInt1Array"); return isArrayOf(Z_UINT1); }
bool ZS2Atom::isUInt2Array() const { Z_TRACE("ZS2Atom::isUInt2Array"); return isArrayOf(Z_UINT2); }
bool ZS2Atom::isUInt4Array() const { Z_TRACE("ZS2Atom::isUInt4Array"); return isArrayOf(Z_UINT4); }
bool ZS2Atom::isUInt8Array() const { Z_TRACE("ZS2Atom::isUInt8Array"); return isArrayOf(Z_UINT8); }
bool ZS2Atom::isFloat4Array() const { Z_TRACE("ZS2Atom::isFloat4Array"); return isArrayOf(Z_FLOAT4); }
bool ZS2Atom::isFloat8Array() const { Z_TRACE("ZS2Atom::isFloat8Array"); return isArrayOf(Z_FLOAT8); }

// True for arrays of signed integers too, since the count plays no part. Callers that need a
// single number must also check isArray().
bool ZS2Atom::isInt() const
{
    Z_TRACE("ZS2Atom::isInt");
    return hasCode(Z_INT1) || hasCode(Z_INT2) || hasCode(Z_INT4) || hasCode(Z_INT8);
}

bool ZS2Atom::isUInt() const
{
    Z_TRACE("ZS2Atom::isUInt");
    return hasCode(Z_UINT1) || hasCode(Z_UINT2) || hasCode(Z_UINT4) || hasCode(Z_UINT8);
}

bool ZS2Atom::isFloat() const
{
    Z_TRACE("ZS2Atom::isFloat");
    return hasCode(Z_FLOAT4) || hasCode(Z_FLOAT8);
}

// Looks at the count, not at the value: a number 0 is data, while a list without members is not.
bool ZS2Atom::haveData() const
{
    Z_TRACE("ZS2Atom::haveData");
    return m_count != 0;
}

// The atom is itself a ZS2value, so the reference is to this very object and lasts no longer than
// the atom does.
ZS2value& ZS2Atom::getValue()
{
    Z_TRACE("ZS2Atom::getValue");
    return *this;
}

ZS2Atom* ZS2Atom::factory(const ZS2ItemHeader& header)
{
    Z_TRACE("ZS2Atom::factory");
    // A code without an item class yields nothing, whatever its length bytes.
    if (!secs_detail::hasItemClass(header.format()))
        return nullptr;
    return secs_detail::decodeAtom(header.format(), header.data(), header.dataLength());
}

ZS2Atom* ZS2Atom::factory(const z_value& value)
{
    Z_TRACE("ZS2Atom::factory");
    // A ZS2value, atoms included, converts itself. A plain z_value is first wrapped in a temporary
    // ZS2value, which lives until getAtom() has returned.
    if (const ZS2value* own = dynamic_cast<const ZS2value*>(&value))
        return own->getAtom();
    return ZS2value(value).getAtom();
}

ZS2Atom* ZS2Atom::factory(const ZS2Atom* atom)
{
    Z_TRACE("ZS2Atom::factory");
    return atom ? atom->getAtom() : nullptr;
}

ZS2Atom* ZS2Atom::factory(const z_id& id)
{
    Z_TRACE("ZS2Atom::factory");
    return ZS2id(id).getAtom();
}

// The self test has to come first, because releasing the content would destroy the value about to
// be copied. Lists branch off before anything is released, since copyMembers() chooses its own
// moment for that.
void ZS2Atom::copy(const ZS2value& source)
{
    Z_TRACE_CTOR("ZS2Atom::copy");
    if (&source == this)
        return;
    if (isListCode(source.format())) {
        copyMembers(source);
        return;
    }
    releaseContent();
    z_value::copy(source);
}

void ZS2Atom::copyMembers(const z_value& source)
{
    Z_TRACE("ZS2Atom::copyMembers");
    // Built before the old content goes, so that the source may be one of
    // this list's own members.
    List* members = new List;
    // A source with a list code but no list object gives an empty list.
    if (const List* from = source.list()) {
        members->reserve(from->size());
        // Null members and members without an atom form are left out, so the result can be shorter
        // than the source: a list of A, null, B becomes A, B with count 2.
        for (const z_value* member : *from)
            if (ZS2Atom* atom = member ? atomOf(*member) : nullptr)
                members->push_back(atom);
    }
    // Read before the release, because the source may be a member that releaseContent() destroys;
    // it must not be touched after that.
    int code = source.format();
    releaseContent();
    m_format = static_cast<short>(code);
    m_elemSize = 0;
    // Counted from the new list, not taken from the source, so skipped members are not included.
    m_count = static_cast<unsigned int>(members->size());
    m_data.list = members;
    m_hold = HOLD_MEMBERS;
}

// A list releases only the members it owns: the caller's leave it first.
void ZS2Atom::releaseContent()
{
    // A list code does not prove the class is ZS2List, as copyMembers() can turn any atom into a
    // list. Such an atom fails the cast and goes straight to clean(), which fits because
    // copyMembers() gave it members of its own.
    if (isListCode(m_format))
        if (ZS2List* list = dynamic_cast<ZS2List*>(this))
            list->forgetBorrowed();
    clean();
}

ZS2Atom* ZS2Atom::atomOf(const z_value& value)
{
    Z_TRACE("ZS2Atom::atomOf");
    if (const ZS2Atom* atom = dynamic_cast<const ZS2Atom*>(&value))
        return atom->replicate();
    // Reached for values that are not atoms; the z_value overload of factory() does the conversion
    // and may give null, which copyMembers() then skips.
    return factory(value);
}

// Reading

unsigned ZS2Atom::elementCount() const
{
    Z_TRACE("ZS2Atom::elementCount");
    return secs_detail::AtomReader::elementCount(*this);
}

template <class T>
bool ZS2Atom::value(T& out, size_t index) const
{
    Z_TRACE("ZS2Atom::value");
    return secs_detail::AtomReader(*this, _ft).read(index, out);
}

template <class T>
bool ZS2Atom::values(std::vector<T>& out) const
{
    Z_TRACE("ZS2Atom::values");
    return secs_detail::AtomReader(*this, _ft).readAll(out);
}

// The bodies of value() and values() are in this source file and callers see just the
// declarations, so a type missing from the list below compiles in calling code but fails to link.
#define SECS_READABLE(T)                                        \
    template bool ZS2Atom::value<T>(T & out, size_t index) const; \
    template bool ZS2Atom::values<T>(std::vector<T> & out) const;
// In C++ char, signed char and unsigned char are three distinct types, and long differs from int
// and long long even where the sizes match, so they need separate entries.
SECS_READABLE(bool)
SECS_READABLE(char)
SECS_READABLE(signed char)
SECS_READABLE(unsigned char)
SECS_READABLE(short)
SECS_READABLE(unsigned short)
SECS_READABLE(int)
SECS_READABLE(unsigned int)
SECS_READABLE(long)
SECS_READABLE(unsigned long)
SECS_READABLE(long long)
SECS_READABLE(unsigned long long)
SECS_READABLE(float)
SECS_READABLE(double)
SECS_READABLE(std::string)
SECS_READABLE(z_value)
#undef SECS_READABLE
