// Pins the diagnostics: trace thresholds and entry traces through the real ACE
// log, the tracer's "name: " prefix, the 16,128-byte cut, _Assert and _Panic
// texts, del_space, z_appendf (appends, never cuts), and hex_dump / mem_dump
// to the column.
#include "zellib.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "LogCapture.h"

namespace {

struct TraceLevelGuard {
    int saved = z_getTraceLevel();
    ~TraceLevelGuard() { z_setTraceLevel(saved); }
};

void ordinaryOperation() { Z_TRACE("Sample::ordinary"); }
void constructorOperation() { Z_TRACE_CTOR("Sample::Sample"); }
void conversionOperation() { Z_TRACE_AT(Z_TRACE_CONVERSION, "Sample::convert"); }

std::string pad(std::string text, size_t length)
{
    text.resize(length, ' ');
    return text;
}

const char kLetters[] = "ABCDEFGHIJKLMNOPQ\x00\x7f";  // 19 bytes with the terminator excluded

}  // namespace

TEST(TraceLevel, ThresholdsDecideWhichOperationsAnnounceTheirEntry)
{
    TraceLevelGuard guard;
    EXPECT_EQ(40, z_getTraceLevel());
    struct Row { int level; const char* expected; } rows[] = {
        {40, ""},
        {50, "Sample::convert\n"},
        {80, "Sample::ordinary\nSample::convert\n"},
        {99, "Sample::ordinary\nSample::Sample\nSample::convert\n"},
    };
    for (const Row& row : rows) {
        LogCapture log;
        z_setTraceLevel(row.level);
        ordinaryOperation();
        constructorOperation();
        conversionOperation();
        EXPECT_EQ(row.expected, log.debugs()) << "level " << row.level;
        EXPECT_EQ("", log.errors());
    }
}

TEST(FunctionTracer, ErrorAndDebugPrefixTheQualifiedName)
{
    LogCapture log;
    _FunctionTracer tracer("ZS2Device::open");
    tracer.error("bad %d\n", 3);
    tracer.debug("fine %s\n", "now");
    z_error("plain %d\n", 7);
    z_debug("quiet\n");
    auto records = log.records();
    ASSERT_EQ(4u, records.size());
    EXPECT_EQ(LM_ERROR, records[0].priority);
    EXPECT_EQ(128u, records[0].priority);
    EXPECT_EQ("ZS2Device::open: bad 3\n", records[0].text);
    EXPECT_EQ(LM_DEBUG, records[1].priority);
    EXPECT_EQ(4u, records[1].priority);
    EXPECT_EQ("ZS2Device::open: fine now\n", records[1].text);
    EXPECT_EQ("plain 7\n", records[2].text);
    EXPECT_EQ(LM_ERROR, records[2].priority);
    EXPECT_EQ("quiet\n", records[3].text);
}

TEST(FunctionTracer, LogTextsAreCutAtTheLimitAndNeverReadAsFormats)
{
    LogCapture log;
    std::string longText(20000, 'x');
    z_error("%s", longText.c_str());
    _FunctionTracer("T::t").error("%s", longText.c_str());
    z_error("%s", "100% %s %n safe");
    auto records = log.records();
    ASSERT_EQ(3u, records.size());
    EXPECT_EQ(16127u, records[0].text.size());
    EXPECT_EQ(16127u, records[1].text.size());
    EXPECT_EQ("T::t: xxx", records[1].text.substr(0, 9));
    EXPECT_EQ("100% %s %n safe", records[2].text);
}

TEST(FunctionTracer, PrintfWritesThePrefixedTextToStandardOutput)
{
    std::string out = captureStdout([] {
        EXPECT_EQ(1, _FunctionTracer("A::b").printf("n=%d", 5));
        EXPECT_EQ(1, z_printf("[%s]", "raw"));
    });
    EXPECT_EQ("A::b: n=5[raw]", out);
}

TEST(AssertAndPanic, ThrowRuntimeErrorsNamingTheFileAfterItsLastBackslash)
{
    struct Row { const char* file; const char* assertText; const char* panicText; } rows[] = {
        {"c:\\src\\ZS2Atom.cpp", "ZS2Atom.cpp(12): ASSERT(p != 0)", "Panic! ZS2Atom.cpp(12): lost"},
        {"src/ZS2Atom.cpp", "src/ZS2Atom.cpp(12): ASSERT(p != 0)", "Panic! src/ZS2Atom.cpp(12): lost"},
    };
    for (const Row& row : rows) {
        try {
            _Assert(row.file, 12, "p != 0");
            ADD_FAILURE() << "no throw";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(row.assertText, e.what());
        }
        try {
            _Panic("lost", row.file, 12);
            ADD_FAILURE() << "no throw";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(row.panicText, e.what());
        }
    }
}

namespace {

void viaArgumentList(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

void viaArgumentList(std::string& out, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    z_vappendf(out, format, args);
    va_end(args);
}

}  // namespace

// The one formatter behind the values' text forms and the print sinks.
TEST(AppendFormatted, AppendsTheWholeTextBehindWhatIsThere)
{
    std::string out = "n=";
    z_appendf(out, "%d/%s", 42, "x");
    EXPECT_EQ("n=42/x", out);
    z_appendf(out, "%s", "");
    EXPECT_EQ("n=42/x", out);
    const std::string longText(Z_LOG_TEXT_LIMIT + 100, 'q');   // no cut, unlike the log
    viaArgumentList(out, "[%s]%u", longText.c_str(), 7u);
    EXPECT_EQ("n=42/x[" + longText + "]7", out);
}

TEST(DelSpace, TrimsBlanksTabsAndLineFeedsOnly)
{
    struct Row { const char* in; const char* out; } rows[] = {
        {" \tabc def \n", "abc def"},
        {"\rabc", "\rabc"},
        {"   ", ""},
        {"", ""},
        {"x", "x"},
        {"\n\n a\r \t", "a\r"},
    };
    for (const Row& row : rows) {
        std::string buffer(row.in);
        del_space(&buffer[0]);
        EXPECT_STREQ(row.out, buffer.c_str()) << '"' << row.in << '"';
    }
    del_space(nullptr);
}

TEST(HexDump, LaysOutBytesAndWordsToTheColumn)
{
    struct Row { const char* name; int flags; std::string expected; } rows[] = {
        {"bytes with offset and characters", Z_HEX_OFFSET | Z_HEX_CHARS,
         "00000000  41 42 43 44 45 46 47 48  49 4a 4b 4c 4d 4e 4f 50: ABCDEFGH IJKLMNOP\n"
         "00000010  51 00 7f                                        : Q..              \n"},
        {"words with offset and characters", Z_HEX_WORDS | Z_HEX_OFFSET | Z_HEX_CHARS,
         "00000000 4142 4344  4546 4748  494a 4b4c  4d4e 4f50 : ABCD EFGH IJKL MNOP \n"
         "00000008 5100 7f                                    : Q..                 \n"},
        {"flags 0: one run, no line ends, no characters", 0,
         " 41 42 43 44 45 46 47 48  49 4a 4b 4c 4d 4e 4f 50" +
         pad(" 51 00 7f", 49)},
        {"upper case, line ends with backslashes", Z_HEX_UPPER | Z_HEX_NEWLINE | Z_HEX_BACKSLASH,
         " 41 42 43 44 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50\\\n" +
         pad(" 51 00 7F", 49) + "\\\n"},
    };
    for (const Row& row : rows) {
        std::string out = "old contents";
        hex_dump(kLetters, 19, out, row.flags);
        EXPECT_EQ(row.expected, out) << row.name;
    }
    std::string out = "old";
    hex_dump(kLetters, 0, out, Z_HEX_CHARS);
    EXPECT_EQ("", out);
}

TEST(HexDump, NeverReadsPastTheEnd)
{
    // The last byte of a heap block of 3: the sanitizer build catches any overread.
    std::unique_ptr<char[]> block(new char[3]{'a', 'b', 'c'});
    std::string out;
    hex_dump(block.get() + 2, 1, out, Z_HEX_CHARS);
    EXPECT_EQ(" 63", out.substr(0, 3));
}

TEST(MemDump, PrintsSeventyCharacterLinesWithLabels)
{
    std::string out = captureStdout([] { mem_dump(kLetters, kLetters + 19, 0, 1); });
    std::string second = "00000010  51 00 7f                                         : Q..";
    second.resize(9 + 69, ' ');
    EXPECT_EQ("00000000  41 42 43 44 45 46 47 48  49 4a 4b 4c 4d 4e 4f 50 : ABCDEFGH IJKLMNOP\n" +
                  second + "\n",
              out);
}

TEST(MemDump, InexactAlignsStartAndLabelDown)
{
    alignas(16) static const char block[32] = "0123456789abcdefghij";
    std::string out = captureStdout([] { mem_dump(block + 3, block + 5, 0x23, 0); });
    std::string line(69, ' ');
    line[50] = ':';
    line.replace(10, 2, "33");
    line.replace(13, 2, "34");
    line.replace(55, 2, "34");
    EXPECT_EQ("00000020 " + line + "\n", out);
}
