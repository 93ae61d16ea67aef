/*
 * Checks the text helpers against fixed cases. Tick sizes map to price decimals and display
 * formats, and integer times and dates map to day fractions and day numbers and back. Copies into
 * fixed char arrays stay within their bounds and never split a multi-byte character.
 */
#include "state/text_helpers.h"

#include <gtest/gtest.h>

#include <cstring>

#include "net/ctp_text.h"

namespace cl::state {
namespace {

TEST(TextHelpersTest, PriceDecimalsAndDisplayFormat) {
    struct Case {
        double tick;
        int32_t decimals;
        const char* format;
    } cases[] = {
        {0.01, 2, "0.00"},     {0.2, 1, "0.0"},    {1, 0, "0"},           {5, 0, "0"},
        {0.5, 1, "0.0"},       {2.5, 1, "0.0"},    {0.0001, 4, "0.0000"}, {1e-10, 0, "0"},
        {0.999999999, 0, "0"}, {-0.05, 2, "0.00"},
    };
    // A tick far below 0.0001, or just under 1, gives 0 decimals, and a negative tick counts the
    // same as its absolute value.
    for (const Case& c : cases) {
        EXPECT_EQ(PriceDecimals(c.tick), c.decimals) << c.tick;
        EXPECT_EQ(DecimalFormat(PriceDecimals(c.tick)), c.format) << c.tick;
    }
    // Negative decimals fall back to the integer format.
    EXPECT_EQ(DecimalFormat(-1), "0");
    EXPECT_EQ(FormatDecimals(3550.456, 2), "3550.46");
    EXPECT_EQ(FloatText(3500), "3500");
    EXPECT_EQ(FloatText(3500.5), "3500.5");
    EXPECT_EQ(FloatText(0.1), "0.1");
}

TEST(TextHelpersTest, IntegerTimesAndDates) {
    EXPECT_EQ(TimeIntToText(93000, 6), "09:30:00");
    EXPECT_EQ(TimeIntToText(5, 6), "00:00:05");
    EXPECT_EQ(TimeIntToText(930, 4), "09:30");
    EXPECT_EQ(TimeIntToText(-1, 6), "");
    EXPECT_EQ(TimeIntToText(1000000, 6), "");
    EXPECT_EQ(TimeIntToText(10000, 4), "");

    // Times become fractions of a day, so 09:30:00 is 9.5/24; width 6 reads hhmmss and width 4
    // reads hhmm.
    EXPECT_DOUBLE_EQ(*TimeIntToTime(93000, 6), 9.5 / 24);
    EXPECT_DOUBLE_EQ(*TimeIntToTime(2130, 4), 21.5 / 24);
    EXPECT_FALSE(TimeIntToTime(96000, 6));  // 60 minutes
    EXPECT_FALSE(TimeIntToTime(250000, 6));
    EXPECT_FALSE(TimeIntToTime(-5, 6));

    // Day numbers count from 30 December 1899 as day 0, so 1 January 1970 is 25569, and 29
    // February is accepted only in leap years.
    EXPECT_DOUBLE_EQ(*DateIntToDate(18991230), 0);
    EXPECT_DOUBLE_EQ(*DateIntToDate(19700101), 25569);
    EXPECT_DOUBLE_EQ(*DateIntToDate(20240229), 45351);
    EXPECT_FALSE(DateIntToDate(20230229));
    EXPECT_FALSE(DateIntToDate(20241301));
    EXPECT_FALSE(DateIntToDate(0));
    EXPECT_DOUBLE_EQ(*DateTextToDate("20240229"), 45351);
    EXPECT_FALSE(DateTextToDate("2024022"));
    EXPECT_FALSE(DateTextToDate("2024-2-1"));

    const double t = 45351 + *TimeIntToTime(213005, 6);
    EXPECT_EQ(TimeToTimeInt(t), 213005);
    EXPECT_EQ(MinuteOfDay(t), 21 * 60 + 30);  // 5 s round down
    // Here 31 seconds rounds up, so minutes are taken to the nearest rather than truncated.
    EXPECT_EQ(MinuteOfDay(45351 + *TimeIntToTime(213031, 6)), 21 * 60 + 31);
}

TEST(TextHelpersTest, StrToCharArrayStaysInsideItsArray) {
    char dest[8];
    std::memset(dest, 'x', sizeof dest);
    // A length of 5 copies five bytes and puts the terminator at dest[5]; the x filler would show
    // any byte written past that point.
    StrToCharArray("rb2410-extra", dest, 5);
    EXPECT_STREQ(dest, "rb241");

    // A length past the array is cut to the array, terminator included.
    std::memset(dest, 'x', sizeof dest);
    StrToCharArray("abcdefghijkl", dest, 100);
    EXPECT_STREQ(dest, "abcdefg");

    std::memset(dest, 'x', sizeof dest);
    StrToCharArray("", dest, 5);
    // Empty input still writes the terminator.
    EXPECT_EQ(dest[0], 0);

    // "螺纹钢" is 6 bytes of GBK; 5 bytes hold only two whole characters.
    StrToCharArray("螺纹钢", dest, 5);
    EXPECT_EQ(std::strlen(dest), 4u);
    EXPECT_EQ(cl::net::ReadText(dest), "螺纹");
}

}  // namespace
}  // namespace cl::state
