// A message body written as one expression, in the shape of its SML text:
//
//     using namespace ZS2Build;
//     auto s2f41 = message("S2F41", L(A("START"), L(L(A("PPID"), A("R7")))));
//     auto s6f12 = reply(*s6f11, B({0}));
//
// Each call makes one element of the body (a Node): L(...) a list of
// elements, A, J, B, BOOLEAN, I1 to I8, U1 to U8, F4 and F8 a value of that
// SECS-II format (one element, several from a braced list, none from empty
// parentheses), item(name, value) a value under an item name. message() and
// reply() turn the elements into a message of the definition: the body is
// encoded and decoded against the definition, by the decoder's own format and
// layout rules, so that an unnamed element takes the name its place in the
// layout gives it, and a body that a peer's decoder would refuse is refused
// here. An item name given with item() must be the one the layout has there;
// a list that the layout splits into members keeps no name of its own (list
// items carry none), and a list an item keeps whole as its value (V, SV)
// holds no names inside it.
//
// Misuse throws ZS2Build::Error, a std::invalid_argument whose what() is the
// reason: an unknown item name, a format the item does not allow, a number
// out of the format's range, a value longer than an item can carry, a stream
// and function without definition, a body that does not fit the definition
// (the decoder's reason, as ZS2MessageDictionary::make gives it: "S2F41:
// byte 10: L[2] expected, found L[1]").
// The builder is the one part of the library that throws for such input,
// because an expression has no other way to refuse; every other operation
// answers with null or a negative result and a log text. Nothing is logged
// for a refusal here, except what the decoder itself logs while it reads a
// body that does not fit.
//
// Ownership: a Node owns its value and its members; copying a Node copies
// them. message() and reply() take their elements and return a new message
// that the caller owns, whose items were added as by ZS2Message::add (the
// data size and item count grow as for a body built by hand). Any thread may
// build; the dictionaries are read under their own locks.
#ifndef ZS2BUILD_H
#define ZS2BUILD_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "z_value.h"

class ZS2Atom;
class ZS2Message;

namespace ZS2Build {

// A refusal of the builder; what() is the reason.
class Error : public std::invalid_argument {
public:
    explicit Error(const std::string& reason) : std::invalid_argument(reason) {}
};

// A number for the numeric formats, of any arithmetic type. Its range is
// checked against the format it is given to: U1(300) and U4(-1) refuse, an
// integer format refuses a fraction.
class Number {
public:
    enum Kind { SIGNED, UNSIGNED, FLOAT };

    template <class N, class = std::enable_if_t<std::is_arithmetic<N>::value>>
    Number(N value)
    {
        if constexpr (std::is_floating_point<N>::value) {
            m_kind = FLOAT;
            m_float = static_cast<double>(value);
        } else if constexpr (std::is_signed<N>::value) {
            m_kind = SIGNED;
            m_signed = static_cast<std::int64_t>(value);
        } else {
            m_kind = UNSIGNED;
            m_unsigned = static_cast<std::uint64_t>(value);
        }
    }

    Kind kind() const { return m_kind; }
    std::int64_t asSigned() const { return m_signed; }
    std::uint64_t asUnsigned() const { return m_unsigned; }
    double asFloat() const { return m_float; }

private:
    Kind m_kind;
    union {
        std::int64_t m_signed;
        std::uint64_t m_unsigned;
        double m_float;
    };
};

// One element of a body: a value or a list of elements, with or without an
// item name.
class Node {
public:
    // A value of any atom class; the node owns it. Refuses a null value and
    // one longer than an item can carry (16,777,215 bytes).
    explicit Node(std::unique_ptr<ZS2Atom> value);
    // A list of the elements (at most 16,777,215).
    explicit Node(std::vector<Node> members);
    Node(const Node& other);
    Node(Node&& other) noexcept;
    Node& operator=(const Node& other);
    Node& operator=(Node&& other) noexcept;
    ~Node();

    bool isList() const { return m_list; }
    // The item name given with item(), empty when the layout names it.
    const std::string& name() const { return m_name; }
    // The value (null for a list), borrowed from the node.
    const ZS2Atom* value() const { return m_value.get(); }
    const std::vector<Node>& members() const { return m_members; }
    // False for a node whose content was moved to another.
    bool isUsable() const { return m_list || m_value; }

private:
    friend Node item(const char* name, Node value);

    std::string m_name;
    std::unique_ptr<ZS2Atom> m_value;
    std::vector<Node> m_members;
    bool m_list;
};

// A list of the elements: L(), L(A("x"), U4(1)), or L(nodes) for a list
// built at run time.
Node L(std::vector<Node> members);

template <class... Members>
Node L(Members&&... members)
{
    static_assert((std::is_constructible<Node, Members&&>::value && ...),
                  "L takes body elements: L(...), A(...), U4(...), item(...)");
    std::vector<Node> list;
    list.reserve(sizeof...(members));
    (list.push_back(Node(std::forward<Members>(members))), ...);
    return L(std::move(list));
}

// The value functions, one object per SECS-II format, keyed on the format
// code (SEMI E5). A(), U4() and the like without an argument give an empty
// item; a braced list gives several elements (an array); a std::vector
// gives as many as it holds.

// Texts, every byte as given; a null text refuses.
struct TextFormat {
    int code;
    Node operator()(const std::string& text = std::string()) const;
    Node operator()(const char* text) const;
};

struct BinaryFormat {
    Node operator()(std::initializer_list<unsigned char> bytes = {}) const;
    Node operator()(unsigned char byte) const;
    Node operator()(const std::vector<unsigned char>& bytes) const;
};

// One byte each on the wire, 0xFF for true.
struct BooleanFormat {
    Node operator()(std::initializer_list<bool> flags = {}) const;
    Node operator()(bool flag) const;
    Node operator()(const std::vector<bool>& flags) const;
};

struct NumberFormat {
    int code;
    Node operator()(std::initializer_list<Number> numbers = {}) const
    {
        return make(numbers.begin(), numbers.size());
    }
    Node operator()(Number number) const { return make(&number, 1); }
    template <class N>
    Node operator()(const std::vector<N>& numbers) const
    {
        std::vector<Number> all(numbers.begin(), numbers.end());
        return make(all.data(), all.size());
    }
    // The value of the count numbers; each is checked against the format.
    Node make(const Number* numbers, std::size_t count) const;
};

inline constexpr TextFormat A{Z_ASCII};
inline constexpr TextFormat J{Z_JIS};
inline constexpr BinaryFormat B{};
inline constexpr BooleanFormat BOOLEAN{};
inline constexpr NumberFormat I1{Z_INT1};
inline constexpr NumberFormat I2{Z_INT2};
inline constexpr NumberFormat I4{Z_INT4};
inline constexpr NumberFormat I8{Z_INT8};
inline constexpr NumberFormat U1{Z_UINT1};
inline constexpr NumberFormat U2{Z_UINT2};
inline constexpr NumberFormat U4{Z_UINT4};
inline constexpr NumberFormat U8{Z_UINT8};
inline constexpr NumberFormat F4{Z_FLOAT4};
inline constexpr NumberFormat F8{Z_FLOAT8};

// The value under the item name: refuses an unknown name, a format the
// item's definition does not allow, and a value that is itself named.
Node item(const char* name, Node value);

// A new message of sf's definition with the body (no elements: the header
// alone), owned by the caller; the wait bit is the definition's. A message
// is named by its stream and function number (stream x 256 + function,
// 0x0229), by stream and function (2, 41) or by its name ("S2F41").
std::unique_ptr<ZS2Message> message(unsigned sf, std::vector<Node> body);

// The stream and function number of stream and function, and of a name
// "SxFy" (an upper- or lower-case S and F, decimal numbers): refuses a
// stream above 127, a function above 255 and a name of another shape.
unsigned streamFunction(int stream, int function);
unsigned streamFunction(const std::string& name);

template <class... Body>
std::unique_ptr<ZS2Message> message(unsigned sf, Body&&... body)
{
    static_assert((std::is_constructible<Node, Body&&>::value && ...),
                  "a body is made of elements: L(...), A(...), U4(...), item(...)");
    std::vector<Node> elements;
    elements.reserve(sizeof...(body));
    (elements.push_back(Node(std::forward<Body>(body))), ...);
    return message(sf, std::move(elements));
}

template <class... Body>
std::unique_ptr<ZS2Message> message(int stream, int function, Body&&... body)
{
    return message(streamFunction(stream, function), std::forward<Body>(body)...);
}

template <class... Body>
std::unique_ptr<ZS2Message> message(const char* name, Body&&... body)
{
    return message(streamFunction(name ? name : ""), std::forward<Body>(body)...);
}

// The reply to primary with the body, with the primary's system bytes (as
// ZS2Message::response makes it); primary stays the caller's.
std::unique_ptr<ZS2Message> reply(const ZS2Message& primary, std::vector<Node> body);

template <class... Body>
std::unique_ptr<ZS2Message> reply(const ZS2Message& primary, Body&&... body)
{
    static_assert((std::is_constructible<Node, Body&&>::value && ...),
                  "a body is made of elements: L(...), A(...), U4(...), item(...)");
    std::vector<Node> elements;
    elements.reserve(sizeof...(body));
    (elements.push_back(Node(std::forward<Body>(body))), ...);
    return reply(primary, std::move(elements));
}

}  // namespace ZS2Build

#endif
