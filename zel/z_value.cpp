/*
 * Holds one SECS-II item as a format code, element size, count and an 8-byte data union, and
 * copies, converts, parses and prints it. Constructors, assignments and most set operations have
 * z_value_ops build a Content and put it in place with store or replace. The code, together with
 * the hold flags, decides which union member is live and what release deletes, so these fields
 * must change together. Number getters and printing go through the format table, whose entry gives
 * the kind and width used to read the raw bytes. Lists recurse through their members for copying,
 * sizing and printing.
 */
#include "z_value.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "zellib.h"

namespace {

// What the data of a format holds and how its elements convert and print.
enum Kind { K_NONE, K_LIST, K_BINARY, K_BOOLEAN, K_TEXT, K_SIGNED, K_UNSIGNED, K_FLOAT };

// A null name marks a code that has no entry; entryOf relies on that. A size of 0 is used for
// lists, which have no fixed element width.
struct FormatEntry {
    const char* name;   // format name
    const char* sml;    // SML name
    int size;           // element size in bytes
    Kind kind;
};

// Pairs a code with its entry, so that the rows can be listed in an order that does not depend on
// the numeric codes.
struct FormatRow {
    int code;
    FormatEntry entry;
};

// The SECS-II item formats of SEMI E5 with their names.
constexpr FormatRow kFormatRows[] = {
    {Z_LIST, {"list", "L", 0, K_LIST}},
    {Z_BINARY, {"binary", "B", 1, K_BINARY}},
    {Z_BOOLEAN, {"boolean", "BOOLEAN", 1, K_BOOLEAN}},
    {Z_ASCII, {"ascii", "A", 1, K_TEXT}},
    {Z_JIS, {"jis", "J", 1, K_TEXT}},
    {Z_UNICODE, {"utf-8", "UNICODE", 1, K_TEXT}},
    {Z_INT8, {"int8", "I8", 8, K_SIGNED}},
    {Z_INT1, {"int1", "I1", 1, K_SIGNED}},
    {Z_INT2, {"int2", "I2", 2, K_SIGNED}},
    {Z_INT4, {"int4", "I4", 4, K_SIGNED}},
    {Z_FLOAT8, {"float8", "F8", 8, K_FLOAT}},
    {Z_FLOAT4, {"float4", "F4", 4, K_FLOAT}},
    {Z_UINT8, {"uint8", "U8", 8, K_UNSIGNED}},
    {Z_UINT1, {"uint1", "U1", 1, K_UNSIGNED}},
    {Z_UINT2, {"uint2", "U2", 2, K_UNSIGNED}},
    {Z_UINT4, {"uint4", "U4", 4, K_UNSIGNED}},
};

// Format codes are 6 bits wide.
constexpr int kCodeCount = 64;

// Indexed directly by format code, which makes a lookup one bounds check and one array access.
struct FormatTable {
    FormatEntry byCode[kCodeCount];
};

// Runs at compile time, so a row whose code lies outside the table stops the build instead of
// writing out of bounds.
constexpr FormatTable buildFormatTable()
{
    // The empty braces null the names of codes that no row fills in; entryOf reports those codes
    // as unnamed.
    FormatTable table{};
    for (const FormatRow& row : kFormatRows)
        table.byCode[row.code] = row.entry;
    return table;
}

// Being a compile-time constant, the table is ready before dynamic initialization starts, so
// global values such as z_value::zero do not depend on initialization order.
constexpr FormatTable kFormats = buildFormatTable();

// The entry of a named code, null for every other code.
const FormatEntry* entryOf(int code)
{
    // The range tests come first because callers pass arbitrary codes, including negative ones
    // from arrayEntry, and the name may be read only for a valid index.
    if (code < 0 || code >= kCodeCount || !kFormats.byCode[code].name)
        return nullptr;
    return &kFormats.byCode[code];
}

// Codes whose data is a vector of members: the list codes, and the bare array
// flag, which prints as a list.
bool holdsVector(int code) { return z_value::isListCode(code) || code == Z_ARRAY; }

// Array codes (element code plus the flag) hold a separate element block.
bool holdsBlock(int code) { return code > Z_ARRAY && code < 2 * Z_ARRAY && code != Z_LIST_ALT2; }

// True for codes whose union member is a pointer. It must cover the same codes as the branches of
// duplicate and release: a heap format known to one and not the others would be shared, leaked or
// freed wrongly.
bool holdsHeap(int code)
{
    return z_value::isTextCode(code) || holdsVector(code) || code == Z_BINARY || holdsBlock(code);
}

const char kIllegalFormat[] = "z_value: Illegal format 0x%x \n";

// The 64-bit limits are tested against 2^63 because INT64_MAX has no exact double; it would round
// up to this same value.
constexpr double kTwoTo63 = 9223372036854775808.0;

// Truncation toward zero; values beyond the 64-bit range saturate, NaN gives 0.
std::int64_t truncSigned(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= kTwoTo63)
        return INT64_MAX;
    // Exactly -2^63 is representable, so it passes this test and is converted normally; values
    // below it saturate.
    if (v < -kTwoTo63)
        return INT64_MIN;
    return static_cast<std::int64_t>(v);
}

std::uint64_t truncUnsigned(double v)
{
    // The negated comparison also catches NaN, which gives 0. Negative values go through the
    // signed conversion and wrap: -1.0 becomes 2^64 - 1, which setDouble then stores as 255 in a
    // one-byte unsigned value.
    if (!(v >= kTwoTo63))
        return static_cast<std::uint64_t>(truncSigned(v));
    if (v >= 2 * kTwoTo63)
        return UINT64_MAX;
    return static_cast<std::uint64_t>(v);
}

// Copies bytes instead of casting the pointer, so p needs no alignment for T and no aliasing rule
// is broken. The caller guarantees sizeof(T) readable bytes.
template <typename T>
T load(const unsigned char* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

double readFloat(const FormatEntry& e, const unsigned char* p)
{
    return e.size == 4 ? load<float>(p) : load<double>(p);
}

// Names the four kinds that readInteger accepts. getIntAt uses it to tell a format without a
// conversion (0) from an element that cannot be read (-1).
bool convertible(const FormatEntry& e)
{
    return e.kind == K_BOOLEAN || e.kind == K_SIGNED || e.kind == K_UNSIGNED || e.kind == K_FLOAT;
}

// One element at p (host order) as a 64-bit integer; false for kinds without
// an integer conversion.
bool readInteger(const FormatEntry& e, const unsigned char* p, std::int64_t& out)
{
    switch (e.kind) {
    case K_BOOLEAN:
        out = p[0] != 0;
        return true;
    case K_SIGNED:
        // The branches share the type int64_t, so a narrow element is sign-extended: the byte 0xFF
        // read as int1 gives -1, while the unsigned case below gives 255.
        out = e.size == 1 ? load<std::int8_t>(p)
            : e.size == 2 ? load<std::int16_t>(p)
            : e.size == 4 ? load<std::int32_t>(p)
                          : load<std::int64_t>(p);
        return true;
    case K_UNSIGNED:
        // A uint8 value of 2^63 or more comes out negative with its bits unchanged. Callers that
        // need the unsigned number cast it back, as appendNumber and getUInt2 do.
        out = e.size == 1 ? load<std::uint8_t>(p)
            : e.size == 2 ? load<std::uint16_t>(p)
            : e.size == 4 ? load<std::uint32_t>(p)
                          : static_cast<std::int64_t>(load<std::uint64_t>(p));
        return true;
    case K_FLOAT:
        out = truncSigned(readFloat(e, p));
        return true;
    default:
        return false;
    }
}

// "%f" without its trailing zeros; the decimal point and the first character stay.
void appendFloat(std::string& out, double v)
{
    std::string text;
    z_appendf(text, "%f", v);
    size_t end = text.size();
    // 1.5 is printed as "1.500000" and cut to "1.5"; 2 becomes "2." because the loop stops at the
    // decimal point.
    while (end > 1 && text[end - 1] == '0')
        --end;
    out.append(text, 0, end);
}

// Prints one boolean or numeric element; false for other kinds.
bool appendNumber(std::string& out, const FormatEntry& e, const unsigned char* p)
{
    std::int64_t v = 0;
    if (e.kind == K_BOOLEAN)
        out += p[0] ? "TRUE" : "FALSE";
    else if (e.kind == K_FLOAT)
        appendFloat(out, readFloat(e, p));
    else if (e.kind == K_SIGNED && readInteger(e, p, v))
        z_appendf(out, "%" PRId64, v);
    else if (e.kind == K_UNSIGNED && readInteger(e, p, v))
        z_appendf(out, "%" PRIu64, static_cast<std::uint64_t>(v));
    else
        return false;
    return true;
}

// SEMI E5 binary text: hexadecimal tokens separated by blanks; reading starts
// at the first decimal digit and resumes at the next one after each token.
std::vector<unsigned char> parseBytes(const std::string& text)
{
    static const char kDigits[] = "0123456789";
    std::vector<unsigned char> bytes;
    size_t pos = text.find_first_of(kDigits);
    // Text without a decimal digit still gives one zero byte, so the result is not empty and its
    // data pointer is usable.
    if (pos == std::string::npos)
        bytes.push_back(0);
    while (pos != std::string::npos) {
        size_t end = text.find(' ', pos);
        std::string token = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        // The cast keeps the low 8 bits, so the token 1FF gives 0xFF. "0x0A 1F" gives the two
        // bytes 0x0A and 0x1F, since base 16 accepts the 0x prefix.
        bytes.push_back(static_cast<unsigned char>(std::strtoul(token.c_str(), nullptr, 16)));
        pos = end == std::string::npos ? end : text.find_first_of(kDigits, end);
    }
    return bytes;
}

// Maps a C++ type to its format code. The general template has no body, so a type without a
// specialization below cannot be built into a scalar.
template <typename T> constexpr int codeOf();
template <> constexpr int codeOf<bool>() { return Z_BOOLEAN; }
// A char is a one-byte number here, not text: the value made from 'A' is an int1 of 65.
template <> constexpr int codeOf<char>() { return Z_INT1; }
template <> constexpr int codeOf<unsigned char>() { return Z_UINT1; }
template <> constexpr int codeOf<short>() { return Z_INT2; }
template <> constexpr int codeOf<unsigned short>() { return Z_UINT2; }
template <> constexpr int codeOf<int>() { return Z_INT4; }
template <> constexpr int codeOf<unsigned int>() { return Z_UINT4; }
template <> constexpr int codeOf<float>() { return Z_FLOAT4; }
template <> constexpr int codeOf<double>() { return Z_FLOAT8; }
template <> constexpr int codeOf<std::int64_t>() { return Z_INT8; }
template <> constexpr int codeOf<std::uint64_t>() { return Z_UINT8; }

}  // namespace

// The bodies shared by the constructors, assignments and set operations. Every
// replacement builds the new content first and releases the old one last, so
// that a value may be filled from its own text, vector or members.
struct z_value_ops {
    typedef z_value::Data Data;

    // A plain snapshot of a value's fields. It has no destructor and owns nothing by itself, so
    // each Content that carries heap data must end up either in store or in release.
    struct Content {
        int format;
        int elemSize;
        unsigned int count;
        Data data;
        unsigned char hold;
    };

    // Clears the whole 8-byte union, so that a shorter scalar written over it leaves zeros in the
    // remaining bytes and null pointers read as null.
    static Data none()
    {
        Data d;
        d.ull = 0;
        return d;
    }

    template <typename T>
    static Content scalar(T v)
    {
        Data d = none();
        std::memcpy(&d, &v, sizeof v);
        return {codeOf<T>(), static_cast<int>(sizeof v), 1, d, 0};
    }

    // The count leaves out the terminator. Empty text gets a string object when keepEmpty is set
    // and a null pointer otherwise; size() shows the difference, giving 1 for the first and 0 for
    // the second. A null s gives a null pointer, and its callers pass length 0 with it.
    static Content ascii(const char* s, size_t length, bool keepEmpty)
    {
        Data d = none();
        if (s && (length || keepEmpty))
            d.text = new std::string(s, length);
        return {Z_ASCII, 1, static_cast<unsigned int>(length), d, 0};
    }

    // Returns a new array that release frees with delete[], or null when there is nothing to copy.
    // Code that reads a block therefore has to test the pointer as well as the count.
    static unsigned char* newBlock(const void* source, size_t bytes)
    {
        if (!source || bytes == 0)
            return nullptr;
        unsigned char* block = new unsigned char[bytes];
        std::memcpy(block, source, bytes);
        return block;
    }

    // The count is the size passed in, even when a null source leaves the value without a block.
    static Content binary(const unsigned char* bytes, unsigned int size)
    {
        Data d = none();
        d.bytes = newBlock(bytes, size);
        return {Z_BINARY, 1, size, d, 0};
    }

    // A code that cannot hold a vector gets none: the adopted vector is
    // released and the value is empty.
    static Content adopt(z_value::List* members, int code)
    {
        Data d = none();
        unsigned int count = 0;
        if (members && holdsVector(code)) {
            d.list = members;
            count = static_cast<unsigned int>(members->size());
        } else {
            delete members;
        }
        return {code, 0, count, d, 0};
    }

    // Copies the vector but not the members: both vectors point to the same values. The hold flag
    // stays 0, so release frees the new vector alone, and the caller must keep the members alive
    // as long as this value uses them.
    static Content shared(const z_value::List& members)
    {
        Data d = none();
        d.list = new z_value::List(members);
        return {Z_LIST, 0, static_cast<unsigned int>(members.size()), d, 0};
    }

    // Gives 0 for an element size that is not positive, and widens before multiplying so that
    // large blocks do not overflow 32 bits.
    static size_t blockBytes(const z_value& v)
    {
        return v.m_elemSize > 0 ? static_cast<size_t>(v.m_elemSize) * v.m_count : 0;
    }

    // A deep copy of the source: list members are copied into new values that
    // the copy owns; blocks are never shared.
    static Content duplicate(const z_value& source)
    {
        int code = source.effectiveCode();
        // Starts as a bitwise copy, which is complete for scalars. For heap formats the pointer is
        // still the source's at this point, and the branches below must replace it before the copy
        // is used.
        Content c = {source.m_format, source.m_elemSize, source.m_count, source.m_data, 0};
        if (z_value::isTextCode(code)) {
            c.data.text = source.m_data.text ? new std::string(*source.m_data.text) : nullptr;
        } else if (holdsVector(code)) {
            if (source.m_data.list) {
                c.data.list = new z_value::List;
                c.data.list->reserve(source.m_data.list->size());
                // Copying a member comes back to duplicate through the copy constructor, so nested
                // lists are copied to full depth. Null members stay null, which keeps the
                // positions of the others.
                for (const z_value* member : *source.m_data.list)
                    c.data.list->push_back(member ? new z_value(*member) : nullptr);
                // The new members belong to the copy even if the source only borrowed its own, so
                // this flag is set regardless of the source's.
                c.hold = z_value::HOLD_MEMBERS;
            }
        } else if (code == Z_BINARY) {
            c.data.bytes = newBlock(source.m_data.bytes, source.m_count);
        } else if (holdsBlock(code)) {
            // For a text array the block holds pointers, and those are what is copied; the texts
            // they point to remain shared with the source.
            c.data.bytes = newBlock(source.m_data.block, blockBytes(source));
            // The flag must travel with the block: without it release would see a plain element
            // code and take the pointer for an inline scalar.
            c.hold = source.m_hold & z_value::HOLD_TYPED_ARRAY;
        }
        return c;
    }

    // An identifier's ASCII text is copied; any other value that holds heap
    // content is copied deeply; a scalar gives its first 4 data bytes.
    static Content fromId(const z_value& id, bool keepEmptyText)
    {
        if (id.m_format == Z_ASCII) {
            const std::string* t = id.m_data.text;
            Content c = ascii(t ? t->data() : "", t ? t->size() : 0, keepEmptyText);
            // ascii() sets an element size of 1; the identifier's own size takes its place.
            c.elemSize = id.m_elemSize;
            return c;
        }
        if (holdsHeap(id.effectiveCode()))
            return duplicate(id);
        Content c = {id.m_format, id.m_elemSize, id.m_count, none(), 0};
        std::memcpy(&c.data, &id.m_data, 4);
        return c;
    }

    // Frees what a snapshot points to, but cannot reset the value it came from. That value must
    // already hold other content, be about to end, or be cleared by the caller.
    static void release(const Content& c)
    {
        // A typed array may carry the plain code of its elements in format, with the hold flag
        // marking the block. Adding the array flag sends it to the delete[] branch.
        int code = (c.hold & z_value::HOLD_TYPED_ARRAY) ? (c.format | Z_ARRAY) : c.format;
        if (z_value::isTextCode(code)) {
            delete c.data.text;
        } else if (holdsVector(code)) {
            // Members are deleted only when this content owns them; borrowed ones from shared or
            // adopt are left alone, while the vector itself is freed in both cases.
            if (c.data.list && (c.hold & z_value::HOLD_MEMBERS))
                for (z_value* member : *c.data.list)
                    delete member;
            delete c.data.list;
        } else if (code == Z_BINARY || holdsBlock(code)) {
            delete[] c.data.bytes;
        }
    }

    // Before old content is released for a vector being adopted: the owned
    // members that the new vector holds as well pass to the caller with it
    // (they leave the old vector, which releases the rest).
    static void handOver(Content& old, const z_value::List* adopted)
    {
        // Nothing is handed over unless the old content is a list that owns its members, since
        // release deletes no members otherwise.
        if (!adopted || !(old.hold & z_value::HOLD_MEMBERS) || !holdsVector(old.format) || !old.data.list)
            return;
        std::vector<const z_value*> handed(adopted->begin(), adopted->end());
        // std::less gives a total order over unrelated pointers, which the plain < operator does
        // not promise; sorting and searching both need it.
        std::less<const z_value*> before;
        std::sort(handed.begin(), handed.end(), before);
        // If the old list owns a and b and the new vector holds b and c, b is nulled here, a is
        // deleted by the later release, and b and c are the caller's.
        for (z_value*& member : *old.data.list)
            if (std::binary_search(handed.begin(), handed.end(), member, before))
                member = nullptr;
    }

    static Content contentOf(const z_value& v)
    {
        return {v.m_format, v.m_elemSize, v.m_count, v.m_data, v.m_hold};
    }

    // Overwrites the fields without freeing anything. It suits a value under construction, or one
    // whose old content has been saved first.
    static void store(z_value& v, const Content& c)
    {
        v.m_format = static_cast<short>(c.format);
        v.m_elemSize = static_cast<short>(c.elemSize);
        v.m_count = c.count;
        v.m_data = c.data;
        v.m_hold = c.hold;
    }

    // The order matters: the new content was built by the caller, possibly from data inside v, so
    // the old content may be released only after it has been stored.
    static void replace(z_value& v, const Content& c)
    {
        Content old = contentOf(v);
        store(v, c);
        release(old);
    }

    // Keeps the low bytes that fit the format: 300 stored in a uint1 becomes 44, and -1 stored in
    // an int2 becomes 0xFFFF, which reads back as -1. Clearing the union first leaves no old bytes
    // above a narrow value.
    static void storeInteger(Data& d, const FormatEntry& e, std::uint64_t bits)
    {
        d.ull = 0;
        if (e.kind == K_BOOLEAN)
            d.b = bits != 0;
        else if (e.size == 1)
            d.uc = static_cast<unsigned char>(bits);
        else if (e.size == 2)
            d.us = static_cast<unsigned short>(bits);
        else if (e.size == 4)
            d.ui = static_cast<unsigned int>(bits);
        else
            d.ull = bits;
    }

    // A text value becomes the formatted text (a text object is made when
    // it has none); count is the text's length.
    static void printText(z_value& v, const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        if (!v.m_data.text)
            v.m_data.text = new std::string;
        // The text object is reused and the formatting call appends to it, so the old text has to
        // go first.
        v.m_data.text->clear();
        va_list args;
        va_start(args, format);
        z_vappendf(*v.m_data.text, format, args);
        va_end(args);
        v.m_count = static_cast<unsigned int>(v.m_data.text->size());
    }

    // A float4 takes half of the union; the other half is cleared so that no part of an earlier
    // 8-byte value remains.
    static void storeFloat(Data& d, const FormatEntry& e, double v)
    {
        d.ull = 0;
        if (e.size == 4)
            d.f = static_cast<float>(v);
        else
            d.d = v;
    }

    // The scalar entry of the value's code, null for lists, arrays and
    // unnamed codes.
    static const FormatEntry* scalarEntry(const z_value& v)
    {
        return entryOf(v.effectiveCode());
    }

    // Gives the union's own bytes, which are the data for boolean and numeric scalars only. For
    // text, binary, lists and arrays they are a pointer and must not be read as an element.
    static const unsigned char* inlineBytes(const z_value& v)
    {
        return reinterpret_cast<const unsigned char*>(&v.m_data);
    }

    // The common path of the integer getters. A binary value converts only when it holds exactly
    // one byte; text, lists and unnamed codes give 0, which a caller cannot tell from a stored
    // zero.
    static std::int64_t toInt64(const z_value& v)
    {
        const FormatEntry* e = scalarEntry(v);
        if (!e)
            return 0;
        if (e->kind == K_BINARY)
            return v.m_count == 1 && v.m_data.bytes ? v.m_data.bytes[0] : 0;
        std::int64_t out = 0;
        return readInteger(*e, inlineBytes(v), out) ? out : 0;
    }

    // The element block entry of an array value, or null when its element
    // format has no name. The element width is that of the format (a text
    // element is a pointer to a terminated text).
    static const FormatEntry* arrayEntry(int code, size_t& width)
    {
        // Removing the flag gives the element code. width is set only when an entry is found, so
        // it may be used only after the result has been tested.
        const FormatEntry* e = entryOf(code - Z_ARRAY);
        if (e)
            width = e->kind == K_TEXT ? sizeof(const char*) : static_cast<size_t>(e->size);
        return e;
    }

    // The bytes of element index, or null when the block's element size is
    // too small to hold an element of the format.
    static const unsigned char* element(const z_value& v, unsigned int index, size_t width)
    {
        // Elements are m_elemSize bytes apart, which may exceed width but not fall below it, or a
        // read would run into the next element. The index is not checked here; printArray and
        // getIntAt keep it below m_count.
        if (v.m_elemSize <= 0 || static_cast<size_t>(v.m_elemSize) < width)
            return nullptr;
        return static_cast<const unsigned char*>(v.m_data.block) + static_cast<size_t>(v.m_elemSize) * index;
    }

    // Members are joined by ", " without brackets, and one blank closes the list. A list of 1 and
    // a list of 2 and 3 prints as "1, 2, 3" followed by two blanks, one from each level. A null
    // member prints nothing but keeps its separator.
    static void printList(const z_value& v, std::string& out)
    {
        const z_value::List* members = v.m_data.list;
        if (members)
            for (size_t i = 0; i < members->size(); ++i) {
                if (i)
                    out += ", ";
                if ((*members)[i])
                    out += (*members)[i]->toString();
            }
        out += ' ';
    }

    static void printScalar(const z_value& v, const FormatEntry& e, std::string& out)
    {
        if (e.kind == K_TEXT) {
            if (v.m_data.text)
                out += *v.m_data.text;
        } else if (e.kind == K_BINARY) {
            // The pointer is tested along with the count because a binary value may have a count
            // and no block. The bytes 10 and 255 print as "0x0A 0xFF".
            for (unsigned int i = 0; v.m_data.bytes && i < v.m_count; ++i)
                z_appendf(out, i ? " 0x%02X" : "0x%02X", v.m_data.bytes[i]);
        } else
            appendNumber(out, e, inlineBytes(v));
    }

    static bool printArray(const z_value& v, int code, std::string& out)
    {
        size_t width = 0;
        const FormatEntry* e = arrayEntry(code, width);
        if (!e)
            return false;
        // A binary array, or an array without a block, prints as empty text and still counts as
        // success.
        if (e->kind == K_BINARY || !v.m_data.block)
            return true;
        for (unsigned int i = 0; i < v.m_count; ++i) {
            // A failure here may leave earlier elements in out. get(std::string&) prints into a
            // local text, so its caller does not see the partial result.
            const unsigned char* p = element(v, i, width);
            if (!p)
                return false;
            if (i)
                out += ' ';
            if (e->kind == K_TEXT) {
                // The element is a pointer to terminated text, not the characters themselves; a
                // null pointer prints as an empty pair of quotes.
                const char* text = load<const char*>(p);
                out += '"';
                out += text ? text : "";
                out += '"';
            } else {
                appendNumber(out, *e, p);
            }
        }
        return true;
    }

    static bool print(const z_value& v, std::string& out)
    {
        int code = v.effectiveCode();
        // Lists are tested before the array flag because holdsVector also accepts the bare flag,
        // whose data is a vector and not an element block.
        if (holdsVector(code)) {
            printList(v, out);
            return true;
        }
        if (code & Z_ARRAY)
            return printArray(v, code, out);
        const FormatEntry* e = entryOf(code);
        if (e)
            printScalar(v, *e, out);
        return e != nullptr;
    }

    // The content that text parses to under the format entry e (code is the
    // entry's plain code).
    static Content parse(const std::string& text, int code, const FormatEntry& e)
    {
        const char* s = text.c_str();
        // Assumes one element of the entry's size. The binary and text branches replace the whole
        // Content, since their count is the length of the data.
        Content c = {code, e.size, 1, none(), 0};
        switch (e.kind) {
        case K_LIST:
            if (!text.empty())
                z_error("z_value::vset_list: Parsing string to list is not implement, yet.\n");
            // The members named in the text are not read. After the message the result is the same
            // as for empty text: a list that owns one default value.
            c.data.list = new z_value::List(1, new z_value());
            c.hold = z_value::HOLD_MEMBERS;
            break;
        case K_BINARY: {
            std::vector<unsigned char> bytes = parseBytes(text);
            c = binary(bytes.data(), static_cast<unsigned int>(bytes.size()));
            break;
        }
        case K_BOOLEAN:
            // Just these two spellings give true; any other text, such as "True" or "1", gives
            // false.
            c.data.b = text == "true" || text == "TRUE";
            break;
        case K_TEXT:
            c = ascii(s, text.size(), false);
            break;
        case K_SIGNED:
            // Base 0 accepts decimal, 0x hexadecimal and leading-zero octal, while int8 text is
            // read as decimal: "010" gives 8 for an int4 and 10 for an int8. Text that does not
            // start with a number gives 0, and a number too wide for the format keeps its low
            // bytes.
            storeInteger(c.data, e, static_cast<std::uint64_t>(std::strtoll(s, nullptr, e.size == 8 ? 10 : 0)));
            break;
        case K_UNSIGNED:
            storeInteger(c.data, e, std::strtoull(s, nullptr, 0));
            break;
        case K_FLOAT:
            if (e.size == 4)
                c.data.f = std::strtof(s, nullptr);
            else
                c.data.d = std::strtod(s, nullptr);
            break;
        default:
            break;
        }
        return c;
    }
};

// The literal 0 selects the int constructor, so this is an int4 value with a count of 1.
const z_value z_value::zero(0);

// The scalar constructors take the format from the argument's type. They use store and not replace
// because a value under construction has no old content to release.
z_value::z_value(bool v) { Z_TRACE_CTOR("z_value::z_value"); z_value_ops::store(*this, z_value_ops::scalar(v)); }
z_value::z_value(char v) { Z_TRACE_CTOR("z_value::z_value"); z_value_ops::store(*this, z_value_ops::scalar(v)); }
z_value::z_value(unsigned char v) { Z_TRACE_CTOR("z_value::z_value"); z_value_ops::store(*this, z_value_ops::scalar(v)); }
z_value::z_value(short v) { Z_TRACE_CTOR("z_value::z_value"); z_value_ops::store(*this, z_value_ops::scalar(v)); }
z_value::z_value(unsigned short v) { Z_TRACE_CTOR("z_value::z_value"); z_value_ops::store(*this, z_value_ops::scalar(v)); }
z_value::z_value(int v) { Z_TRACE_CTOR("z_value::z_value"); z_value_ops::store(*this, z_value_ops::scalar(v)); }
z_value::z_value(unsigned int v) { Z_TRACE_CTOR("z_value::z_value"); z_value_ops::store(*this, z_value_ops::scalar(v)); }
z_value::z_value(float v) { Z_TRACE_CTOR("z_value::z_value"); z_value_ops::store(*this, z_value_ops::scalar(v)); }
z_value::z_value(double v) { Z_TRACE_CTOR("z_value::z_value"); z_value_ops::store(*this, z_value_ops::scalar(v)); }
z_value::z_value(std::int64_t v) { Z_TRACE_CTOR("z_value::z_value"); z_value_ops::store(*this, z_value_ops::scalar(v)); }
z_value::z_value(std::uint64_t v) { Z_TRACE_CTOR("z_value::z_value"); z_value_ops::store(*this, z_value_ops::scalar(v)); }

z_value::z_value(const unsigned char* data, unsigned int size)
{
    Z_TRACE_CTOR("z_value::z_value");
    z_value_ops::store(*this, z_value_ops::binary(data, size));
}

// A null pointer is accepted and gives an ASCII value without a text object, the same as empty
// text.
z_value::z_value(const char* text)
{
    Z_TRACE_CTOR("z_value::z_value");
    z_value_ops::store(*this, z_value_ops::ascii(text, text ? std::strlen(text) : 0, false));
}

z_value::z_value(const std::string& text)
{
    Z_TRACE_CTOR("z_value::z_value");
    z_value_ops::store(*this, z_value_ops::ascii(text.data(), text.size(), false));
}

// Takes over the vector but not its members, which stay the caller's. If the format cannot hold a
// vector, the vector is deleted here, so the caller must not use it afterwards in that case.
z_value::z_value(List* members, int format)
{
    Z_TRACE_CTOR("z_value::z_value");
    z_value_ops::store(*this, z_value_ops::adopt(members, format));
}

// The members are borrowed: they must outlive this value, and it does not delete them.
z_value::z_value(const List& members)
{
    Z_TRACE_CTOR("z_value::z_value");
    z_value_ops::store(*this, z_value_ops::shared(members));
}

z_value::z_value(const z_value& other)
{
    Z_TRACE_CTOR("z_value::z_value");
    copy(other);
}

z_value::z_value(const z_id& id)
{
    Z_TRACE_CTOR("z_value::z_value");
    z_value_ops::store(*this, z_value_ops::fromId(id, false));
}

// Leaves the fields as they were, with pointers to freed memory, so the value must end or be
// overwritten next. clean() is the variant that leaves it usable.
void z_value::releaseHeap()
{
    z_value_ops::release(z_value_ops::contentOf(*this));
}

// Assigning a scalar changes the value's format to that of the argument's type. To keep the format
// and convert the number instead, use setInt or setDouble.
z_value& z_value::operator=(bool v) { Z_TRACE_CTOR("z_value::operator="); z_value_ops::replace(*this, z_value_ops::scalar(v)); return *this; }
z_value& z_value::operator=(char v) { Z_TRACE_CTOR("z_value::operator="); z_value_ops::replace(*this, z_value_ops::scalar(v)); return *this; }
z_value& z_value::operator=(unsigned char v) { Z_TRACE_CTOR("z_value::operator="); z_value_ops::replace(*this, z_value_ops::scalar(v)); return *this; }
z_value& z_value::operator=(short v) { Z_TRACE_CTOR("z_value::operator="); z_value_ops::replace(*this, z_value_ops::scalar(v)); return *this; }
z_value& z_value::operator=(unsigned short v) { Z_TRACE_CTOR("z_value::operator="); z_value_ops::replace(*this, z_value_ops::scalar(v)); return *this; }
z_value& z_value::operator=(int v) { Z_TRACE_CTOR("z_value::operator="); z_value_ops::replace(*this, z_value_ops::scalar(v)); return *this; }
z_value& z_value::operator=(unsigned int v) { Z_TRACE_CTOR("z_value::operator="); z_value_ops::replace(*this, z_value_ops::scalar(v)); return *this; }
z_value& z_value::operator=(float v) { Z_TRACE_CTOR("z_value::operator="); z_value_ops::replace(*this, z_value_ops::scalar(v)); return *this; }
z_value& z_value::operator=(double v) { Z_TRACE_CTOR("z_value::operator="); z_value_ops::replace(*this, z_value_ops::scalar(v)); return *this; }
z_value& z_value::operator=(std::int64_t v) { Z_TRACE_CTOR("z_value::operator="); z_value_ops::replace(*this, z_value_ops::scalar(v)); return *this; }
z_value& z_value::operator=(std::uint64_t v) { Z_TRACE_CTOR("z_value::operator="); z_value_ops::replace(*this, z_value_ops::scalar(v)); return *this; }

z_value& z_value::operator=(const std::string& text)
{
    Z_TRACE_CTOR("z_value::operator=");
    z_value_ops::replace(*this, z_value_ops::ascii(text.data(), text.size(), false));
    return *this;
}

// Unlike the constructor, this keeps a text object for empty text, so size() then gives 1. The
// text may lie inside this value's own string, since it is copied before the old string is freed.
z_value& z_value::operator=(const char* text)
{
    Z_TRACE_CTOR("z_value::operator=");
    z_value_ops::replace(*this, z_value_ops::ascii(text, text ? std::strlen(text) : 0, true));
    return *this;
}

z_value& z_value::operator=(const List& members)
{
    Z_TRACE_CTOR("z_value::operator=");
    // Without this test, a list that owns its members would get a copy of its own pointers, and
    // releasing the old content would then delete the members they point to.
    if (holdsVector(m_format) && &members == m_data.list)
        return *this;
    z_value_ops::replace(*this, z_value_ops::shared(members));
    return *this;
}

z_value& z_value::operator=(const z_value& other)
{
    Z_TRACE_CTOR("z_value::operator=");
    set(other);
    return *this;
}

z_value& z_value::operator=(const z_id& id)
{
    Z_TRACE_CTOR("z_value::operator=");
    // Self-assignment must leave the data alone: fromId would carry over only the first 4 bytes of
    // an 8-byte scalar.
    if (static_cast<const z_value*>(&id) != this)
        z_value_ops::replace(*this, z_value_ops::fromId(id, true));
    return *this;
}

// Size in bytes. Text counts its terminator, so "ABC" gives 4 although its count is 3, and text
// without a string object gives 0. An array of three uint2 elements gives 6.
unsigned int z_value::size() const
{
    Z_TRACE("z_value::size");
    if (isText())
        return m_data.text ? static_cast<unsigned int>(m_data.text->size()) + 1 : 0;
    if (isListCode(m_format))
        return total();
    return static_cast<unsigned int>(m_elemSize) * m_count;
}

// Adds up the members' sizes, and size() calls back here for nested lists. A list of an int4 and
// the text "AB" gives 4 + 3 = 7; a value that is not a list gives 0.
unsigned int z_value::total() const
{
    Z_TRACE("z_value::total");
    unsigned int sum = 0;
    if (isListCode(m_format) && m_data.list)
        for (const z_value* member : *m_data.list)
            sum += member ? member->size() : 0;
    return sum;
}

// Counts this value and the values nested in it. A list of a number and a one-number list gives 4:
// the outer list, the first number, the inner list and its number. Null members add nothing.
unsigned int z_value::dataq() const
{
    Z_TRACE("z_value::dataq");
    unsigned int n = 1;
    if (isListCode(m_format) && m_data.list)
        for (const z_value* member : *m_data.list)
            n += member ? member->dataq() : 0;
    return n;
}

const char* z_value::formatName() const
{
    Z_TRACE("z_value::formatName");
    return formatStr(m_format);
}

const char* z_value::smlName() const
{
    Z_TRACE("z_value::smlName");
    return smlStr(m_format);
}

// Returns a pointer into the constant table, so the caller must not free it; a code without a name
// gives null.
const char* z_value::formatStr(int code)
{
    Z_TRACE("z_value::formatStr");
    const FormatEntry* e = entryOf(code);
    return e ? e->name : nullptr;
}

const char* z_value::smlStr(int code)
{
    Z_TRACE("z_value::smlStr");
    const FormatEntry* e = entryOf(code);
    return e ? e->sml : nullptr;
}

// The match is exact, including case, and the lowest matching code wins. A null name skips the
// loop and gives -1, as does an unknown one.
int z_value::strToFormat(const char* name)
{
    Z_TRACE("z_value::strToFormat");
    for (int code = 0; name && code < kCodeCount; ++code)
        if (kFormats.byCode[code].name && std::strcmp(kFormats.byCode[code].name, name) == 0)
            return code;
    return -1;
}

int z_value::smlToFormat(const char* name)
{
    Z_TRACE("z_value::smlToFormat");
    for (int code = 0; name && code < kCodeCount; ++code)
        if (kFormats.byCode[code].sml && std::strcmp(kFormats.byCode[code].sml, name) == 0)
            return code;
    return -1;
}

// A result of 0 has two meanings: a list, or a code without a name.
int z_value::elementSizeOf(int code)
{
    Z_TRACE("z_value::elementSizeOf");
    const FormatEntry* e = entryOf(code);
    return e ? e->size : 0;
}

// A count of 0 is nil in any format. Otherwise empty lists, empty text and numeric zeros are nil,
// while a boolean or binary value is not, even when it holds false or a zero byte.
bool z_value::isNil() const
{
    Z_TRACE("z_value::isNil");
    if (m_count == 0)
        return true;
    int code = effectiveCode();
    if (isListCode(code))
        return !m_data.list || m_data.list->empty();
    const FormatEntry* e = entryOf(code);
    if (!e)
        return false;
    if (e->kind == K_TEXT)
        return !m_data.text || m_data.text->empty();
    // Floats are compared directly because toInt64 truncates: 0.5 would become 0 and pass for nil.
    if (e->kind == K_FLOAT)
        return readFloat(*e, z_value_ops::inlineBytes(*this)) == 0.0;
    if (e->kind == K_SIGNED || e->kind == K_UNSIGNED)
        return z_value_ops::toInt64(*this) == 0;
    return false;
}

// 0.5 is true here although getInt gives 0 for it. Text, binary, lists and arrays are false
// whatever they contain.
bool z_value::getBool() const
{
    Z_TRACE("z_value::getBool");
    const FormatEntry* e = z_value_ops::scalarEntry(*this);
    if (!e)
        return false;
    if (e->kind == K_FLOAT)
        return readFloat(*e, z_value_ops::inlineBytes(*this)) != 0.0;
    if (e->kind == K_BOOLEAN || e->kind == K_SIGNED || e->kind == K_UNSIGNED)
        return z_value_ops::toInt64(*this) != 0;
    return false;
}

// Keeps the low 32 bits of the 64-bit result, so a uint4 holding 4294967295 comes back as -1.
int z_value::getInt() const
{
    Z_TRACE("z_value::getInt");
    return static_cast<int>(z_value_ops::toInt64(*this));
}

unsigned int z_value::getUInt() const
{
    Z_TRACE("z_value::getUInt");
    return static_cast<unsigned int>(z_value_ops::toInt64(*this));
}

std::int64_t z_value::getInt2() const
{
    Z_TRACE("z_value::getInt2");
    return z_value_ops::toInt64(*this);
}

// The cast restores a uint8 value above INT64_MAX exactly. A float has already saturated at the
// signed limit, so 1e19 gives 9223372036854775807.
std::uint64_t z_value::getUInt2() const
{
    Z_TRACE("z_value::getUInt2");
    return static_cast<std::uint64_t>(z_value_ops::toInt64(*this));
}

// A scalar acts as an array of one element. For arrays -1 reports a missing block, a bad index or
// an unreadable element, so a stored -1 looks the same as a failure.
int z_value::getIntAt(int index) const
{
    Z_TRACE("z_value::getIntAt");
    int code = effectiveCode();
    if (!(code & Z_ARRAY))
        return index == 0 ? getInt() : 0;
    // The cast turns a negative index into a very large one, so this single comparison rejects
    // both ends of the range.
    if (!m_data.block || static_cast<unsigned int>(index) >= m_count)
        return -1;
    size_t width = 0;
    const FormatEntry* e = z_value_ops::arrayEntry(code, width);
    if (e && e->kind == K_BINARY)
        return -1;
    if (!e || !convertible(*e))
        return 0;
    const unsigned char* p = z_value_ops::element(*this, static_cast<unsigned int>(index), width);
    std::int64_t v = 0;
    if (!p || !readInteger(*e, p, v))
        return -1;
    return static_cast<int>(v);
}

// Converts v to the format the value already has and leaves that format unchanged; text becomes
// the decimal digits. Binary values, lists, arrays and unnamed codes are refused with -1 and left
// as they were.
int z_value::setInt(int v)
{
    Z_TRACE("z_value::setInt");
    const FormatEntry* e = z_value_ops::scalarEntry(*this);
    if (!e)
        return -1;
    switch (e->kind) {
    case K_BOOLEAN:
    case K_SIGNED:
    case K_UNSIGNED:
        // Widening to a signed 64-bit integer first extends the sign, so -1 fills all 8 bytes of
        // an int8 value and not just the lower four.
        z_value_ops::storeInteger(m_data, *e, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
        return 0;
    case K_FLOAT:
        z_value_ops::storeFloat(m_data, *e, v);
        return 0;
    case K_TEXT:
        z_value_ops::printText(*this, "%d", v);
        return 0;
    default:
        return -1;
    }
}

int z_value::setDouble(double v)
{
    Z_TRACE("z_value::setDouble");
    const FormatEntry* e = z_value_ops::scalarEntry(*this);
    if (!e)
        return -1;
    switch (e->kind) {
    case K_BINARY:
        delete[] m_data.bytes;
        // A binary value takes the raw bytes of the double in host byte order, so its count
        // becomes 8 on platforms with 8-byte doubles.
        m_data.bytes = z_value_ops::newBlock(&v, sizeof v);
        m_count = sizeof v;
        return 0;
    case K_BOOLEAN:
        m_data.ull = 0;
        m_data.b = v != 0.0;
        return 0;
    case K_SIGNED:
        z_value_ops::storeInteger(m_data, *e, static_cast<std::uint64_t>(truncSigned(v)));
        return 0;
    case K_UNSIGNED:
        z_value_ops::storeInteger(m_data, *e, truncUnsigned(v));
        return 0;
    case K_FLOAT:
        z_value_ops::storeFloat(m_data, *e, v);
        return 0;
    case K_TEXT:
        // The text keeps the zeros that printing a float value drops: 1.5 is stored here as
        // "1.500000".
        z_value_ops::printText(*this, "%f", v);
        return 0;
    default:
        return -1;
    }
}

// The bytes are copied before the old content is freed, so data may point into this value's own
// block.
void z_value::set(const unsigned char* data, unsigned int size)
{
    Z_TRACE("z_value::set");
    z_value_ops::replace(*this, z_value_ops::binary(data, size));
}

void z_value::set(List* members, int code)
{
    Z_TRACE("z_value::set");
    // The vector already held stays, with its members' ownership, under a
    // code that can hold it, and is released with the content otherwise.
    bool held = members && holdsVector(effectiveCode()) && members == m_data.list;
    // Relabelling is enough when the same vector stays. Going through adopt and release here would
    // free the vector that the value still uses.
    if (held && holdsVector(code)) {
        m_format = static_cast<short>(code);
        return;
    }
    // The vector will be freed with the old content below. Passing null keeps adopt from deleting
    // it as well, which would free it twice.
    if (held)
        members = nullptr;
    // A new vector's members are the caller's, also those this value owned
    // before; its owned members that the new vector leaves out go with the
    // old content. (adopt may release the vector, so they are sorted out
    // first.)
    z_value_ops::Content old = z_value_ops::contentOf(*this);
    z_value_ops::handOver(old, members);
    z_value_ops::store(*this, z_value_ops::adopt(members, code));
    z_value_ops::release(old);
}

// The source may be a member of this value's own list: its deep copy is finished before the list,
// and the source with it, is released.
void z_value::set(const z_value& other)
{
    Z_TRACE("z_value::set");
    if (&other != this)
        z_value_ops::replace(*this, z_value_ops::duplicate(other));
}

void z_value::get(z_value& out) const
{
    Z_TRACE("z_value::get");
    out.set(*this);
}

int z_value::set(const std::string& text, int code)
{
    Z_TRACE("z_value::set");
    // The array flag is dropped because text is parsed into a plain value; an array code therefore
    // yields the format of its element.
    int plain = code & ~Z_ARRAY;
    const FormatEntry* e = entryOf(plain);
    // An unnamed code leaves the value untouched and returns the format it already had, so the
    // return value is the format in force and not an error code.
    if (!e) {
        z_error(kIllegalFormat, code);
        return m_format;
    }
    z_value_ops::replace(*this, z_value_ops::parse(text, plain, *e));
    return m_format;
}

// out is replaced only on success. Printing goes to a local text first, so after -1 the caller's
// string is unchanged.
int z_value::get(std::string& out) const
{
    Z_TRACE("z_value::get");
    std::string text;
    if (!z_value_ops::print(*this, text)) {
        z_error(kIllegalFormat, effectiveCode());
        return -1;
    }
    out.swap(text);
    return 0;
}

// The result of get is not checked: a value that cannot be printed gives an empty string, after
// get has reported the error.
std::string z_value::toString() const
{
    Z_TRACE("z_value::toString");
    std::string text;
    get(text);
    return text;
}

void z_value::clean()
{
    Z_TRACE("z_value::clean");
    z_value_ops::release(z_value_ops::contentOf(*this));
    // Clearing the pointer and the hold flags makes a later release harmless. Format, element size
    // and count stay as they were, so the count may no longer match the data.
    m_data.ull = 0;
    m_hold = 0;
}

// Frees nothing, so it is for a value that holds no heap content yet, as in the copy constructor.
// Use set() to copy into a value already in use.
void z_value::copy(const z_value& source)
{
    Z_TRACE_CTOR("z_value::copy");
    z_value_ops::store(*this, z_value_ops::duplicate(source));
}

z_id::z_id() : z_value()
{
    Z_TRACE_CTOR("z_id::z_id");
}

// Uses the deep copy, so an 8-byte scalar keeps its full width in the identifier.
z_id::z_id(const z_value& other) : z_value(other)
{
    Z_TRACE_CTOR("z_id::z_id");
}
