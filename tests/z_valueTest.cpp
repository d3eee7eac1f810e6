// Pins the variant value: typed constructors and assignments, the format name
// tables, parsing and printing by format code, the integer conversions, and
// ownership (a deep copy owns its members and blocks, shared members are never
// released), which the sanitizer build checks for leaks and double frees.
#include "z_value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "LogCapture.h"
#include "zellib.h"

namespace {

// Builds values as the typed array atoms do: an element block under an array
// code, or under the plain element code marked HOLD_TYPED_ARRAY.
class BlockValue : public z_value {
public:
    // The block holds raw copies of the elements made with memcpy, so T must be trivially
    // copyable. m_count counts elements, not bytes: {1, -2, 3} gives m_elemSize 4, m_count 3 and a
    // block of 12 bytes. With T = const char* the block holds the pointers, so the texts
    // themselves must outlive the value.
    template <typename T>
    BlockValue(int code, std::initializer_list<T> elements, bool typed = false)
    {
        m_format = static_cast<short>(code);
        m_elemSize = sizeof(T);
        m_count = static_cast<unsigned int>(elements.size());
        unsigned char* block = new unsigned char[sizeof(T) * elements.size()];
        std::memcpy(block, elements.begin(), sizeof(T) * elements.size());
        m_data.block = block;
        // A plain code such as Z_INT4 alone stands for a scalar stored in the value itself. The
        // mark tells the base class that m_data holds a block instead; an array code says so
        // without it.
        m_hold = typed ? HOLD_TYPED_ARRAY : 0;
    }
};

// Puts the trace level back when the scope ends, also when a failed ASSERT leaves the test early,
// so that later tests do not inherit it. Declare it before the first z_setTraceLevel call, since
// it saves the level found at that moment.
struct TraceLevelGuard {
    int saved = z_getTraceLevel();
    ~TraceLevelGuard() { z_setTraceLevel(saved); }
};

// Used with lengths 0, 1 and 2, so one array serves as an empty, a one-byte and a two-byte binary
// value.
const unsigned char kTwoBytes[] = {0x12, 0x03};

}  // namespace

// A default value reports Z_INT4 but has element size and count 0, and still prints 0. A null byte
// pointer keeps the count it was given, 2, and prints nothing, while a null text has count 0.
TEST(ZValueConstruct, EachArgumentTypeGivesItsFormatSizeAndCount)
{
    // The shared list row keeps pointers to these two, so they are declared before rows and
    // destroyed after it.
    z_value one(1), abc("abc");
    struct Row {
        const char* name;
        z_value value;
        int format;
        int elemSize;
        // Elements for a scalar, characters for text, bytes for binary and direct members for a
        // list.
        unsigned int count;
        const char* printed;
    } rows[] = {
        {"default", z_value(), Z_INT4, 0, 0, "0"},
        {"bool", z_value(true), Z_BOOLEAN, 1, 1, "TRUE"},
        {"char", z_value(char(-3)), Z_INT1, 1, 1, "-3"},
        {"unsigned char", z_value(static_cast<unsigned char>(200)), Z_UINT1, 1, 1, "200"},
        {"short", z_value(short(-300)), Z_INT2, 2, 1, "-300"},
        {"unsigned short", z_value(static_cast<unsigned short>(65535)), Z_UINT2, 2, 1, "65535"},
        {"int", z_value(-70000), Z_INT4, 4, 1, "-70000"},
        {"unsigned int", z_value(4000000000u), Z_UINT4, 4, 1, "4000000000"},
        {"float", z_value(1.5f), Z_FLOAT4, 4, 1, "1.5"},
        {"double", z_value(100.0), Z_FLOAT8, 8, 1, "100."},
        {"int64", z_value(INT64_MIN), Z_INT8, 8, 1, "-9223372036854775808"},
        {"uint64", z_value(UINT64_MAX), Z_UINT8, 8, 1, "18446744073709551615"},
        {"bytes", z_value(kTwoBytes, 2), Z_BINARY, 1, 2, "0x12 0x03"},
        {"no bytes", z_value(static_cast<const unsigned char*>(nullptr), 2), Z_BINARY, 1, 2, ""},
        {"text", z_value("abc"), Z_ASCII, 1, 3, "abc"},
        {"null text", z_value(static_cast<const char*>(nullptr)), Z_ASCII, 1, 0, ""},
        {"string", z_value(std::string("hello")), Z_ASCII, 1, 5, "hello"},
        {"shared list", z_value(z_value::List{&one, &abc}), Z_LIST, 0, 2, "1, abc "},
        {"adopted null", z_value(static_cast<z_value::List*>(nullptr), Z_LIST), Z_LIST, 0, 0, " "},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.format, row.value.format()) << row.name;
        EXPECT_EQ(row.elemSize, row.value.elementSize()) << row.name;
        EXPECT_EQ(row.count, row.value.count()) << row.name;
        EXPECT_EQ(row.printed, row.value.toString()) << row.name;
    }
}

// A null text() and an empty text object both mean empty text, so code that dereferences text()
// must check it first. Which of the two a value holds depends on how it became empty.
TEST(ZValueConstruct, EmptyTextsHoldNoTextObjectExceptAfterAssigningAnEmptyCString)
{
    EXPECT_EQ(nullptr, z_value("").text());
    EXPECT_EQ(nullptr, z_value(std::string()).text());
    z_value v("x");
    v = "";
    // Assigning an empty C string leaves a text object of length 0, where the constructor leaves
    // none. ASSERT stops the test here because the next line dereferences the pointer.
    ASSERT_NE(nullptr, v.text());
    EXPECT_EQ("", *v.text());
    EXPECT_EQ(0u, v.count());
    // An empty std::string goes the other way and drops the text object that the previous
    // assignment left.
    v = std::string();
    EXPECT_EQ(nullptr, v.text());
    v = static_cast<const char*>(nullptr);
    EXPECT_EQ(nullptr, v.text());
}

namespace {

// Assigning arg over a value that owns heap content gives what constructing
// from arg gives, and releases the old content (the leak checker watches).
template <typename T>
void expectAssignmentMatchesConstructor(const char* name, const T& arg)
{
    // Two steps are needed to get a value with something to release: shared only points at one, so
    // overwriting it would free no member, while its copy has a new member of its own that the
    // assignment must free.
    z_value one(1);
    z_value shared(z_value::List{&one});
    z_value owner(shared);  // a deep copy: owns its member
    owner = arg;
    // The constructor's result serves as the expected value, so the callers need to pass only the
    // argument.
    z_value built(arg);
    EXPECT_EQ(built.format(), owner.format()) << name;
    EXPECT_EQ(built.elementSize(), owner.elementSize()) << name;
    EXPECT_EQ(built.count(), owner.count()) << name;
    EXPECT_EQ(built.toString(), owner.toString()) << name;
}

}  // namespace

// Each argument has the exact type of one overload, so a missing assignment operator would show up
// as a different format or element size.
TEST(ZValueAssign, EachAssignmentReleasesTheOldContentAndMatchesItsConstructor)
{
    z_value member(5);
    expectAssignmentMatchesConstructor("bool", false);
    expectAssignmentMatchesConstructor("char", char(-1));
    expectAssignmentMatchesConstructor("unsigned char", static_cast<unsigned char>(255));
    expectAssignmentMatchesConstructor("short", short(-2));
    expectAssignmentMatchesConstructor("unsigned short", static_cast<unsigned short>(2));
    expectAssignmentMatchesConstructor("int", 7);
    expectAssignmentMatchesConstructor("unsigned int", 7u);
    expectAssignmentMatchesConstructor("float", 0.25f);
    expectAssignmentMatchesConstructor("double", -2.5);
    // This needs more than 32 bits, and the next one lies above INT64_MAX, so a detour through a
    // narrower or a signed type would change the printed number.
    expectAssignmentMatchesConstructor("int64", -(std::int64_t(1) << 40));
    expectAssignmentMatchesConstructor("uint64", std::uint64_t(1) << 63);
    expectAssignmentMatchesConstructor("string", std::string("text"));
    // T is deduced as char[5] here; the array decays to const char* in both the assignment and the
    // constructor.
    expectAssignmentMatchesConstructor("c string", "text");
    // The same member appears twice. That is allowed because a list built from a List shares its
    // members and frees none of them, so there is no double free.
    expectAssignmentMatchesConstructor("list", z_value::List{&member, &member});
    expectAssignmentMatchesConstructor("value", z_value("copied"));
    expectAssignmentMatchesConstructor("id", z_id(z_value(9u)));
}

// Each row is checked in both directions, code to name and name to code, so two codes sharing a
// name would fail. The list has size 0 because its members have no fixed size.
TEST(ZValueNames, FormatAndSmlNamesByCode)
{
    struct Row { int code; const char* name; const char* sml; int size; } rows[] = {
        {0, "list", "L", 0},        {8, "binary", "B", 1},     {9, "boolean", "BOOLEAN", 1},
        {16, "ascii", "A", 1},      {17, "jis", "J", 1},       {18, "utf-8", "UNICODE", 1},
        {24, "int8", "I8", 8},      {25, "int1", "I1", 1},     {26, "int2", "I2", 2},
        {28, "int4", "I4", 4},      {32, "float8", "F8", 8},   {36, "float4", "F4", 4},
        {40, "uint8", "U8", 8},     {41, "uint1", "U1", 1},    {42, "uint2", "U2", 2},
        {44, "uint4", "U4", 4},
    };
    for (const Row& row : rows) {
        EXPECT_STREQ(row.name, z_value::formatStr(row.code)) << row.code;
        EXPECT_STREQ(row.sml, z_value::smlStr(row.code)) << row.code;
        EXPECT_EQ(row.code, z_value::strToFormat(row.name)) << row.code;
        EXPECT_EQ(row.code, z_value::smlToFormat(row.sml)) << row.code;
        EXPECT_EQ(row.size, z_value::elementSizeOf(row.code)) << row.code;
    }
    // Codes without a name give a null pointer. 0x5C is 0x40 with 28 (int4) added: the array bit
    // is not stripped to find the name of the element.
    for (int unnamed : {1, 0x38, 0x3F, 0x40, 0x5C, -1})
        EXPECT_EQ(nullptr, z_value::formatStr(unnamed)) << unnamed;
    // Lookup is case-sensitive: format names are lower case and SML names upper case. Failure is
    // -1 because 0 is a valid code, the list.
    EXPECT_EQ(-1, z_value::strToFormat("UINT4"));
    EXPECT_EQ(-1, z_value::smlToFormat("u4"));
    EXPECT_EQ(-1, z_value::strToFormat(nullptr));
    EXPECT_STREQ("uint4", z_value(5u).formatName());
    EXPECT_STREQ("U4", z_value(5u).smlName());
    z_value array;
    array.format(0x40 | Z_INT4);
    EXPECT_EQ(nullptr, array.formatName());
}

// Integers too large for the format keep their low bits: 300 as U1 gives 300 - 256 = 44, and 70000
// as I2 gives 70000 - 65536 = 4464. The prefix picks the base for the shorter integers, so 010 is
// octal 8 and 0x1F is 31. Z_INT8 reads decimal only, so 0x10 ends at the x and gives 0, while
// Z_UINT8 gives 16.
TEST(ZValueParse, TextBecomesTheValueOfTheCodesFormat)
{
    struct Row {
        const char* text;
        int code;
        // The format the value ends with, which can differ from code: text parsed as Z_JIS or
        // Z_UNICODE is stored as Z_ASCII, and Z_ARRAY | Z_INT4 yields a plain Z_INT4 scalar.
        int format;
        unsigned int count;
        const char* printed;
    } rows[] = {
        {"0x12 0x3 7F", Z_BINARY, Z_BINARY, 3, "0x12 0x03 0x7F"},
        {"AB CD", Z_BINARY, Z_BINARY, 1, "0x00"},
        {"", Z_BINARY, Z_BINARY, 1, "0x00"},
        {"x1ff  2", Z_BINARY, Z_BINARY, 2, "0xFF 0x02"},
        {"0x1F", Z_UINT1, Z_UINT1, 1, "31"},
        {"010", Z_INT2, Z_INT2, 1, "8"},
        {"300", Z_UINT1, Z_UINT1, 1, "44"},
        {"200", Z_INT1, Z_INT1, 1, "-56"},
        {"70000", Z_INT2, Z_INT2, 1, "4464"},
        {"-1", Z_UINT4, Z_UINT4, 1, "4294967295"},
        {"0x7fffffff", Z_INT4, Z_INT4, 1, "2147483647"},
        {"True", Z_BOOLEAN, Z_BOOLEAN, 1, "FALSE"},
        {"true", Z_BOOLEAN, Z_BOOLEAN, 1, "TRUE"},
        {"TRUE", Z_BOOLEAN, Z_BOOLEAN, 1, "TRUE"},
        {"abc", Z_JIS, Z_ASCII, 3, "abc"},
        {"abc", Z_UNICODE, Z_ASCII, 3, "abc"},
        {"", Z_ASCII, Z_ASCII, 0, ""},
        {" -9223372036854775808", Z_INT8, Z_INT8, 1, "-9223372036854775808"},
        {"0x10", Z_INT8, Z_INT8, 1, "0"},
        {"0x10", Z_UINT8, Z_UINT8, 1, "16"},
        {"18446744073709551615", Z_UINT8, Z_UINT8, 1, "18446744073709551615"},
        {"1.5", Z_FLOAT4, Z_FLOAT4, 1, "1.5"},
        {"2", Z_FLOAT8, Z_FLOAT8, 1, "2."},
        {"abc", Z_INT4, Z_INT4, 1, "0"},
        {"7", Z_ARRAY | Z_INT4, Z_INT4, 1, "7"},
    };
    for (const Row& row : rows) {
        // Each row starts from a text of 16 characters, so a format, element size or count left
        // over from the old content would show.
        z_value v(std::string("previous content"));
        // set() returns the format that the value now has, not the code it was asked for.
        EXPECT_EQ(row.format, v.set(row.text, row.code)) << row.text << " as " << row.code;
        EXPECT_EQ(row.format, v.format()) << row.text;
        EXPECT_EQ(z_value::elementSizeOf(row.format), v.elementSize()) << row.text;
        EXPECT_EQ(row.count, v.count()) << row.text;
        EXPECT_EQ(row.printed, v.toString()) << row.text << " as " << row.code;
    }
}

TEST(ZValueParse, ParsingItsOwnTextReadsItBeforeReleasingIt)
{
    z_value v("1234");
    // The argument is a reference to the string that v owns and that set() releases. Releasing it
    // before parsing would read freed memory.
    v.set(*v.text(), Z_INT4);
    EXPECT_EQ(1234, v.getInt());
    z_value t("abc");
    // The same for a text target: the new text must be copied out before the old one goes.
    t.set(*t.text(), Z_ASCII);
    EXPECT_EQ("abc", t.toString());
}

// The single member is a default value, Z_INT4 with count 0. Text after the code is not parsed: it
// changes only whether an error is logged.
TEST(ZValueParse, AListBecomesOneEmptyMemberAndNonEmptyTextIsReported)
{
    LogCapture log;
    z_value v(3.5);
    EXPECT_EQ(Z_LIST, v.set("", Z_LIST));
    EXPECT_EQ("", log.errors());
    EXPECT_EQ(Z_LIST, v.set("L [1]", Z_LIST));
    // The comparison is with the whole log, so it also shows that the message came once.
    EXPECT_EQ("z_value::vset_list: Parsing string to list is not implement, yet.\n", log.errors());
    // The second set() replaced the first list; appending to it would give 2.
    EXPECT_EQ(1u, v.count());
    // dataq() counts the list itself and its member: 1 + 1 = 2.
    EXPECT_EQ(2u, v.dataq());
    // The member prints as 0 and the list adds a space after its last member.
    EXPECT_EQ("0 ", v.toString());
    ASSERT_NE(nullptr, v.list());
    EXPECT_EQ(Z_INT4, (*v.list())[0]->format());
    EXPECT_EQ(0u, (*v.list())[0]->count());
}

// The two loops use different codes because parsing and printing accept different sets: 0x38 is
// illegal to parse into, but a value with that code prints as a list.
TEST(ZValueIllegal, UnnamedCodesAreReportedWhenParsedOrPrinted)
{
    for (int code : {3, 0x41, 0x38, 0x80}) {
        // A new capture for each code, so the exact comparison below sees the messages of this
        // round only.
        LogCapture log;
        z_value v(5);
        // An illegal code leaves the value alone: set() returns the format it already had, and the
        // old 5 stays instead of the 9.
        EXPECT_EQ(Z_INT4, v.set("9", code)) << code;
        EXPECT_EQ(5, v.getInt()) << code;
        char expected[64];
        std::snprintf(expected, sizeof expected, "z_value: Illegal format 0x%x \n", code);
        EXPECT_EQ(expected, log.errors()) << code;
        // Stops the test before records()[0] is read from an empty log.
        ASSERT_EQ(1u, log.records().size());
        EXPECT_EQ(static_cast<unsigned long>(LM_ERROR), log.records()[0].priority);
    }
    for (int code : {3, 0x3F, 0x41, 0x6D}) {
        LogCapture log;
        z_value v;
        // format() stores the code without checking it; the error appears only when get() has to
        // print the value.
        v.format(code);
        std::string out = "kept";
        // On failure get() returns -1 and does not touch the caller's string.
        EXPECT_EQ(-1, v.get(out)) << code;
        EXPECT_EQ("kept", out) << code;
        char expected[64];
        std::snprintf(expected, sizeof expected, "z_value: Illegal format 0x%x \n", code);
        EXPECT_EQ(expected, log.errors()) << code;
    }
}

// List members are joined by a comma and a space, and each list ends with one space. The nested
// row follows from that: inner gives "1, 2 ", then come ", " and "3", and the outer list adds its
// own space, so the result is "1, 2 , 3 ".
TEST(ZValuePrint, ListsAndFloats)
{
    z_value one(1), two(2), abc("abc"), three(3);
    z_value inner(z_value::List{&one, &two});
    z_value::List none;
    // The value takes over the vector allocated here but not the member in it, which stays a local
    // of the test.
    z_value alt(new z_value::List{&one}, Z_LIST_ALT1);
    // The array code with no element code added is handled as a list, not as an element block.
    z_value bare(new z_value::List{&one, &abc}, Z_ARRAY);
    struct Row { const char* name; z_value value; const char* printed; } rows[] = {
        {"list", z_value(z_value::List{&one, &abc}), "1, abc "},
        {"nested", z_value(z_value::List{&inner, &three}), "1, 2 , 3 "},
        {"empty list", z_value(none), " "},
        {"0x38", alt, "1 "},
        {"0x40", bare, "1, abc "},
        {"F4 1.5", z_value(1.5f), "1.5"},
        {"F4 0.1", z_value(0.1f), "0.1"},
        {"F8 100", z_value(100.0), "100."},
        {"F8 0", z_value(0.0), "0."},
        {"F8 -0.25", z_value(-0.25), "-0.25"},
        {"zero", z_value::zero, "0"},
        {"no bytes", z_value(kTwoBytes, 0), ""},
    };
    for (const Row& row : rows) {
        // get() must overwrite this text; appending would leave it at the front.
        std::string out = "replaced";
        EXPECT_EQ(0, row.value.get(out)) << row.name;
        EXPECT_EQ(row.printed, out) << row.name;
    }
}

// Array elements are read by index. An index outside the block gives -1, on both sides of the
// range, and getInt() without an index gives 0 for an array.
TEST(ZValueArray, ElementBlocksPrintConvertAndCopyByTheirElementFormat)
{
    const char* a = "a";
    const char* bc = "bc";
    struct Row {
        const char* name;
        BlockValue value;
        const char* printed;
        // A -1 here is not necessarily a failure: it is the real first element of the typed I1 row
        // and the low 32 bits of UINT64_MAX in the U8 row, but in the binary row it means that no
        // integer can be had. The F4 element 2.75 is truncated to 2.
        int at0;
    } rows[] = {
        {"I4 array", BlockValue(Z_ARRAY | Z_INT4, {1, -2, 3}), "1 -2 3", 1},
        {"typed I4", BlockValue(Z_INT4, {1, -2, 3}, true), "1 -2 3", 1},
        {"typed I1", BlockValue(Z_INT1, {char(-1), char(2)}, true), "-1 2", -1},
        {"U8 array", BlockValue(Z_ARRAY | Z_UINT8, {UINT64_MAX, std::uint64_t(1)}), "18446744073709551615 1", -1},
        {"boolean", BlockValue(Z_ARRAY | Z_BOOLEAN, {true, false}), "TRUE FALSE", 1},
        {"F8 array", BlockValue(Z_ARRAY | Z_FLOAT8, {1.5, -2.0}), "1.5 -2.", 1},
        {"typed F4", BlockValue(Z_FLOAT4, {2.75f}, true), "2.75", 2},
        {"binary", BlockValue(Z_ARRAY | Z_BINARY, {static_cast<unsigned char>(1)}), "", -1},
        {"texts", BlockValue(Z_ARRAY | Z_ASCII, {a, bc}), "\"a\" \"bc\"", 0},
    };
    for (const Row& row : rows) {
        const z_value& v = row.value;
        EXPECT_EQ(row.printed, v.toString()) << row.name;
        EXPECT_EQ(row.at0, v.getIntAt(0)) << row.name;
        // The count itself is the first index past the end.
        EXPECT_EQ(-1, v.getIntAt(static_cast<int>(v.count()))) << row.name;
        EXPECT_EQ(-1, v.getIntAt(-1)) << row.name;
        EXPECT_FALSE(v.isNil()) << row.name;
        EXPECT_EQ(0, v.getInt()) << row.name;
        z_value copy(v);
        // The copy must have a block of its own, or both destructors would free the same memory.
        EXPECT_NE(v.block(), copy.block()) << row.name;
        EXPECT_EQ(row.printed, copy.toString()) << row.name;
        EXPECT_EQ(row.at0, copy.getIntAt(0)) << row.name;
    }
    BlockValue typed(Z_INT4, {4, 5}, true);
    // A typed array has a scalar's format code, yet the scalar setters refuse it with -1. The size
    // of 2 * 4 = 8 bytes and the second element checked below show that the block was left as it
    // was.
    EXPECT_EQ(-1, typed.setInt(1));
    EXPECT_EQ(-1, typed.setDouble(1.0));
    EXPECT_EQ(8u, typed.size());
    EXPECT_EQ(5, typed.getIntAt(1));
    z_value scalar(9);
    // A scalar acts as an array of one, but an index past it gives 0, where an array gives -1.
    EXPECT_EQ(9, scalar.getIntAt(0));
    EXPECT_EQ(0, scalar.getIntAt(1));
}

// Floating values are truncated to a signed 64-bit integer first and then cut to the width asked
// for. So -2.7 becomes -2 in each signed type, and 1e30 saturates at INT64_MAX, whose low 32 bits
// read as -1. Text is not parsed: "12" gives 0.
TEST(ZValueConvert, IntegersAndBooleansFromEachFormat)
{
    const unsigned char oneByte[] = {0xAB};
    z_value::List none;
    struct Row {
        const char* name;
        z_value value;
        // The narrow results keep the low 32 bits: 2^32 + 5 gives 5, and 0xFFFFFFFF00000000 gives
        // 0.
        int i;
        unsigned int u;
        std::int64_t i64;
        std::uint64_t u64;
        // Decided from the stored value, not from the converted integer: 0.5 and
        // 0xFFFFFFFF00000000 are true although getInt() gives 0. Binary is false even where its
        // single byte converts to 171.
        bool b;
    } rows[] = {
        {"I1 -1", z_value(char(-1)), -1, 0xFFFFFFFFu, -1, UINT64_MAX, true},
        {"U1 200", z_value(static_cast<unsigned char>(200)), 200, 200, 200, 200, true},
        {"I2 -2", z_value(short(-2)), -2, 0xFFFFFFFEu, -2, UINT64_MAX - 1, true},
        {"U2 65535", z_value(static_cast<unsigned short>(65535)), 65535, 65535, 65535, 65535, true},
        {"U4 max", z_value(0xFFFFFFFFu), -1, 0xFFFFFFFFu, 0xFFFFFFFF, 0xFFFFFFFF, true},
        {"I8 2^32+5", z_value(std::int64_t(0x100000005)), 5, 5, 0x100000005, 0x100000005, true},
        {"U8 high", z_value(std::uint64_t(0xFFFFFFFF00000000)), 0, 0, -4294967296, 0xFFFFFFFF00000000, true},
        {"F8 -2.7", z_value(-2.7), -2, 0xFFFFFFFEu, -2, UINT64_MAX - 1, true},
        {"F4 0.5", z_value(0.5f), 0, 0, 0, 0, true},
        {"F8 huge saturates", z_value(1e30), -1, 0xFFFFFFFFu, INT64_MAX, INT64_MAX, true},
        {"F8 0", z_value(0.0), 0, 0, 0, 0, false},
        {"BOOLEAN", z_value(true), 1, 1, 1, 1, true},
        {"one byte", z_value(oneByte, 1), 171, 171, 171, 171, false},
        {"two bytes", z_value(kTwoBytes, 2), 0, 0, 0, 0, false},
        {"text", z_value("12"), 0, 0, 0, 0, false},
        {"list", z_value(none), 0, 0, 0, 0, false},
        {"default", z_value(), 0, 0, 0, 0, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.i, row.value.getInt()) << row.name;
        EXPECT_EQ(row.u, row.value.getUInt()) << row.name;
        EXPECT_EQ(row.i64, row.value.getInt2()) << row.name;
        EXPECT_EQ(row.u64, row.value.getUInt2()) << row.name;
        EXPECT_EQ(row.b, row.value.getBool()) << row.name;
    }
}

TEST(ZValueConvert, SetIntAndSetDoubleKeepTheFormat)
{
    z_value::List none;
    // A text format with no text object behind it, so setInt() has to create one instead of
    // writing into an existing string.
    z_value jisWithoutText;
    jisWithoutText.format(Z_JIS);
    struct Row {
        const char* name;
        z_value value;
        bool isDouble;
        // Also carries the argument of the setInt() rows, where it is cast back to int; the
        // numbers used there are exact in a double.
        double v;
        // 0 when the value was set, -1 when its format does not take a number, in which case the
        // content stays as it was.
        int result;
        const char* printed;
        // For text this becomes the length of the number as written, 3 for -42 and 8 for 1.500000.
        // Other formats keep the count they had, so a default value stays at 0 although it then
        // prints 5.
        unsigned int count;
    } rows[] = {
        {"U1 300", z_value(static_cast<unsigned char>(0)), false, 300, 0, "44", 1},
        {"I2 70000", z_value(short(0)), false, 70000, 0, "4464", 1},
        {"I8 -1", z_value(std::int64_t(0)), false, -1, 0, "-1", 1},
        {"U8 -1", z_value(std::uint64_t(0)), false, -1, 0, "18446744073709551615", 1},
        {"F4 3", z_value(0.0f), false, 3, 0, "3.", 1},
        {"BOOLEAN 2", z_value(false), false, 2, 0, "TRUE", 1},
        {"text -42", z_value("abcdef"), false, -42, 0, "-42", 3},
        {"JIS without text", jisWithoutText, false, 7, 0, "7", 1},
        {"empty I4 keeps count 0", z_value(), false, 5, 0, "5", 0},
        {"list", z_value(none), false, 1, -1, " ", 0},
        {"binary", z_value(kTwoBytes, 2), false, 1, -1, "0x12 0x03", 2},
        {"I4 -2.9", z_value(0), true, -2.9, 0, "-2", 1},
        {"U1 257.5", z_value(static_cast<unsigned char>(0)), true, 257.5, 0, "1", 1},
        {"I8 1e30", z_value(std::int64_t(0)), true, 1e30, 0, "9223372036854775807", 1},
        {"U8 1.8e19", z_value(std::uint64_t(0)), true, 1.8e19, 0, "18000000000000000000", 1},
        {"F4 1.5", z_value(0.0f), true, 1.5, 0, "1.5", 1},
        {"BOOLEAN 0.0", z_value(true), true, 0.0, 0, "FALSE", 1},
        {"text 1.5", z_value("x"), true, 1.5, 0, "1.500000", 8},
        {"list 1.5", z_value(none), true, 1.5, -1, " ", 0},
    };
    for (Row& row : rows) {
        // Taken before the call, since the setters must convert the number to the value's format
        // and not change the format to suit the number.
        int format = row.value.format();
        int result = row.isDouble ? row.value.setDouble(row.v) : row.value.setInt(static_cast<int>(row.v));
        EXPECT_EQ(row.result, result) << row.name;
        EXPECT_EQ(format, row.value.format()) << row.name;
        EXPECT_EQ(row.printed, row.value.toString()) << row.name;
        EXPECT_EQ(row.count, row.value.count()) << row.name;
    }
    // Binary differs between the setters: setInt() refuses it, while setDouble() replaces the
    // bytes with the double as it lies in memory.
    z_value bytes(kTwoBytes, 2);
    EXPECT_EQ(0, bytes.setDouble(1.0));
    double one = 1.0;
    // Makes sure that there are eight bytes before memcmp reads them.
    ASSERT_EQ(8u, bytes.count());
    EXPECT_EQ(0, std::memcmp(bytes.bytes(), &one, sizeof one));
}

// Text counts one byte more than its characters, so abc has size 4. A list adds up its members: 4
// + 4 = 8 for list, and 8 + 2 = 10 for nested, whose binary member has two bytes.
TEST(ZValueSize, SizeDataqAndIsNil)
{
    z_value abc("abc"), five(5), three(kTwoBytes, 2);
    z_value list(z_value::List{&abc, &five});
    z_value nested(z_value::List{&list, &three});
    EXPECT_EQ(4u, abc.size());
    EXPECT_EQ(8u, list.size());
    EXPECT_EQ(3u, list.dataq());
    EXPECT_EQ(10u, nested.size());
    // dataq() counts the lists as well as their members: 1 for nested, 3 for list and 1 for the
    // binary value.
    EXPECT_EQ(5u, nested.dataq());
    // Without a text object there is no extra byte either.
    EXPECT_EQ(0u, z_value(std::string()).size());
    EXPECT_EQ(8u, z_value(2.0).size());
    EXPECT_EQ(1u, abc.dataq());

    z_value::List none;
    // Nil means a numeric zero, an empty text or an empty list. A false BOOLEAN and a zero byte
    // are data and not nil. The U8 row has only its high half set, so a test on the low 32 bits
    // would wrongly call it nil.
    struct Row { const char* name; z_value value; bool nil; } rows[] = {
        {"default", z_value(), true},       {"I4 0", z_value(0), true},
        {"I4 1", z_value(1), false},        {"F8 -0.0", z_value(-0.0), true},
        {"U8 high", z_value(UINT64_MAX << 32), false},
        {"empty text", z_value(""), true},  {"text", z_value("a"), false},
        {"BOOLEAN false", z_value(false), false},
        {"byte 0", z_value(kTwoBytes, 1), false},
        {"empty list", z_value(none), true},
        {"list", z_value(z_value::List{&five}), false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.nil, row.value.isNil()) << row.name;
    EXPECT_TRUE(z_value().isEmpty());
}

TEST(ZValueOwnership, SharedMembersAreNeverReleasedByTheList)
{
    z_value a(1), b("b");
    {
        // The values in this block share a and b in four ways: by constructor, by adopting a
        // vector, by assignment and by set(). All four are destroyed at the closing brace, before
        // a and b are read again.
        z_value shared(z_value::List{&a, &b});
        z_value adopted(new z_value::List{&a, &b}, Z_LIST);
        z_value assigned;
        assigned = z_value::List{&a};
        z_value set(3);
        set.set(new z_value::List{&b}, Z_LIST_ALT2);
        EXPECT_EQ("b ", set.toString());
    }
    EXPECT_EQ(1, a.getInt());
    EXPECT_EQ("b", b.toString());
}

TEST(ZValueOwnership, ADeepCopyOwnsNewMembersAndSurvivesTheOriginal)
{
    z_value a(1), b("b");
    z_value inner(z_value::List{&a, &b});
    // On the heap so that the test can destroy it while the copy is still in use.
    auto* original = new z_value(z_value::List{&inner, &a});
    z_value copy(*original);
    ASSERT_NE(nullptr, copy.list());
    EXPECT_NE(original->list(), copy.list());
    EXPECT_NE(&inner, (*copy.list())[0]);
    delete original;
    // Changes a member that original used at both levels. The copy still prints 1 in both places,
    // so the nested list was copied too and not just the outer one.
    a = 7;
    EXPECT_EQ("1, b , 1 ", copy.toString());
    z_value copyOfCopy;
    copyOfCopy = copy;
    // Emptying the first copy must not reach the second one, which was made by assignment instead
    // of construction.
    copy.clean();
    EXPECT_EQ("1, b , 1 ", copyOfCopy.toString());
    // The outer list, the inner list with its two members, and the last member: 1 + 3 + 1 = 5.
    EXPECT_EQ(5u, copyOfCopy.dataq());
}

TEST(ZValueOwnership, SelfAssignmentAndOwnContentLeaveTheValueUnchanged)
{
    z_value a(1), b("b");
    z_value shared(z_value::List{&a, &b});
    z_value list(shared);  // owns copies of its members
    list = list;
    list.set(list);
    list.get(list);
    // The source is the vector that list itself holds, with members that list owns. Releasing the
    // old content first would leave pointers to freed members.
    list = *list.list();
    EXPECT_EQ("1, b ", list.toString());
    // Handing a value its own vector with another list code changes the format only.
    list.set(list.list(), Z_LIST_ALT1);
    EXPECT_EQ(Z_LIST_ALT1, list.format());
    EXPECT_EQ("1, b ", list.toString());

    z_value text("abc");
    text = *text.text();
    EXPECT_EQ("abc", text.toString());
    // The pointer leads into the string that the assignment replaces, so the characters must be
    // copied before that string is released.
    text = text.text()->c_str();
    EXPECT_EQ("abc", text.toString());
    z_value bytes(kTwoBytes, 2);
    // The same hazard for a byte block: source and target are one piece of memory.
    bytes.set(bytes.bytes(), 2);
    EXPECT_EQ("0x12 0x03", bytes.toString());
}

TEST(ZValueOwnership, AdoptingAVectorReleasesTheOldContent)
{
    z_value a(1);
    z_value v("text to be released");
    v.set(new z_value::List{&a}, Z_LIST);
    EXPECT_EQ(1u, v.count());
    EXPECT_EQ("1 ", v.toString());
    // A vector offered under a code that is not a list is not kept as content: the value takes the
    // code but has count 0 and prints nothing.
    z_value wrongCode(new z_value::List{&a}, Z_ASCII);
    EXPECT_EQ(Z_ASCII, wrongCode.format());
    EXPECT_EQ(0u, wrongCode.count());
    EXPECT_EQ("", wrongCode.toString());
    // Here the value's own vector comes with a scalar code, so v drops its list. The member is
    // shared and survives, as the last check shows.
    v.set(v.list(), Z_INT4);
    EXPECT_EQ(Z_INT4, v.format());
    EXPECT_EQ(0u, v.count());
    EXPECT_EQ(1, a.getInt());
}

// A deep copy owns its members; a vector adopted by set() that shares some of
// them hands those to the caller, and only the others go with the old content.
TEST(ZValueOwnership, AdoptingAVectorSharingOwnedMembersLeavesThemAlive)
{
    z_value one(1), two("two");
    z_value original(z_value::List{&one, &two});

    z_value all(original);
    // Remembers the member pointers, because after the set() below the test is the one that has to
    // delete them.
    z_value::List shared = *all.list();
    all.set(new z_value::List(shared), Z_LIST);
    EXPECT_EQ("1, two ", all.toString());

    z_value some(original);
    z_value mine(3);
    z_value* kept = (*some.list())[1];
    // Only the first member of the old list, the copy of one, is released. kept moves over to the
    // caller, and mine is a local that the list merely shares.
    some.set(new z_value::List{kept, &mine}, Z_LIST_ALT1);
    EXPECT_EQ("two, 3 ", some.toString());

    z_value refused(original);
    z_value::List handed = *refused.list();
    // Even when the code refuses the list, the members named in the vector pass to the caller, so
    // they can still be read below and must be deleted by the test.
    refused.set(new z_value::List(handed), Z_INT4);
    EXPECT_EQ(0u, refused.count());
    EXPECT_EQ("two", handed[1]->toString());

    // The adopted members are the caller's now.
    for (z_value* member : shared)
        delete member;
    // mine is not deleted, being a local. The lists all and some still point at the deleted
    // members when they are destroyed at the end of the test, which works only as long as a list
    // does not touch members it merely shares.
    delete kept;
    for (z_value* member : handed)
        delete member;
}

// After clean() the count no longer tells whether there is content: it stays 3 while text() is
// null. The value can be assigned to again.
TEST(ZValueOwnership, CleanKeepsFormatAndCount)
{
    z_value v("abc");
    v.clean();
    EXPECT_EQ(Z_ASCII, v.format());
    EXPECT_EQ(3u, v.count());
    EXPECT_EQ(nullptr, v.text());
    v = 4;
    EXPECT_EQ(4, v.getInt());
}

TEST(ZId, IdentifiersConvertToValues)
{
    z_id empty;
    EXPECT_EQ(Z_INT4, empty.format());
    EXPECT_EQ(0, empty.elementSize());
    EXPECT_EQ(0u, empty.count());

    z_id name(z_value("EQP1"));
    z_value fromName(name);
    EXPECT_EQ("EQP1", fromName.toString());
    EXPECT_EQ(4u, fromName.count());
    // The value gets a text object of its own, so it does not depend on the life of the
    // identifier.
    EXPECT_NE(name.text(), fromName.text());

    z_id number(z_value(77u));
    z_value fromNumber(number);
    EXPECT_EQ(Z_UINT4, fromNumber.format());
    EXPECT_EQ(77u, fromNumber.getUInt());

    // The braces are needed: with parentheses this line would declare a function instead of a
    // variable.
    z_id noText{z_value(std::string())};
    z_value built(noText);
    // Constructing from an identifier without text gives a value without a text object, while
    // assigning the same identifier below creates an empty one.
    EXPECT_EQ(nullptr, built.text());
    EXPECT_EQ(0u, built.count());
    z_value assigned(5);
    assigned = noText;
    ASSERT_NE(nullptr, assigned.text());
    EXPECT_EQ(Z_ASCII, assigned.format());

    // The base class reference makes the next line use the assignment of z_value from a z_id, here
    // with source and target being the same object.
    z_value& self = name;
    self = name;
    EXPECT_EQ("EQP1", name.toString());
}

TEST(ZId, ConvertingAnIdHoldingAListCopiesTheListInsteadOfItsPointer)
{
    z_value a(1);
    z_id listId(z_value(z_value::List{&a}));
    z_value copy(listId);
    z_value assigned;
    assigned = listId;
    // Sharing the vector would leave two values that both release it, so each conversion must make
    // its own.
    EXPECT_NE(listId.list(), copy.list());
    EXPECT_NE(listId.list(), assigned.list());
    EXPECT_EQ("1 ", copy.toString());
    EXPECT_EQ("1 ", assigned.toString());
}

// Unlike a default value, which also prints 0 and is nil, this one has element size 4 and count 1,
// so it holds a real element.
TEST(ZValueZero, IsTheI4ScalarZero)
{
    EXPECT_EQ(Z_INT4, z_value::zero.format());
    EXPECT_EQ(4, z_value::zero.elementSize());
    EXPECT_EQ(1u, z_value::zero.count());
    EXPECT_EQ(0, z_value::zero.getInt());
    EXPECT_TRUE(z_value::zero.isNil());
}

TEST(ZValueTrace, ConstructorsTraceAtTheConstructorThresholdOperationsAtTheOrdinary)
{
    // Declared before the level is changed, so it saves the level from before the test.
    TraceLevelGuard guard;
    LogCapture log;
    // High enough for ordinary operations but below the threshold of constructors and destructors,
    // so getInt() alone leaves a line.
    z_setTraceLevel(80);
    {
        z_value v(3);
        v.getInt();
    }
    EXPECT_EQ("z_value::getInt\n", log.debugs());
    // Removes the getInt line, since the last check compares the whole log.
    log.clear();
    z_setTraceLevel(99);
    {
        // The inner block ends the value's life before the log is read, so the destructor's line
        // is in it too.
        z_value v(3);
    }
    EXPECT_EQ("z_value::z_value\nz_value::~z_value\n", log.debugs());
}
