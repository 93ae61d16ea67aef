// The status bar's session summary: colour by state and packet age, the text
// a trader reads, and the address in the tooltip.
#include <QLabel>

#include <gtest/gtest.h>

#include "ui/status_health_bar.h"

namespace cl::ui::test {
namespace {

using state::TSessionHealth;
using state::TSessionKind;

TEST(StatusHealth, LevelAndTextFollowStateAgeAndReconnects) {
    struct Case {
        TSessionHealth health;
        THealthLevel level;
        const char* text;
    };
    const Case cases[] = {
        {{0, -1, 0, ""}, THealthLevel::Idle, "交易 ● 未连接"},
        {{1, -1, 0, "127.0.0.1:41205"}, THealthLevel::Stale, "交易 ● 连接中"},
        {{2, 3400, 0, "127.0.0.1:41205"}, THealthLevel::Fresh, "交易 ● 3s"},
        // An idle front is quiet until the keep-alive at 50 s is answered.
        {{2, 49000, 0, "a:1"}, THealthLevel::Fresh, "交易 ● 49s"},
        {{2, 53000, 0, "a:1"}, THealthLevel::Fresh, "交易 ● 53s"},
        {{2, 53001, 2, "a:1"}, THealthLevel::Stale, "交易 ● 53s ↻2"},
        {{2, -1, 0, "a:1"}, THealthLevel::Fresh, "交易 ● --"},
        {{-1, 65000, 3, "a:1"}, THealthLevel::Down, "交易 ● 65s ↻3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.level, HealthLevel(c.health));
        EXPECT_EQ(QString::fromUtf8(c.text), HealthText(QStringLiteral("交易"), c.health));
    }
}

TEST(StatusHealth, BarShowsEachSessionWithItsAddress) {
    TSessionHealth trade{2, 55000, 1, "127.0.0.1:41205"};
    TStatusHealthBar bar(
        [&](TSessionKind kind) { return kind == TSessionKind::Trade ? trade : TSessionHealth{}; });
    EXPECT_EQ("交易 ● 55s ↻1", bar.Label(TSessionKind::Trade)->text());
    EXPECT_TRUE(bar.Label(TSessionKind::Trade)->styleSheet().contains("#f5a623"));
    EXPECT_TRUE(bar.Label(TSessionKind::Trade)->toolTip().contains("127.0.0.1:41205"));
    EXPECT_EQ("订阅 ● 未连接", bar.Label(TSessionKind::QuoteSubscribe)->text());

    trade.State = -1;  // lost: red at the next refresh
    bar.Refresh();
    EXPECT_TRUE(bar.Label(TSessionKind::Trade)->styleSheet().contains("#ff4d4f"));
}

}  // namespace
}  // namespace cl::ui::test
