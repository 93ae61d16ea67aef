// Trading spans of the charts: membership, lengths and the minute index of a
// time within the trading day, including the span past midnight.
#include <gtest/gtest.h>

#include <vector>

#include "chart/time_spans_ex.h"

namespace cl::chart {
namespace {

using cl::quote::EncodeTimeOfDay;

// 21:00-02:30, 09:00-10:15, 10:30-11:30, 13:30-15:00.
std::vector<TTimeSpans> NightAndDay() {
    // The night span opens at 21:00 and closes at 02:30, so its close is earlier than its open and
    // it runs past midnight.
    return {{EncodeTimeOfDay(21, 0, 0), EncodeTimeOfDay(2, 30, 0)},
            {EncodeTimeOfDay(9, 0, 0), EncodeTimeOfDay(10, 15, 0)},
            {EncodeTimeOfDay(10, 30, 0), EncodeTimeOfDay(11, 30, 0)},
            {EncodeTimeOfDay(13, 30, 0), EncodeTimeOfDay(15, 0, 0)}};
}

TEST(TimeSpansExTest, SpansCarryTheirForms) {
    const auto spans = MakeTimeSpans(NightAndDay(), 3);
    ASSERT_EQ(spans.size(), 4u);
    // OpenInt is hhmm, 21:00 giving 2100. OpenMin counts minutes from midnight, 21 * 60 = 1260.
    // With the third argument true, the open is hhmmss instead, so 09:00 gives 90000.
    EXPECT_EQ(spans[0].OpenInt, 2100);
    EXPECT_EQ(spans[0].CloseInt, 230);
    EXPECT_EQ(spans[0].OpenMin, 1260);
    EXPECT_STREQ(spans[0].OpenStr, "21:00");
    EXPECT_STREQ(spans[3].CloseStr, "15:00");
    EXPECT_EQ(MakeTimeSpans(NightAndDay(), 3, true)[1].OpenInt, 90000);

    // The night span has 180 minutes to midnight plus 150 after it, so 330. The others give 75, 60
    // and 90, which adds up to 555.
    const int minutes[] = {330, 75, 60, 90};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(spans[i].Minutes(), minutes[i]);
    EXPECT_EQ(TotalMinutes(spans), 555);

    // Count is the index of the last span; never past what is given.
    EXPECT_EQ(MakeTimeSpans(NightAndDay(), 1).size(), 2u);
    EXPECT_EQ(MakeTimeSpans(NightAndDay(), 10).size(), 4u);
    EXPECT_TRUE(MakeTimeSpans(NightAndDay(), -1).empty());
}

TEST(TimeSpansExTest, CheckTimeInAllThreeForms) {
    const auto spans = MakeTimeSpans(NightAndDay(), 3);
    struct Case {
        size_t span;
        int h, m, s;
        bool in;
    };
    // Each span includes its open and excludes its close. So 21:00:00 is in and 02:30:00 is out.
    // 00:10 still belongs to the night span.
    const Case cases[] = {
        {0, 21, 0, 0, true},   {0, 20, 59, 59, false}, {0, 0, 10, 0, true},
        {0, 2, 29, 59, true},  {0, 2, 30, 0, false},   {1, 9, 0, 0, true},
        {1, 10, 14, 59, true}, {1, 10, 15, 0, false},  {3, 15, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.span << " " << c.h << ":" << c.m << ":" << c.s);
        EXPECT_EQ(spans[c.span].CheckTime(EncodeTimeOfDay(c.h, c.m, c.s)), c.in);
        // Only whole-minute cases are checked as hhmm numbers and as "hh:mm:ss" text too, since
        // hhmm cannot carry seconds.
        if (c.s == 0) {
            EXPECT_EQ(spans[c.span].CheckTime(int32_t(c.h * 100 + c.m)), c.in);
            char text[9];
            std::snprintf(text, sizeof text, "%02d:%02d:%02d", c.h, c.m, c.s);
            EXPECT_EQ(spans[c.span].CheckTime(std::string_view(text)), c.in);
        }
    }
    // Text without two-digit hours, with another separator, or with minute 61 gives false.
    EXPECT_FALSE(spans[1].CheckTime(std::string_view("9:30")));
    EXPECT_FALSE(spans[1].CheckTime(std::string_view("09-30")));
    EXPECT_FALSE(spans[1].CheckTime(std::string_view("09:61")));
}

TEST(TimeSpansExTest, MinuteIndexCountsEarlierSpansAndCrossesMidnight) {
    const auto spans = MakeTimeSpans(NightAndDay(), 3);
    struct Case {
        int32_t hms;
        int32_t index;
    };
    // Times are hhmmss. 235959 is 179 minutes after 21:00, and 1000 (00:10) is 180 + 10 = 190.
    // 090000 starts after the night span's 330 minutes. 103000 is 330 + 75, so the 10:15-10:30 gap
    // adds nothing. A close (150000), a gap (120000), hour 25 and minute 60 all give -1.
    const Case cases[] = {
        {210000, 0},  {210059, 0},  {235959, 179}, {1000, 190},   {22959, 329},
        {90000, 330}, {90400, 334}, {103000, 405}, {145959, 554}, {150000, -1},
        {120000, -1}, {250000, -1}, {96000, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(TradingMinuteIndexHms(spans, c.hms), c.index) << c.hms;
}

}  // namespace
}  // namespace cl::chart
