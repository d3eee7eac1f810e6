// Pins the time values: normalisation of seconds and microseconds through the
// constructors and arithmetic, and the SECS date-and-time text (12 and 16
// characters) read into calendar fields and seconds and written back, in UTC
// and in a zone with daylight saving; short texts are never read past.
#include "ZS2TimeValue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

namespace {

// Runs each test in a chosen time zone and restores the previous one.
class ZS2TimeValueInZone : public testing::Test {
protected:
    void SetUp() override
    {
        const char* tz = std::getenv("TZ");
        m_hadZone = tz != nullptr;
        if (tz)
            m_savedZone = tz;
        useZone("UTC");
    }
    void TearDown() override
    {
        if (m_hadZone)
            setenv("TZ", m_savedZone.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    static void useZone(const char* zone)
    {
        setenv("TZ", zone, 1);
        tzset();
    }

private:
    bool m_hadZone = false;
    std::string m_savedZone;
};

// A copy of the text in a heap block of exactly its size, so that the address
// sanitizer reports any read past the terminator.
std::unique_ptr<char[]> exact(const char* text)
{
    size_t n = std::strlen(text) + 1;
    std::unique_ptr<char[]> copy(new char[n]);
    std::memcpy(copy.get(), text, n);
    return copy;
}

}  // namespace

TEST(ZS2TimeValueText, Ascii2tmReadsTheTwelveAndSixteenCharacterForms)
{
    struct Row {
        const char* text;
        int year, mon, mday, hour, min, sec;
    } rows[] = {
        {"040102030405", 104, 0, 2, 3, 4, 5},
        {"2004010203040500", 104, 0, 2, 3, 4, 5},
        {"990101000000", 199, 0, 1, 0, 0, 0},
        {"20041231235959", 104, 11, 31, 23, 59, 59},
        // Other lengths are read as the 4-digit form; missing fields read as 0.
        {"0401020304", -1499, 1, 3, 4, 0, 0},
        {"20040", 104, -1, 0, 0, 0, 0},
        {"", -1900, -1, 0, 0, 0, 0},
        // Non-digits read as atoi reads them.
        {"04x102030405", 104, -1, 2, 3, 4, 5},
    };
    for (const Row& row : rows) {
        std::unique_ptr<char[]> text = exact(row.text);
        struct tm out;
        std::memset(&out, 0x5A, sizeof out);
        EXPECT_EQ(0, ascii2tm(text.get(), &out)) << row.text;
        EXPECT_EQ(row.year, out.tm_year) << row.text;
        EXPECT_EQ(row.mon, out.tm_mon) << row.text;
        EXPECT_EQ(row.mday, out.tm_mday) << row.text;
        EXPECT_EQ(row.hour, out.tm_hour) << row.text;
        EXPECT_EQ(row.min, out.tm_min) << row.text;
        EXPECT_EQ(row.sec, out.tm_sec) << row.text;
        EXPECT_EQ(0, out.tm_isdst) << row.text;
    }
    struct tm none;
    EXPECT_EQ(0, ascii2tm(nullptr, &none));
    EXPECT_EQ(-1900, none.tm_year);
}

TEST_F(ZS2TimeValueInZone, Ascii2tvGivesLocalSecondsAndTv2stringWritesSixteenCharacters)
{
    struct Row { const char* text; long seconds; } rows[] = {
        {"040102030405", 1073012645},
        {"2004010203040599", 1073012645},
        {"990101000000", 4070908800},
    };
    for (const Row& row : rows) {
        ZS2TimeValue tv(5, 5);
        EXPECT_EQ(0, ascii2tv(row.text, &tv)) << row.text;
        EXPECT_EQ(row.seconds, tv.sec()) << row.text;
        EXPECT_EQ(0, tv.usec()) << row.text;
    }
    std::string out = "replaced";
    ZS2TimeValue value(1073012645, 999999);
    tv2string(&value, out);
    EXPECT_EQ("2004010203040500", out);
    value.get(out);
    EXPECT_EQ("2004010203040500", out);

    ZS2TimeValue fromText(std::string("040102030405"));
    EXPECT_EQ(1073012645, fromText.sec());
    fromText.set("990101000000");
    EXPECT_EQ(4070908800, fromText.sec());
    fromText.set(std::string("2004010203040500"));
    EXPECT_EQ(1073012645, fromText.sec());
}

TEST_F(ZS2TimeValueInZone, ReadingBackASummerTimeInADaylightSavingZoneGivesTheSameSecond)
{
    useZone("CET-1CEST,M3.5.0,M10.5.0/3");
    struct Row { long seconds; const char* text; } rows[] = {
        {1088683200, "2004070114000000"},   // 1 July 2004 12:00 UTC, summer time (+2)
        {1101902400, "2004120113000000"},   // 1 December 2004 12:00 UTC, standard time (+1)
    };
    for (const Row& row : rows) {
        std::string text;
        ZS2TimeValue value(row.seconds, 250000);
        tv2string(&value, text);
        EXPECT_EQ(row.text, text);
        ZS2TimeValue back;
        ascii2tv(text.c_str(), &back);
        EXPECT_EQ(row.seconds, back.sec()) << text;
    }
}

TEST(ZS2TimeValueArithmetic, ValuesStayNormalized)
{
    timespec ts = {1, 1999};
    ZS2TimeValue fromTimespec(ts);
    EXPECT_EQ(1, fromTimespec.sec());
    EXPECT_EQ(1, fromTimespec.usec());

    timeval val = {2, 5};
    ZS2TimeValue fromVal(val);
    EXPECT_EQ(2, fromVal.sec());
    EXPECT_EQ(5, fromVal.usec());

    ZS2TimeValue overflow(1, 1500000);
    EXPECT_EQ(2, overflow.sec());
    EXPECT_EQ(500000, overflow.usec());

    ZS2TimeValue one(1, 0);
    one -= ACE_Time_Value(1, 500000);
    EXPECT_EQ(0, one.sec());
    EXPECT_EQ(-500000, one.usec());

    ZS2TimeValue sum(1, 600000);
    sum += ZS2TimeValue(0, 600000);
    EXPECT_EQ(2, sum.sec());
    EXPECT_EQ(200000, sum.usec());

    ZS2TimeValue scaled(1, 200000);
    scaled *= 2.5;
    EXPECT_EQ(3, scaled.sec());
    EXPECT_EQ(0, scaled.usec());

    ZS2TimeValue copy;
    copy = sum;
    ACE_Time_Value ace = copy;
    EXPECT_EQ(ACE_Time_Value(2, 200000), ace);
    ZS2TimeValue back(ace);
    EXPECT_EQ(200000, back.usec());

    back.set(7, -1);
    EXPECT_EQ(6, back.sec());
    EXPECT_EQ(999999, back.usec());
    back.set(ts);
    EXPECT_EQ(1, back.usec());
    back.set(val);
    EXPECT_EQ(5, back.usec());
}
