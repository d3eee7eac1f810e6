/*
 * Converts item data between wire bytes and SML text, driven by one table that gives each format
 * its kind, element size and name. Writing goes from appendSmlValues to appendText for texts or to
 * appendElement for each element; reading goes from readSmlValue through readValue to the integer
 * or float reader, which appends big-endian bytes. Number conversion uses to_chars and from_chars,
 * so the C locale does not affect it. Booleans, NaNs and unprintable bytes are written in forms
 * that read back to the same bytes.
 */
#include "detail/SmlFormats.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

#include "detail/BigEndian.h"
#include "z_value.h"

namespace secs_detail {

namespace {

// The kind selects the text syntax; together with the element size it decides which conversion
// runs.
struct FormatRow {
    int code;
    SmlKind kind;
};

// The formats SML names (SEMI E5 item formats); names and element sizes come
// from z_value's format table.
constexpr FormatRow kRows[] = {
    {Z_LIST, SML_LIST},       {Z_BINARY, SML_BINARY},   {Z_BOOLEAN, SML_BOOLEAN}, {Z_ASCII, SML_TEXT},
    {Z_JIS, SML_TEXT},        {Z_UNICODE, SML_TEXT},    {Z_INT8, SML_SIGNED},     {Z_INT1, SML_SIGNED},
    {Z_INT2, SML_SIGNED},     {Z_INT4, SML_SIGNED},     {Z_FLOAT8, SML_FLOAT},    {Z_FLOAT4, SML_FLOAT},
    {Z_UINT8, SML_UNSIGNED},  {Z_UINT1, SML_UNSIGNED},  {Z_UINT2, SML_UNSIGNED},  {Z_UINT4, SML_UNSIGNED},
};

constexpr int kRowCount = sizeof kRows / sizeof kRows[0];
constexpr int kCodeCount = 64;

struct Table {
    SmlFormat formats[kRowCount];
    const SmlFormat* byCode[kCodeCount];
};

const Table& table()
{
    static const Table built = [] {
        Table t{};
        for (int i = 0; i < kRowCount; ++i) {
            const FormatRow& row = kRows[i];
            // A list has no elements of its own, and its size of 0 makes appendSmlValues write
            // nothing for it.
            int size = row.kind == SML_LIST ? 0 : z_value::elementSizeOf(row.code);
            t.formats[i] = SmlFormat{row.code, row.kind, static_cast<unsigned>(size), z_value::smlStr(row.code)};
            t.byCode[row.code] = &t.formats[i];
        }
        return t;
    }();
    return built;
}

// SML's words are ASCII: compared without the C locale.
char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool sameLetters(const std::string& a, const char* b)
{
    size_t i = 0;
    // The length test comes before a[i] is read, so a shorter token fails without reading past its
    // end; the final comparison refuses a longer one.
    for (; b[i]; ++i)
        if (i == a.size() || asciiUpper(a[i]) != asciiUpper(b[i]))
            return false;
    return i == a.size();
}

void appendHexByte(unsigned char byte, std::string& out)
{
    static const char kHex[] = "0123456789ABCDEF";
    out += "0x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

template <typename T>
void appendNumber(T v, std::string& out)
{
    // Without a format argument, to_chars writes the shortest text that reads back to the same
    // float or double. 64 characters hold that and any 64-bit integer, so the error code is not
    // looked at.
    char text[64];
    std::to_chars_result r = std::to_chars(text, text + sizeof text, v);
    out.append(text, r.ptr);
}

// The double quote is excluded because it would end the quoted run; it is written as 0x22 instead.
bool printable(unsigned char c) { return c >= 0x20 && c < 0x7F && c != '"'; }

void appendText(const unsigned char* data, size_t length, std::string& out)
{
    // Tracks whether a quoted run is open. The bytes 41 42 0A 43 become "AB" 0x0A "C", each piece
    // with a blank before it; empty data writes nothing.
    bool quoted = false;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = data[i];
        if (printable(c)) {
            if (!quoted)
                out += " \"";
            quoted = true;
            out += static_cast<char>(c);
            continue;
        }
        if (quoted)
            out += '"';
        quoted = false;
        out += ' ';
        appendHexByte(c, out);
    }
    if (quoted)
        out += '"';
}

// The bit layout of an IEEE float type: sign, exponent, mantissa.
template <typename F>
struct FloatLayout {
    // For a float in a 32-bit word, MANTISSA_BITS is 23, SIGN 0x80000000, EXPONENT 0x7F800000,
    // MANTISSA 0x007FFFFF and QUIET_NAN 0x00400000.
    typedef WireWord<F> Word;
    static constexpr int MANTISSA_BITS = std::numeric_limits<F>::digits - 1;
    static constexpr Word SIGN = Word(1) << (sizeof(Word) * 8 - 1);
    static constexpr Word MANTISSA = (Word(1) << MANTISSA_BITS) - 1;
    static constexpr Word EXPONENT = ~SIGN & ~MANTISSA;
    static constexpr Word QUIET_NAN = Word(1) << (MANTISSA_BITS - 1);
};

// Classified by the bits, so that a signalling NaN is never loaded as a float.
template <typename F>
void appendFloat(const unsigned char* wire, std::string& out)
{
    typedef FloatLayout<F> L;
    typename L::Word bits = getBigEndian<typename L::Word>(wire);
    // An exponent that is not all ones means a finite number, zero included, and only then are the
    // bits copied into a float variable.
    if ((bits & L::EXPONENT) != L::EXPONENT) {
        F v;
        std::memcpy(&v, &bits, sizeof v);
        appendNumber(v, out);
        return;
    }
    if (bits & L::SIGN)
        out += '-';
    typename L::Word mantissa = bits & L::MANTISSA;
    if (mantissa == 0) {
        out += "Inf";
        return;
    }
    out += "NaN";
    // The plain quiet NaN needs no payload; any other mantissa is written out so that reading
    // restores it. As a float, 0x7FC00000 gives NaN and 0x7F800001 gives NaN(0x1).
    if (mantissa != L::QUIET_NAN) {
        char text[32];
        std::to_chars_result r = std::to_chars(text, text + sizeof text, mantissa, 16);
        out += "(0x";
        out.append(text, r.ptr);
        out += ')';
    }
}

template <typename T>
void appendInteger(const unsigned char* wire, std::string& out)
{
    appendNumber(getBigEndian<T>(wire), out);
}

void appendElement(const SmlFormat& format, const unsigned char* wire, std::string& out)
{
    switch (format.kind) {
    case SML_BOOLEAN:
        // Only the two bytes that TRUE and FALSE read back to get those words. A byte such as 0x01
        // is also true, but is written as 0x01 to keep its value.
        if (*wire == 0xFF || *wire == 0x00)
            out += *wire ? "TRUE" : "FALSE";
        else
            appendHexByte(*wire, out);
        return;
    case SML_SIGNED:
        switch (format.size) {
        case 1: return appendInteger<std::int8_t>(wire, out);
        case 2: return appendInteger<std::int16_t>(wire, out);
        case 4: return appendInteger<std::int32_t>(wire, out);
        default: return appendInteger<std::int64_t>(wire, out);
        }
    case SML_UNSIGNED:
        switch (format.size) {
        case 1: return appendInteger<std::uint8_t>(wire, out);
        case 2: return appendInteger<std::uint16_t>(wire, out);
        case 4: return appendInteger<std::uint32_t>(wire, out);
        default: return appendInteger<std::uint64_t>(wire, out);
        }
    case SML_FLOAT:
        if (format.size == 4)
            return appendFloat<float>(wire, out);
        return appendFloat<double>(wire, out);
    // Binary bytes come here. Texts and lists do not, because appendSmlValues returns before
    // calling this for them.
    default:
        return appendHexByte(*wire, out);
    }
}

// The token as a reason shows it: at most 40 characters, anything but
// printable ASCII as '?'.
std::string shown(const std::string& token)
{
    std::string text;
    for (size_t i = 0; i < token.size() && i < 40; ++i)
        text += std::isprint(static_cast<unsigned char>(token[i])) ? token[i] : '?';
    return token.size() > 40 ? text + "..." : text;
}

std::string notAValue(const std::string& token, const SmlFormat& format)
{
    std::string why = "'" + shown(token) + "' is not a value of " + format.name;
    if (format.kind == SML_BOOLEAN)
        why += " (TRUE, FALSE, T, F or a number 0 to 255)";
    else if (format.kind == SML_TEXT)
        why += " (a text goes in double quotes, any other byte is a number 0 to 255)";
    return why;
}

std::string outOfRange(const std::string& token, const SmlFormat& format)
{
    return shown(token) + " is out of range for " + format.name;
}

void appendWire(std::uint64_t bits, unsigned size, std::vector<unsigned char>& data)
{
    // Most significant byte first: the bits 0xFFFE with size 2 append FF, then FE. Testing i
    // before decrementing it lets the unsigned counter stop at 0.
    for (unsigned i = size; i-- > 0;)
        data.push_back(static_cast<unsigned char>(bits >> (8 * i)));
}

// The two failures stay apart so that readSmlValue can give a different reason for each.
enum Reading { READ, NOT_A_VALUE, OUT_OF_RANGE };

// An integer of `size` bytes, signed or not, in decimal or 0x hexadecimal
// with an optional sign, as its two's complement bits.
Reading readInteger(const std::string& token, bool isSigned, unsigned size, std::uint64_t& bits)
{
    const char* at = token.data();
    const char* end = at + token.size();
    bool negative = at < end && *at == '-';
    if (at < end && (*at == '-' || *at == '+'))
        ++at;
    int base = 10;
    // At least one character must follow the prefix. A bare 0x is therefore read as decimal, stops
    // at the x and is refused.
    if (end - at > 2 && at[0] == '0' && (at[1] == 'x' || at[1] == 'X')) {
        base = 16;
        at += 2;
    }
    // An empty rest has to be caught here: from_chars would report its error with the pointer
    // already at the end, which the tests below would accept as 0.
    if (at == end || !std::isxdigit(static_cast<unsigned char>(*at)))
        return NOT_A_VALUE;
    std::uint64_t magnitude = 0;
    std::from_chars_result r = std::from_chars(at, end, magnitude, base);
    // Tested before the range, since from_chars also moves past all the digits of a number that is
    // too large. Twenty nines followed by a z are thus not a value, while twenty nines alone are
    // out of range.
    if (r.ptr != end)
        return NOT_A_VALUE;
    if (r.ec == std::errc::result_out_of_range)
        return OUT_OF_RANGE;
    const unsigned bitsWide = 8 * size;
    // Shifting a 64-bit value by 64 is undefined, hence the separate case. With size 1, all is
    // 0xFF; signed values then reach 127 or -128, while unsigned ones reach 255 and accept a minus
    // sign only on zero.
    const std::uint64_t all = bitsWide == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << bitsWide) - 1;
    const std::uint64_t positive = isSigned ? all >> 1 : all;
    const std::uint64_t negativeLimit = isSigned ? positive + 1 : 0;
    if (magnitude > (negative ? negativeLimit : positive))
        return OUT_OF_RANGE;
    // Negation wraps in 64 bits and is then cut to the element's width: -2 in one byte becomes
    // 0xFE.
    bits = negative ? (std::uint64_t(0) - magnitude) & all : magnitude;
    return READ;
}

// Inf, Infinity, NaN and NaN(0x payload) in any case, after the sign.
template <typename F>
Reading readSpecialFloat(const std::string& body, typename FloatLayout<F>::Word& bits)
{
    typedef FloatLayout<F> L;
    if (sameLetters(body, "inf") || sameLetters(body, "infinity")) {
        bits = L::EXPONENT;
        return READ;
    }
    if (sameLetters(body, "nan")) {
        bits = L::EXPONENT | L::QUIET_NAN;
        return READ;
    }
    const size_t open = 6;  // "NaN(0x"
    // The shortest accepted form is eight characters, with one hexadecimal digit between the
    // prefix and the closing parenthesis.
    if (body.size() <= open + 1 || !sameLetters(body.substr(0, open), "nan(0x") || body.back() != ')')
        return NOT_A_VALUE;
    typename L::Word payload = 0;
    const char* end = body.data() + body.size() - 1;
    std::from_chars_result r = std::from_chars(body.data() + open, end, payload, 16);
    // A zero payload would be the bit pattern of infinity, and one above the mantissa mask would
    // spill into the exponent or sign, so both are refused.
    if (r.ptr != end || r.ec != std::errc() || payload == 0 || payload > L::MANTISSA)
        return NOT_A_VALUE;
    bits = L::EXPONENT | payload;
    return READ;
}

template <typename F>
Reading readFloat(const std::string& token, std::vector<unsigned char>& data)
{
    typedef FloatLayout<F> L;
    // The sign is taken off the text and set as a bit at the end, so it also survives on zero,
    // infinity and NaN: -0 as a float becomes 80 00 00 00.
    bool negative = !token.empty() && token[0] == '-';
    std::string body = token.substr(!token.empty() && (token[0] == '-' || token[0] == '+') ? 1 : 0);
    typename L::Word bits = 0;
    // Requiring a digit or a point keeps from_chars from accepting a second minus sign or its own
    // spellings of infinity and NaN; those words go to readSpecialFloat.
    if (!body.empty() && (std::isdigit(static_cast<unsigned char>(body[0])) || body[0] == '.')) {
        F v = 0;
        const char* end = body.data() + body.size();
        std::from_chars_result r = std::from_chars(body.data(), end, v, std::chars_format::general);
        if (r.ptr != end)
            return NOT_A_VALUE;
        if (r.ec == std::errc::result_out_of_range)
            return OUT_OF_RANGE;
        std::memcpy(&bits, &v, sizeof bits);
    } else if (readSpecialFloat<F>(body, bits) != READ) {
        return NOT_A_VALUE;
    }
    if (negative)
        bits |= L::SIGN;
    appendWire(bits, sizeof(F), data);
    return READ;
}

// Appends to data only when it returns READ, so a refused token leaves the bytes gathered so far
// unchanged.
Reading readValue(const SmlFormat& format, const std::string& token, std::vector<unsigned char>& data)
{
    std::uint64_t bits = 0;
    switch (format.kind) {
    case SML_LIST:
        return NOT_A_VALUE;
    case SML_FLOAT:
        return format.size == 4 ? readFloat<float>(token, data) : readFloat<double>(token, data);
    case SML_BOOLEAN:
        if (sameLetters(token, "TRUE") || sameLetters(token, "T")) {
            data.push_back(0xFF);
            return READ;
        }
        if (sameLetters(token, "FALSE") || sameLetters(token, "F")) {
            data.push_back(0x00);
            return READ;
        }
        // A boolean that is not one of the words is read as an unsigned number, like a byte of a
        // text or binary item. So T gives 0xFF, but 1 gives 0x01.
        break;
    default:
        break;
    }
    Reading reading = readInteger(token, format.kind == SML_SIGNED, format.size, bits);
    if (reading == READ)
        appendWire(bits, format.size, data);
    return reading;
}

}  // namespace

const SmlFormat* smlFormat(int code)
{
    return code >= 0 && code < kCodeCount ? table().byCode[code] : nullptr;
}

const SmlFormat* smlFormatNamed(const std::string& name)
{
    // Compares names without regard to case, so u4 finds U4. The result points into the static
    // table and must not be freed.
    for (const SmlFormat& format : table().formats)
        if (sameLetters(name, format.name))
            return &format;
    return nullptr;
}

void appendSmlValues(const SmlFormat& format, const unsigned char* data, size_t length, std::string& out)
{
    if (format.kind == SML_TEXT)
        return appendText(data, length, out);
    // Besides skipping lists, this guards the loop below, which would never advance with a size of
    // 0.
    if (format.size == 0)
        return;
    // Only whole elements are written: with size 4 and length 6 the last two bytes are left out.
    for (size_t at = 0; at + format.size <= length; at += format.size) {
        out += ' ';
        appendElement(format, data + at, out);
    }
}

bool readSmlValue(const SmlFormat& format, const std::string& token, std::vector<unsigned char>& data,
                  std::string& why)
{
    // Each success appends one element, so repeated calls with the same vector build up an item's
    // data. The reason is set only when the result is false.
    switch (readValue(format, token, data)) {
    case READ:
        return true;
    case OUT_OF_RANGE:
        why = outOfRange(token, format);
        return false;
    default:
        why = notAValue(token, format);
        return false;
    }
}

}  // namespace secs_detail
