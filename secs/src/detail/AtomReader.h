// Reading an atom's elements as the caller's types, whatever the atom's
// class: the scalar classes keep their one element inline, the arrays theirs
// in an element block, a binary value its bytes, a text one string and a list
// its member values. One table keyed on the format code widens an element to
// a signed, unsigned, real or boolean value; a template then checks that the
// value fits the type asked for (never wrapping) before it is stored.
//
// Every refusal is logged through the caller's function tracer with the
// atom's format, the element and the type asked for; the output is then left
// as it was. Nothing here keeps state: any thread may read an atom that no
// other thread changes at the time. Internal to the library.
#ifndef SECS_DETAIL_ATOMREADER_H
#define SECS_DETAIL_ATOMREADER_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "ZS2Atom.h"
#include "z_value.h"
#include "zellib.h"

namespace secs_detail {

// One element widened to the form it is compared in.
struct Element {
    enum Kind { SIGNED, UNSIGNED, REAL, BOOLEAN } kind;
    std::int64_t s;
    std::uint64_t u;
    double d;
    bool b;
};

// What the caller's type takes, by kind of value.
enum Target { TEXT_TARGET, VALUE_TARGET, BOOL_TARGET, INTEGER_TARGET, REAL_TARGET };

template <class T>
constexpr Target targetOf()
{
    if (std::is_same<T, std::string>::value)
        return TEXT_TARGET;
    if (std::is_same<T, z_value>::value)
        return VALUE_TARGET;
    if (std::is_same<T, bool>::value)
        return BOOL_TARGET;
    return std::is_integral<T>::value ? INTEGER_TARGET : REAL_TARGET;
}

// The name of the caller's type in refusal texts: "int8" to "uint64",
// "float", "double", "bool", "string", "z_value".
template <class T>
std::string targetName()
{
    switch (targetOf<T>()) {
    case TEXT_TARGET: return "string";
    case VALUE_TARGET: return "z_value";
    case BOOL_TARGET: return "bool";
    case REAL_TARGET: return sizeof(T) == sizeof(float) ? "float" : "double";
    case INTEGER_TARGET: break;
    }
    return (std::is_signed<T>::value ? "int" : "uint") + std::to_string(8 * sizeof(T));
}

// Whether a numeric element fits T, and the stored value when it does.
template <class T>
bool fitInteger(const Element& e, T& out)
{
    typedef std::numeric_limits<T> Limits;
    if (e.kind == Element::SIGNED) {
        if (e.s < 0 ? (!Limits::is_signed || e.s < static_cast<std::int64_t>(Limits::min()))
                    : static_cast<std::uint64_t>(e.s) > static_cast<std::uint64_t>(Limits::max()))
            return false;
        out = static_cast<T>(e.s);
        return true;
    }
    if (e.u > static_cast<std::uint64_t>(Limits::max()))
        return false;
    out = static_cast<T>(e.u);
    return true;
}

template <class T>
bool fitReal(const Element& e, T& out)
{
    if (e.kind == Element::SIGNED) {
        out = static_cast<T>(e.s);
    } else if (e.kind == Element::UNSIGNED) {
        out = static_cast<T>(e.u);
    } else {
        // A finite value beyond the type's range does not fit; infinities and
        // NaN keep their meaning in any floating type.
        double limit = static_cast<double>(std::numeric_limits<T>::max());
        if (std::isfinite(e.d) && (e.d > limit || e.d < -limit))
            return false;
        out = static_cast<T>(e.d);
    }
    return true;
}

// The element as T when it fits; the caller has checked that T takes the
// element's kind (accepts).
template <class T>
bool fit(const Element& e, T& out)
{
    if constexpr (targetOf<T>() == BOOL_TARGET) {
        out = e.b;
        return true;
    } else if constexpr (targetOf<T>() == INTEGER_TARGET) {
        return fitInteger(e, out);
    } else {
        return fitReal(e, out);
    }
}

class AtomReader {
public:
    AtomReader(const ZS2Atom& atom, const _FunctionTracer& tracer) : m_atom(atom), m_tracer(tracer) {}

    // The number of elements as SEMI E5 counts them: members of a list,
    // bytes of a text or binary value, numbers or booleans otherwise.
    static unsigned elementCount(const ZS2Atom& atom);

    // Element index as T: true, or false with the reason logged and out
    // unchanged.
    template <class T>
    bool read(size_t index, T& out) const
    {
        if (!accepts(targetOf<T>()))
            return refuseType(targetName<T>());
        return readElement(index, out);
    }

    // Every element as T: true, or false with the reason logged and out
    // unchanged.
    template <class T>
    bool readAll(std::vector<T>& out) const
    {
        if (!accepts(targetOf<T>()))
            return refuseType(targetName<T>());
        size_t n = readCount();
        std::vector<T> all;
        all.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            T element{};
            if (!readElement(i, element))
                return false;
            all.push_back(element);
        }
        out.swap(all);
        return true;
    }

private:
    int code() const;
    bool accepts(Target target) const;
    // How many elements are read: a text is one string.
    size_t readCount() const;
    bool readElement(size_t index, std::string& out) const;
    bool readElement(size_t index, z_value& out) const;
    template <class T>
    bool readElement(size_t index, T& out) const
    {
        Element e;
        if (!element(index, e))
            return false;
        if (!fit(e, out))
            return refuseRange(index, e, targetName<T>());
        return true;
    }
    // Widens element index; false, logged, when the atom has none there.
    bool element(size_t index, Element& out) const;
    // Where element index lies in host order; null when there is none.
    const unsigned char* elementData(size_t index) const;
    // The atom's format and length as SML writes them, "U4[2]".
    std::string shape() const;
    bool refuseType(const std::string& target) const;
    bool refuseMissing(size_t index) const;
    bool refuseRange(size_t index, const Element& e, const std::string& target) const;

    const ZS2Atom& m_atom;
    const _FunctionTracer& m_tracer;
};

}  // namespace secs_detail

#endif
