/*
 * Builds message bodies from nested elements and refuses, with Error, input that breaks a rule.
 * The value functions check their arguments, lay the data bytes out as on the wire and let the
 * format's prototype atom read them; a Node then owns the atom. message() and reply() look up a
 * definition, have it make an empty message and hand both to fill(). There the nodes are encoded
 * behind the message, the bytes are decoded through the message dictionary, the names given with
 * item() are compared with the decoded ones, and the decoded items move into the message. The
 * nodes themselves are only read.
 */
#include "ZS2Build.h"

#include <cmath>
#include <limits>
#include <list>
#include <new>

#include "ZS2Atom.h"
#include "ZS2Item.h"
#include "ZS2ItemHeader.h"
#include "ZS2ItemType.h"
#include "ZS2ListItem.h"
#include "ZS2Message.h"
#include "ZS2MessageDictionary.h"
#include "ZS2MessageType.h"
#include "ZS2Stream.h"
#include "detail/BigEndian.h"
#include "detail/ItemKind.h"
#include "detail/Prototypes.h"
#include "detail/Refusal.h"
#include "zellib.h"

namespace ZS2Build {

namespace {

typedef std::vector<unsigned char> Bytes;

const unsigned kMaxLength = ZS2ItemHeader::MAX_LENGTH;

using secs_detail::smlName;

// A value of the format made from its encoded data bytes (SEMI E5 item
// data, without the header), by the decoder's own prototype of the format.
Node valueOf(int code, Bytes data)
{
    const ZS2Atom* prototype = secs_detail::prototype(code);
    if (!prototype)
        throw Error(smlName(code) + " cannot be built");
    // An empty vector may hand the factory a null pointer, with length 0.
    return Node(std::unique_ptr<ZS2Atom>(
        prototype->factory(data.data(), static_cast<unsigned int>(data.size()))));
}

// The numeric formats and the kind of number each takes; the range follows
// from the element size.
struct NumericFormat {
    int code;
    Number::Kind kind;
};

const NumericFormat kNumericFormats[] = {
    {Z_INT1, Number::SIGNED},     {Z_INT2, Number::SIGNED},     {Z_INT4, Number::SIGNED},
    {Z_INT8, Number::SIGNED},     {Z_UINT1, Number::UNSIGNED},  {Z_UINT2, Number::UNSIGNED},
    {Z_UINT4, Number::UNSIGNED},  {Z_UINT8, Number::UNSIGNED},  {Z_FLOAT4, Number::FLOAT},
    {Z_FLOAT8, Number::FLOAT},
};

// Also serves as a test of the code: NumberFormat::make calls it just for the refusal.
Number::Kind kindOf(int code)
{
    for (const NumericFormat& format : kNumericFormats)
        if (format.code == code)
            return format.kind;
    throw Error(smlName(code) + " is not a numeric format");
}

// For error texts: %g shows six significant digits, so 0.1234567 reads as 0.123457.
std::string numberText(const Number& number)
{
    std::string text;
    if (number.kind() == Number::SIGNED)
        z_appendf(text, "%lld", static_cast<long long>(number.asSigned()));
    else if (number.kind() == Number::UNSIGNED)
        z_appendf(text, "%llu", static_cast<unsigned long long>(number.asUnsigned()));
    else
        z_appendf(text, "%g", number.asFloat());
    return text;
}

// An integer beyond 2^53 may be rounded here, so this is for the float formats; the integer
// formats work on the 64-bit values directly.
double asDouble(const Number& number)
{
    switch (number.kind()) {
    case Number::SIGNED:
        return static_cast<double>(number.asSigned());
    case Number::UNSIGNED:
        return static_cast<double>(number.asUnsigned());
    default:
        return number.asFloat();
    }
}

// Whether the number fits an element of `size` bytes of the kind. Floats
// take any number, except that an F4 holds one of larger magnitude than its
// largest only as infinity.
bool fits(const Number& number, Number::Kind kind, int size)
{
    int bits = 8 * size;
    if (kind == Number::FLOAT) {
        double value = asDouble(number);
        // NaN and the infinities pass for F4 too, since a float can represent them; 1e39 is finite
        // and above the largest float, so F4 refuses it while F8 takes it.
        return size == 8 || !std::isfinite(value) ||
               std::fabs(value) <= std::numeric_limits<float>::max();
    }
    if (kind == Number::UNSIGNED) {
        // Shifting a 64-bit value by 64 is undefined, hence the separate case. For U1, bits is 8
        // and max is 255: 300 fails, and -1 fails on its sign before the cast could make it a huge
        // number.
        std::uint64_t max = bits == 64 ? std::numeric_limits<std::uint64_t>::max()
                                       : (std::uint64_t(1) << bits) - 1;
        if (number.kind() == Number::SIGNED)
            return number.asSigned() >= 0 && std::uint64_t(number.asSigned()) <= max;
        return number.asUnsigned() <= max;
    }
    // For I1 this gives 127, and -max - 1 below gives -128 without overflowing, even at 64 bits.
    // An unsigned number is compared as unsigned, so one above the signed 64-bit range is not
    // misread as negative.
    std::int64_t max = bits == 64 ? std::numeric_limits<std::int64_t>::max()
                                  : (std::int64_t(1) << (bits - 1)) - 1;
    if (number.kind() == Number::UNSIGNED)
        return number.asUnsigned() <= std::uint64_t(max);
    return number.asSigned() >= -max - 1 && number.asSigned() <= max;
}

// The kind is tested before the range because fits() reads the signed or unsigned member of the
// number for an integer format, which a floating-point number does not hold. U4(1.0) is therefore
// refused although it is whole; F4 and F8 accept integers.
void checkNumber(int code, const Number& number)
{
    Number::Kind kind = kindOf(code);
    if (kind != Number::FLOAT && number.kind() == Number::FLOAT)
        throw Error(smlName(code) + " takes integers, not the floating-point value " +
                    numberText(number));
    if (!fits(number, kind, z_value::elementSizeOf(code)))
        throw Error(smlName(code) + " value " + numberText(number) + " is out of range");
}

// Appends the element, most significant byte first.
void appendElement(int code, const Number& number, Bytes& data)
{
    // The number must have passed checkNumber(): the loop below keeps the low `size` bytes and
    // drops the rest without a test.
    int size = z_value::elementSizeOf(code);
    unsigned char bytes[8];
    if (code == Z_FLOAT4) {
        secs_detail::putBigEndian(static_cast<float>(asDouble(number)), bytes);
    } else if (code == Z_FLOAT8) {
        secs_detail::putBigEndian(asDouble(number), bytes);
    } else {
        // Two's complement of the signed value, or the unsigned value.
        std::uint64_t word = number.kind() == Number::SIGNED ? std::uint64_t(number.asSigned())
                                                            : number.asUnsigned();
        // I2 of -2 is the word 0xFFFFFFFFFFFFFFFE: the shift by 8 gives 0xFF, the shift by 0 gives
        // 0xFE. U2 of 513 gives 0x02, 0x01.
        for (int i = 0; i < size; ++i)
            bytes[i] = static_cast<unsigned char>(word >> (8 * (size - 1 - i)));
    }
    data.insert(data.end(), bytes, bytes + size);
}

// A template because it takes both an initializer_list and a std::vector<bool>; the loop variable
// is a plain bool since the latter yields proxies, not references.
template <class Flags>
Bytes booleanBytes(const Flags& flags)
{
    Bytes data;
    for (bool flag : flags)
        data.push_back(flag ? 0xFF : 0x00);
    return data;
}

// Encoding the body: lists by their member count, values by their atoms.
void encode(const Node& node, ZS2OStream& out)
{
    // Names are not written, which is why fill() has to compare them separately after decoding.
    if (!node.isList()) {
        node.value()->get(out);
        return;
    }
    ZS2ItemHeader header;
    // A list header counts members, not bytes, so nested contents need not be measured first. The
    // Node constructor has capped the count, so the cast to int loses nothing.
    header.set(Z_LIST, static_cast<int>(node.members().size()));
    out << header;
    for (const Node& member : node.members())
        encode(member, out);
}

// The names given with item() against those the decoder gave.

void checkNoNamesInside(const Node& list, const std::string& holder)
{
    for (const Node& member : list.members()) {
        if (!member.name().empty())
            throw Error(holder + " keeps its list whole: the name " + member.name() +
                        " inside it is not kept");
        if (member.isList())
            checkNoNamesInside(member, holder);
    }
}

// Declared ahead because checkName() and checkNames() call each other, one level of nesting at a
// time.
void checkNames(const std::vector<Node>& nodes, const std::list<ZS2Item*>& items,
                const std::string& message);

void checkName(const Node& node, const ZS2Item& item, const std::string& message)
{
    if (const ZS2ListItem* list = secs_detail::ItemKind::listItem(&item)) {
        checkNames(node.members(), list->items(), message);
        return;
    }
    // An unnamed node accepts whatever name the decoder found; a given name must match it exactly.
    if (!node.name().empty() && node.name() != item.name())
        throw Error(node.name() + " is given where " + message + " has " + item.name());
    if (node.isList())
        checkNoNamesInside(node, item.name());
}

void checkNames(const std::vector<Node>& nodes, const std::list<ZS2Item*>& items,
                const std::string& message)
{
    // The decoder makes one item of every element it takes; a walk that
    // disagrees is refused rather than read past the items.
    if (nodes.size() != items.size())
        throw Error("the body does not fit the definition of " + message);
    // Nodes and items advance in step; the size test above keeps the iterator from passing the
    // end.
    std::list<ZS2Item*>::const_iterator item = items.begin();
    for (const Node& node : nodes)
        checkName(node, **item++, message);
}

// Gives the message the body, as a peer's decoder would read it against the
// definition; the items are added as by ZS2Message::add.
void fill(ZS2Message& target, const ZS2MessageType& definition, const std::vector<Node>& body)
{
    // Without elements the message stays as the factory made it, and no decoding takes place.
    if (body.empty())
        return;
    // A node whose content was moved away has a null value that encode() would dereference.
    // Testing the top level is enough, since the list constructor has tested the members.
    for (const Node& node : body)
        if (!node.isUsable())
            throw Error("a body element is used after it was moved");
    // Only a surplus is caught here; too few elements are left for the decoder to judge.
    if (body.size() > definition.body().size()) {
        std::string reason;
        z_appendf(reason, "the body has more top-level elements (%zu) than %s defines (%u)",
                  body.size(), definition.charName(), definition.body().size());
        throw Error(reason);
    }
    ZS2OStream out;
    out << target;
    for (const Node& node : body)
        encode(node, out);
    // A failed stream is reported as lack of memory, not as an Error, which stands for misuse by
    // the caller.
    if (!out)
        throw std::bad_alloc();
    // The message dictionary holds the definition, so it exists; the bytes
    // are read in place and stay ours.
    std::string reason;
    std::unique_ptr<ZS2Message> decoded(ZS2MessageDictionary::instance()->make(
        out.ptop(), static_cast<std::size_t>(out.pcount()), reason));
    if (!decoded)
        throw Error("the body of " + definition.name() + " could not be decoded");
    // The decoder may return a message and still mark it as noise, so a non-null result alone does
    // not mean that the body fits.
    if (decoded->noise())
        throw Error(reason);
    std::list<ZS2Item*>& items = decoded->items();
    checkNames(body, items, definition.name());
    // This is the decoded message's own list. Each item is taken over and unlinked before add()
    // receives it, so the list and the target never both hold it; taking from the front keeps the
    // body order.
    while (!items.empty()) {
        std::unique_ptr<ZS2Item> item(items.front());
        items.pop_front();
        target.add(std::move(item));
    }
}

}  // namespace

// Node

Node::Node(std::unique_ptr<ZS2Atom> value) : m_value(std::move(value)), m_list(false)
{
    if (!m_value)
        throw Error("a body element without a value");
    // The data bytes an item of the value carries (SEMI E5 item length).
    std::uint64_t length = std::uint64_t(m_value->count()) * std::uint64_t(m_value->elementSize());
    if (m_value->format() != Z_LIST && length > kMaxLength) {
        std::string reason;
        z_appendf(reason, "%s of %llu bytes is longer than an item can carry (%u bytes)",
                  smlName(m_value->format() & ~Z_ARRAY).c_str(),
                  static_cast<unsigned long long>(length), kMaxLength);
        throw Error(reason);
    }
}

Node::Node(std::vector<Node> members) : m_members(std::move(members)), m_list(true)
{
    if (m_members.size() > kMaxLength) {
        std::string reason;
        z_appendf(reason, "L of %zu elements is longer than a list can carry (%u elements)",
                  m_members.size(), kMaxLength);
        throw Error(reason);
    }
    for (const Node& member : m_members)
        if (!member.isUsable())
            throw Error("a body element is used after it was moved");
}

// The atom is duplicated through replicate(), so the copies share nothing; a list or a moved-from
// node has no atom and keeps null.
Node::Node(const Node& other)
    : m_name(other.m_name), m_value(other.m_value ? other.m_value->replicate() : nullptr),
      m_members(other.m_members), m_list(other.m_list)
{
}

Node::Node(Node&& other) noexcept
    : m_name(std::move(other.m_name)), m_value(std::move(other.m_value)),
      m_members(std::move(other.m_members)), m_list(other.m_list)
{
    // Moving a bool leaves it set; without this reset a moved-from list would still count as
    // usable and be encoded as an empty one.
    other.m_list = false;
}

Node& Node::operator=(const Node& other)
{
    // The copy is complete before anything here changes, so an exception while copying leaves this
    // node as it was.
    if (this != &other)
        *this = Node(other);
    return *this;
}

Node& Node::operator=(Node&& other) noexcept
{
    // Without this test a self-move would end by clearing m_list and make a list unusable.
    if (this == &other)
        return *this;
    m_name = std::move(other.m_name);
    m_value = std::move(other.m_value);
    m_members = std::move(other.m_members);
    m_list = other.m_list;
    other.m_list = false;
    return *this;
}

// Defined here, where ZS2Atom is complete, because the header only declares it and unique_ptr
// needs the full type to delete.
Node::~Node() = default;

// Elements

Node L(std::vector<Node> members) { return Node(std::move(members)); }

Node TextFormat::operator()(const std::string& text) const
{
    if (!z_value::isTextCode(code))
        throw Error(smlName(code) + " is not a text format");
    return valueOf(code, Bytes(text.begin(), text.end()));
}

Node TextFormat::operator()(const char* text) const
{
    // Constructing a std::string from null is undefined. This overload ends at the first zero
    // byte; the std::string one keeps embedded zeros.
    if (!text)
        throw Error(smlName(code) + " of a null text");
    return (*this)(std::string(text));
}

Node BinaryFormat::operator()(std::initializer_list<unsigned char> bytes) const
{
    return valueOf(Z_BINARY, Bytes(bytes));
}

// The braces make a vector holding this byte; parentheses would make one of that many zero bytes.
Node BinaryFormat::operator()(unsigned char byte) const { return valueOf(Z_BINARY, Bytes{byte}); }

Node BinaryFormat::operator()(const std::vector<unsigned char>& bytes) const
{
    return valueOf(Z_BINARY, bytes);
}

Node BooleanFormat::operator()(std::initializer_list<bool> flags) const
{
    return valueOf(Z_BOOLEAN, booleanBytes(flags));
}

// The braces select the initializer_list overload; a bare flag would call this function again.
Node BooleanFormat::operator()(bool flag) const { return (*this)({flag}); }

Node BooleanFormat::operator()(const std::vector<bool>& flags) const
{
    return valueOf(Z_BOOLEAN, booleanBytes(flags));
}

Node NumberFormat::make(const Number* numbers, std::size_t count) const
{
    // Called for its refusal: with no numbers the loop never runs, and a non-numeric code would
    // otherwise go unnoticed.
    kindOf(code);
    Bytes data;
    data.reserve(count * z_value::elementSizeOf(code));
    for (std::size_t i = 0; i < count; ++i) {
        checkNumber(code, numbers[i]);
        appendElement(code, numbers[i], data);
    }
    return valueOf(code, data);
}

Node item(const char* name, Node value)
{
    std::string reason;
    const ZS2ItemType* definition = secs_detail::itemDefinition(name, reason);
    if (!definition)
        throw Error(reason);
    if (!value.isUsable())
        throw Error(std::string("the value of ") + name + " is used after it was moved");
    if (!value.name().empty())
        throw Error(std::string(name) + " takes a value, not the item " + value.name());
    // Relies on the usability test above, since a moved-from node has no atom to ask. The array
    // flag is masked off so that one element and several are judged by the same format code.
    int code = value.isList() ? Z_LIST : value.value()->format() & ~Z_ARRAY;
    if (!secs_detail::allowsFormat(*definition, code, reason))
        throw Error(reason);
    value.m_name = name;
    return value;
}

// Messages

unsigned streamFunction(int stream, int function)
{
    // The ranges keep the two parts apart: S2F41 is 2 * 256 + 41 = 553, but function 256 of stream
    // 2 would give 768, the number of S3F0.
    if (stream < 0 || stream > 127)
        throw Error("stream " + std::to_string(stream) + " is out of range (0 to 127)");
    if (function < 0 || function > 255)
        throw Error("function " + std::to_string(function) + " is out of range (0 to 255)");
    return static_cast<unsigned>(stream) * 256 + static_cast<unsigned>(function);
}

namespace {

// The decimal number at text[at] (one to three digits), its end in at; -1
// when there is none.
int numberAt(const std::string& text, size_t& at)
{
    // Three digits at most keep the value from overflowing; a fourth stays unread, so the caller
    // finds text left over and refuses the name.
    const size_t from = at;
    int value = 0;
    while (at < text.size() && at - from < 3 && text[at] >= '0' && text[at] <= '9')
        value = value * 10 + (text[at++] - '0');
    return at == from ? -1 : value;
}

}  // namespace

unsigned streamFunction(const std::string& name)
{
    // Starts behind the S. For "S2F41" the stream ends at 2, the F is there, and the function is
    // read from 3 to 5, the length of the name. A failed step makes the later ones yield -1, so
    // one test covers them all.
    size_t at = 1;
    const bool s = !name.empty() && (name[0] == 'S' || name[0] == 's');
    const int stream = s ? numberAt(name, at) : -1;
    const bool f = stream >= 0 && at < name.size() && (name[at] == 'F' || name[at] == 'f');
    const int function = f ? numberAt(name, ++at) : -1;
    if (function < 0 || at != name.size())
        throw Error("\"" + name + "\" is not a stream and function such as S2F41");
    return streamFunction(stream, function);
}

std::unique_ptr<ZS2Message> message(unsigned sf, std::vector<Node> body)
{
    std::string reason;
    const ZS2MessageType* definition = secs_detail::messageDefinition(sf, reason);
    if (!definition)
        throw Error(reason);
    // Owned from here on, so a refusal in fill() deletes the unfinished message.
    std::unique_ptr<ZS2Message> result(definition->factory(nullptr));
    fill(*result, *definition, body);
    return result;
}

std::unique_ptr<ZS2Message> reply(const ZS2Message& primary, std::vector<Node> body)
{
    std::string reason;
    const ZS2MessageType* definition = secs_detail::replyDefinition(primary, reason);
    if (!definition)
        throw Error(reason);
    // As ZS2Message::response makes it: the reply's definition and wait
    // bit, the primary's system bytes.
    std::unique_ptr<ZS2Message> result(definition->factory(nullptr));
    result->transNum(primary.transNum());
    fill(*result, *definition, body);
    return result;
}

}  // namespace ZS2Build
