// Pins the diagnostics: trace thresholds and entry traces through the real ACE
// log, the tracer's "name: " prefix, the per-thread last error text, the 16,128-byte cut, long texts reaching
// ACE's own stderr and ostream printing whole, _Assert and _Panic texts,
// del_space, z_appendf (appends, never cuts), and hex_dump / mem_dump to the column.
#include "zellib.h"

#include <ace/Log_Msg.h>
#include <ace/Log_Record.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "LogCapture.h"

namespace {

// Takes the trace level in force when the guard is built and puts it back at scope exit, also when
// a test returns early. The level outlives a single test, so a test that calls z_setTraceLevel
// needs a guard declared before its first change.
struct TraceLevelGuard {
    int saved = z_getTraceLevel();
    ~TraceLevelGuard() { z_setTraceLevel(saved); }
};

// One operation for each kind of entry trace. The rows of the threshold test show where each
// starts to print: the conversion between 41 and 50, the ordinary one between 51 and 80, the
// constructor between 81 and 99.
void ordinaryOperation() { Z_TRACE("Sample::ordinary"); }
void constructorOperation() { Z_TRACE_CTOR("Sample::Sample"); }
void conversionOperation() { Z_TRACE_AT(Z_TRACE_CONVERSION, "Sample::convert"); }

// Fills with blanks up to a fixed column; a text longer than length would be cut, since resize
// works both ways.
std::string pad(std::string text, size_t length)
{
    text.resize(length, ' ');
    return text;
}

// Sixteen letters fill one dump row, and Q, a zero byte and 0x7f start a second, short one. The
// zero byte lies inside the data, so callers pass the length 19 themselves: strlen would stop at
// 17.
const char kLetters[] = "ABCDEFGHIJKLMNOPQ\x00\x7f";  // 19 bytes with the terminator excluded

}  // namespace

TEST(TraceLevel, ThresholdsDecideWhichOperationsAnnounceTheirEntry)
{
    TraceLevelGuard guard;
    // Checks the level the program starts with, so it holds only while no earlier test leaves
    // another level behind.
    EXPECT_EQ(40, z_getTraceLevel());
    struct Row { int level; const char* expected; } rows[] = {
        {40, ""},
        {50, "Sample::convert\n"},
        {80, "Sample::ordinary\nSample::convert\n"},
        {99, "Sample::ordinary\nSample::Sample\nSample::convert\n"},
    };
    for (const Row& row : rows) {
        // A new capture for each row keeps the entries of one level out of the next comparison.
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
    // The number is checked beside the name because ACE priorities are single bits of a mask: 128
    // is the error bit, 4 the debug bit.
    EXPECT_EQ(128u, records[0].priority);
    EXPECT_EQ("ZS2Device::open: bad 3\n", records[0].text);
    EXPECT_EQ(LM_DEBUG, records[1].priority);
    EXPECT_EQ(4u, records[1].priority);
    EXPECT_EQ("ZS2Device::open: fine now\n", records[1].text);
    // The plain functions add no prefix, even while a tracer is alive in the same scope.
    EXPECT_EQ("plain 7\n", records[2].text);
    EXPECT_EQ(LM_ERROR, records[2].priority);
    EXPECT_EQ("quiet\n", records[3].text);
}

// The refusal a thread met is its own, and kept whether or not the log shows
// errors; debug texts never replace it.
TEST(FunctionTracer, LastErrorIsTheCallingThreadsLatestErrorText)
{
    LogCapture log;
    // Earlier tests on this thread may have left an error text, so the test starts from an empty
    // one.
    z_clearLastError();
    _FunctionTracer("Sample::refuse").error("no room for %d.\n", 3);
    _FunctionTracer("Sample::progress").debug("still going.\n");
    EXPECT_STREQ("Sample::refuse: no room for 3.\n", z_lastError());
    // The start value tells a thread that ran and found no error text from one that never made the
    // assignment. The join ends before the string is read.
    std::string otherThread = "unset";
    std::thread([&otherThread] { otherThread = z_lastError(); }).join();
    EXPECT_EQ("", otherThread);
    ACE_Log_Msg* ace = ACE_Log_Msg::instance();
    // The process mask is saved, emptied for one error and restored before the check, so that
    // later tests still get their log records.
    const u_long mask = ace->priority_mask(ACE_Log_Msg::PROCESS);
    ace->priority_mask(0, ACE_Log_Msg::PROCESS);
    _FunctionTracer("Sample::hidden").error("not shown.\n");
    ace->priority_mask(mask, ACE_Log_Msg::PROCESS);
    EXPECT_STREQ("Sample::hidden: not shown.\n", z_lastError());
    z_clearLastError();
    EXPECT_STREQ("", z_lastError());
}

TEST(FunctionTracer, LogTextsAreCutAtTheLimitAndNeverReadAsFormats)
{
    LogCapture log;
    std::string longText(20000, 'x');
    z_error("%s", longText.c_str());
    // The limit counts the terminator, which leaves 16,127 characters. A tracer's prefix counts
    // too: "T::t: " takes 6 of them, so 16,121 remain for the text below.
    EXPECT_EQ(std::string(16127, 'x'), log.errors());
    log.clear();
    _FunctionTracer("T::t").error("%s", longText.c_str());
    EXPECT_EQ("T::t: " + std::string(16121, 'x'), log.errors());
    log.clear();
    // The percent signs come in as an argument. If the finished text were used as a format again,
    // %s and %n would look for arguments that do not exist.
    z_error("%s", "100% %s %n safe");
    EXPECT_EQ("100% %s %n safe", log.errors());
}

namespace {

// The longest text ACE prints from one record without overrunning its buffer.
const size_t kAceRecordText = ACE_Log_Record::MAXLOGMSGLEN - 1;

// Every stretch of 100 characters is another letter, so that a lost, doubled
// or misplaced piece shows.
std::string lettered(size_t length)
{
    std::string text(length, ' ');
    // Characters 0 to 99 are 'a', 100 to 199 'b', and after 2,600 characters the pattern starts
    // again.
    for (size_t i = 0; i < length; ++i)
        text[i] = static_cast<char>('a' + (i / 100) % 26);
    return text;
}

// One way to write a log text, with the prefix it puts in front. The lambdas in the table capture
// nothing, which is what lets them convert to plain function pointers.
struct LongTextHelper {
    const char* name;
    void (*log)(const char* text);
    const char* prefix;
    bool throughAceFormatter;  // ACE's formatter cuts at its own buffer
};

const LongTextHelper kLongTextHelpers[] = {
    {"z_error", [](const char* text) { z_error("%s", text); }, "", false},
    {"z_debug", [](const char* text) { z_debug("%s", text); }, "", false},
    {"_FunctionTracer::error", [](const char* text) { _FunctionTracer("T::t").error("%s", text); }, "T::t: ", false},
    {"_FunctionTracer::debug", [](const char* text) { _FunctionTracer("T::t").debug("%s", text); }, "T::t: ", false},
    {"_FunctionTracer::aceError", [](const char* text) { _FunctionTracer("T::t").aceError("%s", text); }, "T::t: ",
     true},
    {"_FunctionTracer::aceDebug", [](const char* text) { _FunctionTracer("T::t").aceDebug("%s", text); }, "T::t: ",
     true},
};

// With Z_LOG_TEXT_LIMIT at 16,128, the first length fits with its prefix and must arrive whole
// from our own helpers; the second exceeds the limit and must arrive cut.
const size_t kLongTextLengths[] = {5000, 20000};

// Our own texts arrive whole up to the 16,128-byte cut; what ACE's formatter
// writes arrives cut at its buffer of kAceRecordText characters.
testing::AssertionResult arrived(const std::string& got, const LongTextHelper& helper, size_t length)
{
    std::string expected = helper.prefix + lettered(length);
    size_t limit = helper.throughAceFormatter ? kAceRecordText : Z_LOG_TEXT_LIMIT - 1;
    if (expected.size() > limit)
        expected.resize(limit);
    bool whole = got == expected;
    // ACE's formatter may stop one character before the limit, so a text of limit - 1 characters
    // passes if it matches the start of the expected one; a shorter one fails.
    bool acePrefix = helper.throughAceFormatter && got.size() + 1 >= limit &&
                     expected.compare(0, got.size(), got) == 0;
    if (whole || acePrefix)
        return testing::AssertionSuccess();
    // Finds the offset of the first wrong character for the failure message. If got is merely too
    // short, this is its length.
    size_t at = 0;
    while (at < got.size() && at < expected.size() && got[at] == expected[at])
        ++at;
    return testing::AssertionFailure() << helper.name << " with " << length << " characters: got "
                                       << got.size() << " bytes, expected " << expected.size()
                                       << ", first difference at " << at;
}

struct ChildRun {
    int status;       // exit code, or 128 + the signal that ended it
    std::string err;  // all it wrote to standard error
};

// Runs body in a child process whose standard error is a pipe, so that a
// corrupted heap ends the child and fails the row rather than this program.
template <class Body>
ChildRun inChild(Body body)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {-1, "pipe failed"};
    // Pending stdio output is written before the fork; otherwise the child would inherit a copy
    // and could write it a second time.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // After this, descriptor 2 is the child's write end and the two original descriptors can
        // go. The pipe then closes when the child ends, however it ends.
        dup2(pipeEnds[1], 2);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        body();
        std::fflush(stderr);
        // Leaves without running exit handlers or static destructors, which belong to the parent's
        // test run.
        _exit(0);
    }
    // While the parent held its own write end open, the read loop below would never see the end of
    // the pipe.
    close(pipeEnds[1]);
    // The status stays -1 when fork or waitpid fails, so a check for 0 fails as well.
    ChildRun run{-1, ""};
    char buffer[4096];
    // The pipe is drained before waitpid: a child blocked on a full pipe could not exit, and both
    // would wait for ever.
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        run.err.append(buffer, n);
    close(pipeEnds[0]);
    int raw = 0;
    // A child ended by SIGABRT (6), for instance, gives 134, which an ordinary exit code of 0
    // cannot be confused with.
    if (pid > 0 && waitpid(pid, &raw, 0) == pid)
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return run;
}

// Makes ACE print every record itself to stderr only, or to the ostream only.
void printThroughAce(std::ostream* stream)
{
    ACE_Log_Msg* log = ACE_Log_Msg::instance();
    // All flags are cleared first so that the one set below is the only sink. The 0 given to
    // msg_ostream leaves ownership of the stream with the caller. Called inside a child, this
    // leaves the parent's logging as it was.
    log->clr_flags(log->flags());
    log->msg_ostream(stream, 0);
    log->set_flags(stream ? ACE_Log_Msg::OSTREAM : ACE_Log_Msg::STDERR);
}

}  // namespace

TEST(LongLogText, ReachesAceStderrAndOstreamWholeWithoutCorruptingTheHeap)
{
    for (const LongTextHelper& helper : kLongTextHelpers) {
        for (size_t length : kLongTextLengths) {
            std::string text = lettered(length);
            ChildRun toStderr = inChild([&] {
                printThroughAce(nullptr);
                helper.log(text.c_str());
            });
            EXPECT_EQ(0, toStderr.status) << helper.name << " to stderr, " << length << " characters";
            EXPECT_TRUE(arrived(toStderr.err, helper, length)) << "to stderr";

            ChildRun toStream = inChild([&] {
                std::ostringstream stream;
                printThroughAce(&stream);
                helper.log(text.c_str());
                // Only standard error leads back to the parent, so what the stream collected is
                // copied there at the end.
                std::fputs(stream.str().c_str(), stderr);
            });
            EXPECT_EQ(0, toStream.status) << helper.name << " to an ostream, " << length << " characters";
            EXPECT_TRUE(arrived(toStream.err, helper, length)) << "to an ostream";
        }
    }
}

TEST(LongLogText, IsHandedToAceInRecordsItCanPrintInOrder)
{
    for (const LongTextHelper& helper : kLongTextHelpers) {
        for (size_t length : kLongTextLengths) {
            LogCapture log;
            helper.log(lettered(length).c_str());
            for (const LoggedRecord& record : log.records())
                EXPECT_LE(record.text.size(), kAceRecordText) << helper.name << ", " << length << " characters";
            // Each helper writes at one priority, so one of the two strings is empty and the other
            // is its records joined in order.
            EXPECT_TRUE(arrived(log.errors() + log.debugs(), helper, length));
        }
    }
}

TEST(FunctionTracer, PrintfWritesThePrefixedTextToStandardOutput)
{
    std::string out = captureStdout([] {
        // The result is 1 for both texts, not the number of characters written, and neither call
        // adds a line end.
        EXPECT_EQ(1, _FunctionTracer("A::b").printf("n=%d", 5));
        EXPECT_EQ(1, z_printf("[%s]", "raw"));
    });
    EXPECT_EQ("A::b: n=5[raw]", out);
}

TEST(AssertAndPanic, ThrowRuntimeErrorsNamingTheFileAfterItsLastBackslash)
{
    // Only backslashes count as separators: "c:\src\" is dropped, while "src/" stays in the text.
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

// Declared apart from the definition because GCC does not take the attribute there. It lets the
// compiler check the arguments from the third on against the format.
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
        // del_space edits in place, so each row works on a writable copy. The check reads up to
        // the new terminator, as the string's own size does not change.
        std::string buffer(row.in);
        del_space(&buffer[0]);
        EXPECT_STREQ(row.out, buffer.c_str()) << '"' << row.in << '"';
    }
    // A null pointer must be accepted and ignored.
    del_space(nullptr);
}

TEST(HexDump, LaysOutBytesAndWordsToTheColumn)
{
    // The byte layout is 49 columns wide: 16 times 3, plus one blank between the halves. Short
    // rows are padded to that width, which keeps the characters and backslashes aligned. In the
    // word layout the offset counts words, so the second row starts at 8, not 0x10, and the odd
    // last byte stands alone as two digits.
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
        // The old contents must vanish: hex_dump replaces the string rather than appending, and
        // with length 0 it leaves it empty.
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
    // Nine columns hold the label and a blank, 69 the rest of the line; the short row is filled
    // with blanks to the same 78.
    second.resize(9 + 69, ' ');
    EXPECT_EQ("00000000  41 42 43 44 45 46 47 48  49 4a 4b 4c 4d 4e 4f 50 : ABCDEFGH IJKLMNOP\n" +
                  second + "\n",
              out);
}

TEST(MemDump, InexactAlignsStartAndLabelDown)
{
    // The alignment puts block + 3 at place 3 of its row, matching the label 0x23, which is
    // printed as 0x20. Being static, the array can be used in the lambda without a capture.
    alignas(16) static const char block[32] = "0123456789abcdefghij";
    std::string out = captureStdout([] { mem_dump(block + 3, block + 5, 0x23, 0); });
    std::string line(69, ' ');
    line[50] = ':';
    // Byte i of the first half starts at column 1 + 3 * i, so bytes 3 and 4 stand at 10 and 13.
    // Their characters start at 52 + 3 = 55. The places before the start stay blank, and the end
    // pointer is exclusive, so byte 5 is not shown.
    line.replace(10, 2, "33");
    line.replace(13, 2, "34");
    line.replace(55, 2, "34");
    EXPECT_EQ("00000020 " + line + "\n", out);
}
