// Trading days and session windows: the clock rules behind the roll, the
// instrument status flow and the order session check.
#include <gtest/gtest.h>

#include "sim/trading_sessions.h"
#include "sim/wall_clock.h"

namespace cl::sim {
namespace {

// As the cases show, the first field is the second of the day at which the trading day rolls:
// 17:00 for kDomestic and 05:30 for kForeign. The last field, weekends, is false, so Saturday and
// Sunday are skipped.
const TradingDayRule kDomestic{17 * 3600, 1, false};
const TradingDayRule kForeign{5 * 3600 + 30 * 60, 0, false};

// Turns a date and a Beijing hour and minute into a moment through FromBeijing.
int64_t At(int32_t date, int32_t h, int32_t m) {
    return FromBeijing(date, h * 3600 + m * 60);
}

TEST(TradingDayRule, FollowsTheRollAndSkipsWeekends) {
    struct Case {
        const char* what;
        const TradingDayRule& rule;
        int64_t at;
        int32_t day;
    };
    // Domestic Friday 21:30 is past the 17:00 roll, so the day would be Saturday, and skipping the
    // weekend gives Monday. Foreign Saturday 03:00 is before 05:30, so it still belongs to
    // Friday's day. Foreign Sunday noon moves on to Monday.
    const Case cases[] = {
        {"domestic morning", kDomestic, At(20250304, 10, 0), 20250304},
        {"domestic after the roll", kDomestic, At(20250304, 17, 0), 20250305},
        {"domestic Friday night", kDomestic, At(20250307, 21, 30), 20250310},
        {"domestic Saturday", kDomestic, At(20250308, 10, 0), 20250310},
        {"foreign early morning", kForeign, At(20250305, 3, 0), 20250304},
        {"foreign after the roll", kForeign, At(20250305, 6, 0), 20250305},
        {"foreign Saturday night session", kForeign, At(20250308, 3, 0), 20250307},
        {"foreign Sunday", kForeign, At(20250309, 12, 0), 20250310},
    };
    for (const Case& c : cases) EXPECT_EQ(c.rule.TradingDayAt(c.at), c.day) << c.what;
    TradingDayRule everyDay = kDomestic;
    everyDay.weekends = true;
    // With weekends counted, Friday night after the roll belongs to Saturday instead of Monday.
    EXPECT_EQ(everyDay.TradingDayAt(At(20250307, 21, 30)), 20250308);
    // From 10:00 the next roll is 17:00 on the same day.
    EXPECT_EQ(kDomestic.NextRollAfter(At(20250307, 10, 0)), At(20250307, 17, 0));
}

TEST(TradingSessions, RealHoursGiveStatusPerProduct) {
    const TradingSessions s(SessionMode::Real, kDomestic, kForeign);
    struct Case {
        const char* product;
        int64_t at;
        char status;
    };
    const Case cases[] = {
        {"cu", At(20250304, 10, 0), kStatusContinuous},
        {"cu", At(20250304, 10, 20), kStatusNoTrading},  // the morning break
        {"cu", At(20250304, 15, 30), kStatusClosed},
        {"cu", At(20250304, 21, 30), kStatusContinuous},  // night, for the 5th
        {"cu", At(20250305, 0, 30), kStatusContinuous},
        {"cu", At(20250305, 1, 30), kStatusClosed},     // after the night session
        {"cu", At(20250305, 12, 0), kStatusNoTrading},  // lunch
        {"rb", At(20250304, 23, 30), kStatusClosed},
        {"IF", At(20250304, 9, 20), kStatusClosed},
        {"IF", At(20250304, 9, 45), kStatusContinuous},
        {"jd", At(20250304, 21, 30), kStatusClosed},      // no night session
        {"cu", At(20250307, 21, 30), kStatusContinuous},  // Friday night for Monday
        {"cu", At(20250308, 10, 0), kStatusClosed},       // Saturday
    };
    // The message prints the product and the Beijing time, so a failing row can be identified.
    for (const Case& c : cases)
        EXPECT_EQ(s.StatusAt(Entry::Domestic, c.product, c.at), c.status)
            << c.product << " " << ToBeijing(c.at).hhmmss();
    // CME runs from 06:00 to 05:00 the next morning.
    EXPECT_EQ(s.StatusAt(Entry::Foreign, "ES", At(20250305, 3, 0)), kStatusContinuous);
    EXPECT_EQ(s.StatusAt(Entry::Foreign, "ES", At(20250305, 5, 10)), kStatusClosed);
}

TEST(TradingSessions, MinutesOfADayFollowTheSessions) {
    const TradingSessions real(SessionMode::Real, kDomestic, kForeign);
    const auto cu = real.MinutesOf(Entry::Domestic, "cu", 20250310);  // a Monday
    // The night session supplies 240 minutes from 21:00, and the remaining counts come from the
    // day sessions. Index 180 is 21:00 plus three hours, which is past midnight, so its action day
    // is Saturday.
    ASSERT_EQ(cu.size(), 240u + 75 + 60 + 90);
    EXPECT_EQ(cu.front().actionDay, 20250307);  // Friday night
    EXPECT_EQ(cu.front().secondOfDay, 21 * 3600);
    EXPECT_EQ(cu[180].actionDay, 20250308);  // past midnight
    EXPECT_EQ(cu.back().secondOfDay, 14 * 3600 + 59 * 60);
    // The 240 night minutes take indexes 0 to 239, so 09:00 is 240 and 09:01 is 241.
    EXPECT_EQ(real.MinuteIndexAt(Entry::Domestic, "cu", At(20250310, 9, 1)), 241);

    TradingDayRule allDay = kDomestic;
    allDay.weekends = true;
    // AlwaysOpen gives 1439 minutes, one short of a 1440-minute day; the 16:59 check shows that
    // this minute, just before the 17:00 roll, is the closed one.
    const TradingSessions always(SessionMode::AlwaysOpen, allDay, kForeign);
    EXPECT_EQ(always.MinutesOf(Entry::Domestic, "cu", 20250304).size(), 1439u);
    EXPECT_EQ(always.StatusAt(Entry::Domestic, "cu", At(20250304, 16, 59)),
              kStatusClosed);  // settlement pause
    // Because weekends are counted, Saturday 03:00 trades as well.
    EXPECT_EQ(always.StatusAt(Entry::Domestic, "cu", At(20250308, 3, 0)), kStatusContinuous);
}

}  // namespace
}  // namespace cl::sim
