/*
 * Converts whole strings in both directions through a vector of UTF-16 code units. Text for Java
 * is built in that vector and handed over by newString; text from Java is first copied out by
 * charsOf. The UTF-8 pair works on single code points in between, with surrogate pairs joined or
 * split on the way. An output string is changed only after the copy from Java has succeeded.
 */
#include "detail/JavaText.h"

#include <vector>

#include "detail/JniSupport.h"

namespace secs_jni {

namespace {

const char32_t kReplacement = 0xFFFD;

jstring newString(JNIEnv* env, const std::vector<jchar>& chars)
{
    jstring text = env->NewString(chars.data(), static_cast<jsize>(chars.size()));
    return failed(env) ? nullptr : text;
}

bool charsOf(JNIEnv* env, jstring text, std::vector<jchar>& out)
{
    jsize length = env->GetStringLength(text);
    out.resize(static_cast<std::size_t>(length));
    env->GetStringRegion(text, 0, length, out.data());
    return !failed(env);
}

void appendUtf16(std::vector<jchar>& out, char32_t c)
{
    if (c < 0x10000) {
        out.push_back(static_cast<jchar>(c));
        return;
    }
    // The remaining 20 bits are split ten and ten over a surrogate pair: U+1F600 leaves 0xF600,
    // giving 0xD83D and 0xDE00.
    c -= 0x10000;
    out.push_back(static_cast<jchar>(0xD800 + (c >> 10)));
    out.push_back(static_cast<jchar>(0xDC00 + (c & 0x3FF)));
}

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one UTF-8 sequence at bytes[i], advancing i; an ill-formed one
// (a stray continuation byte, a truncated, overlong or surrogate sequence)
// gives U+FFFD and skips one byte.
char32_t nextUtf8(const std::string& bytes, std::size_t& i)
{
    unsigned char lead = static_cast<unsigned char>(bytes[i++]);
    if (lead < 0x80)
        return lead;
    int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    // Stops before reading past the end, with i just behind the lead: a final E2 82 gives U+FFFD
    // for E2 and, on the next call, another for 82.
    if (extra < 0 || lead > 0xF4 || i + extra > bytes.size())
        return kReplacement;
    // Keeps the lead's payload bits: mask 0x1F, 0x0F or 0x07 for one, two or three continuation
    // bytes.
    char32_t c = lead & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        unsigned char next = static_cast<unsigned char>(bytes[i + k]);
        if ((next & 0xC0) != 0x80)
            return kReplacement;
        c = (c << 6) | (next & 0x3F);
    }
    // The smallest code point each length may carry, indexed by extra: C0 80 decodes to 0, below
    // 0x80, and is refused as overlong.
    static const char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return kReplacement;
    i += extra;
    return c;
}

}  // namespace

jstring latin1String(JNIEnv* env, const std::string& bytes)
{
    std::vector<jchar> chars(bytes.size());
    // The cast to unsigned char prevents sign extension where char is signed: byte 0xE9 must
    // become U+00E9, not U+FFE9.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        chars[i] = static_cast<unsigned char>(bytes[i]);
    return newString(env, chars);
}

bool latin1Bytes(JNIEnv* env, jstring text, std::string& out)
{
    std::vector<jchar> chars;
    if (!charsOf(env, text, chars))
        return false;
    out.clear();
    out.reserve(chars.size());
    for (jchar c : chars)
        out += static_cast<char>(c <= 0xFF ? c : '?');
    return true;
}

jstring utf8String(JNIEnv* env, const std::string& bytes)
{
    std::vector<jchar> chars;
    chars.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();)
        appendUtf16(chars, nextUtf8(bytes, i));
    return newString(env, chars);
}

bool utf8Bytes(JNIEnv* env, jstring text, std::string& out)
{
    std::vector<jchar> chars;
    if (!charsOf(env, text, chars))
        return false;
    out.clear();
    for (std::size_t i = 0; i < chars.size(); ++i) {
        char32_t c = chars[i];
        bool high = c >= 0xD800 && c <= 0xDBFF;
        // Joins a valid pair and steps over its low half: D83D DE00 gives 0x10000 + 0xF400 + 0x200
        // = U+1F600.
        if (high && i + 1 < chars.size() && chars[i + 1] >= 0xDC00 && chars[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (chars[++i] - 0xDC00);
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = kReplacement;
        appendUtf8(out, c);
    }
    return true;
}

}  // namespace secs_jni
