/*
 * Escapes text byte by byte into printable ASCII. Both forms share appendByte; the XML form first
 * looks for an entity, so backslashes and unprintable bytes come out the same in either.
 */
#include "detail/PrintEscape.h"

namespace secs_detail {

namespace {

// The predefined XML entity of a markup character, or null.
const char* xmlEntity(unsigned char c)
{
    switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&apos;";
    default: return nullptr;
    }
}

void appendByte(std::string& out, unsigned char c)
{
    static const char kHex[] = "0123456789ABCDEF";
    if (c == '\\') {
        out += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
        out += static_cast<char>(c);
    } else {
        out += "\\x";
        // The high four bits give the first digit: 0x1F becomes "\x1F". The byte must be unsigned,
        // as a negative char would index before kHex.
        out += kHex[c >> 4];
        out += kHex[c & 0x0F];
    }
}

}  // namespace

std::string plainText(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes)
        appendByte(out, static_cast<unsigned char>(c));
    return out;
}

std::string xmlText(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const char* entity = xmlEntity(static_cast<unsigned char>(c));
        if (entity)
            out += entity;
        else
            appendByte(out, static_cast<unsigned char>(c));
    }
    return out;
}

}  // namespace secs_detail
