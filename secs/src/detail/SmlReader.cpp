/*
 * Parses SML text into encoded SECS-II items in one forward pass. The caller repeats next() until
 * it returns 0 or -1; each call reads one header, then its items through item(), which hands lists
 * to list() and other formats to values(), while list() calls item() again for its members. All of
 * them share the position m_at, which only moves forward, and call blank() wherever white space or
 * a comment may stand. Data is appended before its length is known, so each item header is
 * inserted in front of it afterwards. An error goes through fail(), whose false return passes up
 * through the callers and ends the reading for good.
 */
#include "detail/SmlReader.h"

#include <cctype>
#include <charconv>
#include <cstdio>

#include "ZS2ItemHeader.h"
#include "ZS2SmlParser.h"
#include "detail/SmlFormats.h"
#include "z_value.h"

namespace secs_detail {

namespace {

// Bounds the data bytes of an item, the members of a list and a written count alike.
const unsigned long kMaxLength = ZS2ItemHeader::MAX_LENGTH;

// The notation is ASCII: its characters are classed without the C locale.
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A value token ends at white space, at a mark of the notation and at the
// start of a comment.
bool endsToken(const std::string& text, size_t at)
{
    char c = text[at];
    if (isSpace(c) || c == '<' || c == '>' || c == '"' || c == '[' || c == ']')
        return true;
    return c == '/' && at + 1 < text.size() && (text[at + 1] == '*' || text[at + 1] == '/');
}

// Long runs of digits are shown by their start only.
std::string clip(const std::string& text)
{
    return text.size() > 20 ? text.substr(0, 20) + "..." : text;
}

// For the reasons of refusals: 1 gives "1 byte", 0 and 2 give "0 bytes" and "2 bytes".
std::string counted(size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The item's name as a reason shows it: its format and the count written.
std::string shownName(const SmlFormat& format, long count)
{
    std::string name = format.name;
    return count < 0 ? name : name + "[" + std::to_string(count) + "]";
}

// Puts the item header of `length` (bytes, or members of a list) in front of
// the item's data, which begins at `at`.
void insertHeader(int code, size_t length, std::vector<unsigned char>& out, size_t at)
{
    // The callers have already held `length` to kMaxLength, so the conversion to int keeps its
    // value.
    ZS2ItemHeader header;
    header.set(code, static_cast<int>(length));
    // Only bytes from `at` onward move, so the offsets that enclosing lists keep stay right. For
    // `<L <U1 5>>` the data byte 5 is written first, then the U1 header in front of it, then the
    // list header in front of both, at the same offset.
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), header.bytes(), header.bytes() + header.size());
}

}  // namespace

SmlReader::SmlReader(const std::string& text) : m_text(text) {}

int SmlReader::next(SmlHeader& header, std::vector<unsigned char>& body)
{
    if (m_refused)
        return -1;
    if (atEnd())
        return 0;
    // atEnd() also returns false for a comment that does not end, so the refusal has to be tested
    // before a header is read.
    if (m_refused || !this->header(header))
        return -1;
    const std::string name = "S" + std::to_string(header.stream) + "F" + std::to_string(header.function);
    for (;;) {
        if (!blank())
            return -1;
        // An S here can only begin the next message, as items begin with '<'. It is left unread
        // for the next call, so "S1F1 S1F2" gives two messages.
        if (!more() || upper(peek()) == 'S')
            return 1;
        if (peek() == '.') {
            ++m_at;
            return 1;
        }
        if (peek() != '<') {
            fail(m_at, "expected '<' or '.' after " + name + ", found " + found());
            return -1;
        }
        // The offset must be noted before item() moves past the '<'.
        header.itemsAt.push_back(m_at);
        if (!item(body, 1))
            return -1;
    }
}

bool SmlReader::atEnd()
{
    if (!blank())
        return false;
    m_where = m_at;
    return !more();
}

std::string SmlReader::position(size_t offset) const
{
    size_t line = 1, lineStart = 0;
    for (size_t i = 0; i < offset && i < m_text.size(); ++i) {
        if (m_text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(offset - lineStart + 1);
}

// S<stream>F<function>, then W for the wait bit.
bool SmlReader::header(SmlHeader& header)
{
    // Clears what an earlier message left in a reused header, its item offsets among them.
    header = SmlHeader();
    header.headerAt = m_at;
    const std::string expected = "expected a message header such as S1F13, found ";
    unsigned long stream = 0, function = 0;
    if (upper(peek()) != 'S')
        return fail(m_at, expected + found());
    ++m_at;
    if (!number(127, "stream", stream))
        return false;
    if (!more() || upper(peek()) != 'F')
        return fail(m_at, expected + found());
    ++m_at;
    if (!number(255, "function", function) || !blank())
        return false;
    // W counts only when no letter or digit follows it. "S1F1 W" sets the wait bit; in "S1F1 WAIT"
    // the W stays unread and next() refuses it as neither an item nor a '.'.
    if (more() && upper(peek()) == 'W' && (m_at + 1 == m_text.size() || !isAlnum(m_text[m_at + 1]))) {
        header.wait = true;
        ++m_at;
    }
    if (!blank())
        return false;
    header.stream = static_cast<int>(stream);
    header.function = static_cast<int>(function);
    header.bodyAt = m_at;
    return true;
}

// Reads decimal digits at the current position, with no sign and no white space in front. `field`
// only serves the reason given on refusal.
bool SmlReader::number(unsigned long limit, const char* field, unsigned long& value)
{
    size_t start = m_at;
    while (more() && isDigit(peek()))
        ++m_at;
    if (start == m_at)
        return fail(m_at, std::string("expected the ") + field + " number of the message header, found " + found());
    std::from_chars_result r = std::from_chars(m_text.data() + start, m_text.data() + m_at, value);
    // Both tests are needed: when the digits overflow, from_chars reports an error and leaves
    // `value` unchanged, so the limit alone would not catch it.
    if (r.ec != std::errc() || value > limit)
        return fail(start, std::string(field) + " " + clip(m_text.substr(start, m_at - start)) +
                               " is out of range (0 to " + std::to_string(limit) + ")");
    return true;
}

// At the '<' of an item.
bool SmlReader::item(std::vector<unsigned char>& out, int depth)
{
    size_t start = m_at++;
    if (!blank())
        return false;
    size_t nameAt = m_at;
    while (more() && isAlnum(peek()))
        ++m_at;
    if (nameAt == m_at)
        return fail(nameAt, "expected an item format after '<', found " + found());
    const SmlFormat* format = smlFormatNamed(m_text.substr(nameAt, m_at - nameAt));
    if (!format)
        return fail(nameAt, "unknown item format '" + clip(m_text.substr(nameAt, m_at - nameAt)) + "'");
    // -1 stands for no count written, which differs from a written [0]: `<U1 5>` is accepted and
    // `<U1[0] 5>` is refused.
    long count = -1;
    size_t countAt = nameAt;
    if (!blank() || !this->count(count, countAt))
        return false;
    if (format->kind == SML_LIST)
        return list(start, count, countAt, out, depth);
    // `out` already holds the items read before this one, so the length is measured from here.
    size_t dataAt = out.size();
    if (!values(*format, start, out))
        return false;
    // values() returns true both at the '>' and at the end of the text; the two are told apart
    // here.
    if (!more() || peek() != '>')
        return fail(start, shownName(*format, count) + " is not closed: the text ends before its '>'");
    ++m_at;
    size_t length = out.size() - dataAt;
    // The size is 0 only for L, which has gone to list() above. `<U2[2] 1 2 3>` gives 6 bytes, 6 /
    // 2 = 3 elements, and is refused with "U2[2] holds 3 elements" at its '['.
    size_t elements = length / format->size;
    if (count >= 0 && elements != static_cast<size_t>(count)) {
        bool bytes = format->kind == SML_TEXT || format->kind == SML_BINARY;
        return fail(countAt, shownName(*format, count) + " holds " +
                                 (bytes ? counted(elements, "byte", "bytes") : counted(elements, "element", "elements")));
    }
    insertHeader(format->code, length, out, dataAt);
    return true;
}

// An optional [count] after the format.
bool SmlReader::count(long& count, size_t& countAt)
{
    // Without a bracket both arguments keep what the caller set: no count, and the format name as
    // the place to report.
    if (!more() || peek() != '[')
        return true;
    countAt = m_at++;
    if (!blank())
        return false;
    size_t digitsAt = m_at;
    while (more() && isDigit(peek()))
        ++m_at;
    if (digitsAt == m_at)
        return fail(m_at, "expected a count after '[', found " + found());
    unsigned long n = 0;
    std::from_chars_result r = std::from_chars(m_text.data() + digitsAt, m_text.data() + m_at, n);
    // An overflow leaves `n` at 0, which would pass as a count, so the error code is tested as
    // well.
    if (r.ec != std::errc() || n > kMaxLength)
        return fail(digitsAt, "the count " + clip(m_text.substr(digitsAt, m_at - digitsAt)) +
                                  " is out of range (0 to " + std::to_string(kMaxLength) + ")");
    if (!blank())
        return false;
    if (!more() || peek() != ']')
        return fail(m_at, "expected ']' after the count, found " + found());
    ++m_at;
    count = static_cast<long>(n);
    return true;
}

bool SmlReader::list(size_t start, long count, size_t countAt, std::vector<unsigned char>& out, int depth)
{
    auto name = [count] { return count < 0 ? std::string("L") : "L[" + std::to_string(count) + "]"; };
    // Only lists are held to this depth: a value inside the deepest list allowed arrives one level
    // further down and is still accepted.
    if (depth > ZS2SmlParser::MAX_DEPTH)
        return fail(start, "lists nest deeper than " + std::to_string(ZS2SmlParser::MAX_DEPTH));
    size_t headerAt = out.size();
    size_t members = 0;
    for (;;) {
        if (!blank())
            return false;
        if (!more())
            return fail(start, name() + " is not closed: the text ends before its '>'");
        if (peek() == '>')
            break;
        if (peek() != '<') {
            // Once the written count is reached only the '>' can be right, so the reason names
            // that alone: `<L[1] <U1 1> 5>` gives "expected '>' after the members of L[1], found
            // '5'".
            if (count >= 0 && members == static_cast<size_t>(count))
                return fail(m_at, "expected '>' after the members of " + name() + ", found " + found());
            return fail(m_at, "expected '<' or '>' in the members of " + name() + ", found " + found());
        }
        // Tested before the next member is read, so a list of exactly kMaxLength members still
        // passes.
        if (members == kMaxLength)
            return fail(m_at, name() + " holds more than " + std::to_string(kMaxLength) + " members");
        if (!item(out, depth + 1))
            return false;
        ++members;
    }
    ++m_at;
    // Too few and too many members both show up only at the closing '>'. The place reported is the
    // '[' of the count, not the member in excess.
    if (count >= 0 && members != static_cast<size_t>(count))
        return fail(countAt, name() + " holds " + counted(members, "member", "members"));
    insertHeader(Z_LIST, members, out, headerAt);
    return true;
}

// The values up to the item's '>', appended as wire bytes.
bool SmlReader::values(const SmlFormat& format, size_t start, std::vector<unsigned char>& data)
{
    // The limit below is for this item alone, not for all of `data`.
    const size_t dataAt = data.size();
    for (;;) {
        if (!blank())
            return false;
        if (!more() || peek() == '>')
            return true;
        if (peek() == '"') {
            if (format.kind != SML_TEXT)
                return fail(m_at, std::string("a text in quotes is not a value of ") + format.name);
            if (!quoted(format, data))
                return false;
        } else if (peek() == '<' || peek() == '[' || peek() == ']') {
            return fail(m_at, std::string("expected a value or '>' in ") + format.name + ", found " + found());
        } else {
            // token() moves m_at on, so the start is kept for the reason. The token has at least
            // one character here, since blank() and the tests above have taken everything that
            // could end it at once; the loop therefore always advances.
            size_t tokenAt = m_at;
            std::string why;
            if (!readSmlValue(format, token(), data, why))
                return fail(tokenAt, why);
        }
        if (data.size() - dataAt > kMaxLength)
            return fail(start, std::string(format.name) + " holds more than " + std::to_string(kMaxLength) + " bytes");
    }
}

// A text in quotes: its bytes as they stand; it ends on its line.
bool SmlReader::quoted(const SmlFormat& format, std::vector<unsigned char>& data)
{
    size_t open = m_at++;
    size_t from = m_at;
    while (more() && peek() != '"') {
        unsigned char c = static_cast<unsigned char>(peek());
        if (c == '\n' || c == '\r')
            return fail(open, "the text in quotes does not end on its line");
        // Bytes from 0x80 up are let through unchanged, though the printer writes them outside the
        // quotes in hexadecimal.
        if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", c);
            return fail(m_at, std::string("a text in quotes of ") + format.name + " cannot hold the byte " + hex +
                                  "; write it as " + hex + " outside the quotes");
        }
        ++m_at;
    }
    if (!more())
        return fail(open, "the text in quotes does not end");
    // Nothing is appended until the closing quote is found. The bytes join those of earlier runs,
    // so "ab" 0x00 "cd" gives five bytes.
    data.insert(data.end(), m_text.begin() + static_cast<std::ptrdiff_t>(from),
                m_text.begin() + static_cast<std::ptrdiff_t>(m_at));
    ++m_at;
    return true;
}

// White space and comments.
bool SmlReader::blank()
{
    // Loops because comments and white space may alternate. True means that m_at is at the end or
    // at a character that belongs to the notation; false comes only from a comment that does not
    // end.
    while (more()) {
        if (isSpace(peek())) {
            ++m_at;
            continue;
        }
        if (peek() != '/' || m_at + 1 == m_text.size())
            return true;
        char second = m_text[m_at + 1];
        if (second == '*') {
            size_t end = m_text.find("*/", m_at + 2);
            if (end == std::string::npos)
                return fail(m_at, "the comment does not end");
            m_at = end + 2;
        } else if (second == '/') {
            // Stops at the line feed, which the next round takes as white space.
            size_t end = m_text.find('\n', m_at);
            m_at = end == std::string::npos ? m_text.size() : end;
        } else {
            return true;
        }
    }
    return true;
}

std::string SmlReader::token()
{
    size_t start = m_at;
    while (more() && !endsToken(m_text, m_at))
        ++m_at;
    return m_text.substr(start, m_at - start);
}

std::string SmlReader::found() const
{
    if (!more())
        return "the end of the text";
    // isprint is undefined for negative values other than EOF, which a plain char may hold, hence
    // the unsigned char.
    unsigned char c = static_cast<unsigned char>(peek());
    if (std::isprint(c))
        return std::string("'") + static_cast<char>(c) + "'";
    char text[16];
    std::snprintf(text, sizeof text, "the byte 0x%02X", c);
    return text;
}

// Always returns false, so that callers can record the reason and leave in one statement.
// m_refused then makes each later next() return -1 at once.
bool SmlReader::fail(size_t at, const std::string& why)
{
    m_refused = true;
    m_where = at;
    m_why = why;
    return false;
}

}  // namespace secs_detail
