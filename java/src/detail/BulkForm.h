// The bulk form of a message body: the items of a whole message in one byte
// block, so that a conversion crosses the JNI boundary once per message
// instead of several times per item. The natives write it and the Java class
// com.talvik.secs.ItemReader builds the Java objects from it; the Java class
// com.talvik.secs.ItemWriter writes it from Java objects and the natives
// decode it. Both sides keep to the layout below (all numbers big-endian):
//
//   item record   tag 0 (list item):   u32 n, then n item records
//                 tag 1 (plain item):  u32 name, then a value record
//                 tag 2 (no value):    u32 name, i32 the item's format code
//                 tag 3 (Java object): u32 object, a Java item to convert
//                                      member by member (from Java only)
//                 tag 4 (Java list):   u32 object, a Java list to convert
//                                      member by member (from Java only)
//   value record  u8 format code, with 0x40 when the value is the array
//                 form rather than the single value (from Java only), then
//                 list (0):            u32 n, then n value records
//                 binary, ASCII, JIS-8: u32 n, then n bytes
//                 2-byte characters:   u32 string
//                 (from Java, 0xFFFFFFFF in place of n or of the string
//                 stands for a null value)
//                 numbers, boolean:    u32 n, then n elements of the
//                                      format's size (boolean: one byte,
//                                      0 or 1; floats: their IEEE bits)
//
// "name", "string" and "object" are indices into a table of Java objects
// that travels beside the bytes: item names and 2-byte character texts as
// Java strings (converted here, once per distinct name in a message), and
// the Java objects that the Java side leaves to the member-by-member
// converters, because they are not of the plain classes it converts itself.
// To Java the table is a String[] of its own; from Java it is one Object[]
// whose entry 0 is the byte[] of the block, so its indices begin at 1.
//
// Internal to the Java binding.
#ifndef SECS_JNI_DETAIL_BULKFORM_H
#define SECS_JNI_DETAIL_BULKFORM_H

#include <jni.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

class ZS2ItemType;

namespace secs_jni {

enum BulkTag : unsigned char {
    kBulkList = 0,
    kBulkItem = 1,
    kBulkNoValue = 2,
    kBulkObjectItem = 3,
    kBulkObjectList = 4,
};

// In place of a count or a string index: the value is null (from Java:
// the empty value of the format, as a null value object gives).
const std::uint32_t kBulkNone = 0xFFFFFFFFu;

// An item name of the table, converted once per message; definition is the
// item definition found for it by its first item, then used by the others.
struct BulkName {
    std::string text;
    const ZS2ItemType* definition = nullptr;
};

// The bytes and the string table of one message on its way to Java.
class BulkOut {
public:
    void u8(unsigned value) { m_bytes.push_back(static_cast<unsigned char>(value)); }
    void u32(std::uint32_t value) { element(value); }
    void bytes(const void* data, std::size_t size)
    {
        const unsigned char* begin = static_cast<const unsigned char*>(data);
        m_bytes.insert(m_bytes.end(), begin, begin + size);
    }
    // Binary or single-byte text: the count, then the bytes.
    void counted(const void* data, std::uint32_t size)
    {
        u32(size);
        bytes(data, size);
    }
    // One element big-endian in its own size; a bool as one byte 0 or 1.
    template <typename E>
    void element(E value);

    // The index of the string of a UTF-8 text in the table; key (when not
    // null) names a text that repeats, such as an item definition's name,
    // which then enters the table once.
    std::uint32_t string(const std::string& utf8, const void* key);

    // The bytes as a new Java byte array and the strings as a new Java
    // String array (local references); null when Java threw (logged).
    jbyteArray javaBytes(JNIEnv* env) const;
    jobjectArray javaStrings(JNIEnv* env, jclass stringClass) const;

private:
    std::vector<unsigned char> m_bytes;
    std::vector<std::string> m_strings;
    std::unordered_map<const void*, std::uint32_t> m_keys;
};

// The bytes and the object table of one message from Java. Every read checks
// what is left first; a short or malformed block reads as a failure.
class BulkIn {
public:
    // objects is the Java Object[] whose element 0 is the byte[] of the
    // bulk form and whose further elements are the table; borrowed, as is
    // stringClass ("java/lang/String").
    BulkIn(JNIEnv* env, jobjectArray objects, jclass stringClass);
    bool ok() const { return m_ok; }

    bool u8(unsigned& value);
    bool u32(std::uint32_t& value) { return element(value); }
    std::size_t left() const { return m_bytes.size() - m_at; }
    // n bytes in place, or null when fewer are left.
    const unsigned char* bytes(std::size_t n);
    template <typename E>
    bool element(E& value);

    // Entry i of the table as a new local reference; null when there is none.
    jobject object(std::uint32_t index);
    // The UTF-8 bytes of the Java string at entry i.
    bool string(std::uint32_t index, std::string& utf8);
    // The item name at entry i, converted on its first use; null when the
    // entry is no string.
    BulkName* name(std::uint32_t index);

private:
    JNIEnv* m_env;
    jobjectArray m_objects;
    jclass m_stringClass;
    std::vector<unsigned char> m_bytes;
    std::size_t m_at = 0;
    bool m_ok = false;
    std::unordered_map<std::uint32_t, BulkName> m_names;
};

// The unsigned integer of an element's size, through which it travels.
template <typename E>
using BulkBits = std::conditional_t<sizeof(E) == 1, std::uint8_t,
                 std::conditional_t<sizeof(E) == 2, std::uint16_t,
                 std::conditional_t<sizeof(E) == 4, std::uint32_t, std::uint64_t>>>;

template <typename E>
void BulkOut::element(E value)
{
    if constexpr (std::is_same<E, bool>::value) {
        u8(value ? 1 : 0);
    } else {
        BulkBits<E> bits;
        std::memcpy(&bits, &value, sizeof bits);
        for (int shift = 8 * (sizeof bits - 1); shift >= 0; shift -= 8)
            m_bytes.push_back(static_cast<unsigned char>(bits >> shift));
    }
}

template <typename E>
bool BulkIn::element(E& value)
{
    const unsigned char* at = bytes(std::is_same<E, bool>::value ? 1 : sizeof(E));
    if (!at)
        return false;
    if constexpr (std::is_same<E, bool>::value) {
        value = at[0] != 0;
    } else {
        BulkBits<E> bits = 0;
        for (std::size_t i = 0; i < sizeof bits; ++i)
            bits = static_cast<BulkBits<E>>((bits << 8) | at[i]);
        std::memcpy(&value, &bits, sizeof bits);
    }
    return true;
}

}  // namespace secs_jni

#endif
