// What the settings dialogs refuse, with their texts, and the statement date
// offered by default.
#include "state/input_checks.h"

#include <gtest/gtest.h>

#include "net/ctp_text.h"

namespace cl::state {
namespace {

TEST(InputChecks, StopPricesAgainstTheLastPrice) {
    struct Case {
        bool takeProfit;
        char direct;
        double price;
        const char* refusal;
    };
    // Last price 3500 throughout.
    const Case cases[] = {
        {true, '0', 3499, "买入止盈价必须大于当前最新价格!"},
        {true, '0', 3501, ""},
        {true, '1', 3501, "卖出止盈价必须小于当前最新价格!"},
        {true, '1', 3499, ""},
        {false, '0', 3501, "买入止损价必须小于当前最新价格!"},
        {false, '0', 3499, ""},
        {false, '1', 3499, "卖出止损价必须大于当前最新价格!"},
        {false, '1', 3501, ""},
        // Equal to the last price passes every rule.
        {true, '0', 3500, ""},
        {true, '1', 3500, ""},
        {false, '0', 3500, ""},
        {false, '1', 3500, ""},
        // An empty entry is 0: it clears a long stop or a short take-profit,
        // and is refused for the other two.
        {false, '0', 0, ""},
        {true, '1', 0, ""},
        {true, '0', 0, "买入止盈价必须大于当前最新价格!"},
        {false, '1', 0, "卖出止损价必须大于当前最新价格!"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.refusal, StopPriceRefusal(c.takeProfit, c.direct, c.price, 3500))
            << c.takeProfit << " " << c.direct << " " << c.price;
    }
}

TEST(InputChecks, StopPriceEntriesThatCannotBeReadAreZero) {
    const std::pair<const char*, double> cases[] = {
        {"", 0},    {"3500", 3500}, {" 3500.5 ", 3500.5}, {"+12", 12},
        {"-1", -1}, {"35o0", 0},    {"1e3", 1000},        {"abc", 0},
        {"inf", 0}, {"nan", 0},     {"3,500", 0},         {"1e999", 0},
    };
    for (const auto& [text, price] : cases) EXPECT_EQ(price, StopPriceFromText(text)) << text;
}

TEST(InputChecks, PasswordChangeChecksInOrder) {
    struct Case {
        const char* oldPw;
        const char* newPw;
        const char* confirm;
        const char* refusal;
    };
    const Case cases[] = {
        // A mismatch is reported before the length and the old password.
        {"wrong", "12345", "123456", "两次密码输入不一致!"},
        {"wrong", "12345", "12345", "密码不能为空且长度最少6位!"},
        {"pw1234", "", "", "密码不能为空且长度最少6位!"},
        {"wrong", "123456", "123456", "原始密码不正确!"},
        {"pw1234", "123456", "123456", ""},
        {"pw1234", "密码密码密码", "密码密码密码", ""},
        {"pw1234", "密码密码密", "密码密码密", "密码不能为空且长度最少6位!"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.refusal, PasswordChangeRefusal(c.oldPw, c.newPw, c.confirm, "pw1234"))
            << c.oldPw << " " << c.newPw;
    }
}

TEST(InputChecks, StatementDayIsTodayOnlyAfterEightInTheEvening) {
    const double jun1 = net::DaysFromCivil(2024, 6, 1) + 25569;
    const double jan1 = net::DaysFromCivil(2025, 1, 1) + 25569;
    EXPECT_EQ("20240601", DefaultStatementDay(jun1 + (20 * 3600 + 1) / 86400.0));
    EXPECT_EQ("20240531", DefaultStatementDay(jun1 + (19 * 3600 + 59 * 60) / 86400.0));
    EXPECT_EQ("20240531", DefaultStatementDay(jun1));
    EXPECT_EQ("20241231", DefaultStatementDay(jan1 + 0.5));
    EXPECT_EQ("20250101", DefaultStatementDay(jan1 + 0.9));
}

}  // namespace
}  // namespace cl::state
