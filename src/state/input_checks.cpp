/*
 * Checks dialog entries against prices and the login password, reads a typed price, and picks the
 * default statement date, each from its arguments alone.
 */
#include "state/input_checks.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "net/ctp_text.h"

namespace cl::state {

// A long take-profit must not be below the last price and a long stop-loss must not be above it;
// short lines mirror this.
std::string StopPriceRefusal(bool takeProfit, char direct, double price, double lastPrice) {
    const bool isLong = direct == '0';
    if (takeProfit) {
        if (isLong && price < lastPrice) return "买入止盈价必须大于当前最新价格!";
        if (!isLong && price > lastPrice) return "卖出止盈价必须小于当前最新价格!";
    } else {
        if (isLong && price > lastPrice) return "买入止损价必须小于当前最新价格!";
        if (!isLong && price < lastPrice) return "卖出止损价必须大于当前最新价格!";
    }
    return {};
}

double StopPriceFromText(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    // from_chars accepts no leading '+', so it is dropped first; " +12.5 " reads 12.5 and "12a"
    // reads 0.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Anything unread, or a value no price can be (inf, nan), reads as 0.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return 0;
    return value;
}

std::string PasswordChangeRefusal(std::string_view oldPassword, std::string_view newPassword,
                                  std::string_view confirmation, std::string_view loginPassword) {
    if (newPassword != confirmation) return "两次密码输入不一致!";
    // Characters, not bytes: a Chinese character counts once.
    size_t chars = 0;
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx).
    for (unsigned char c : newPassword) chars += (c & 0xC0) != 0x80;
    if (chars < 6) return "密码不能为空且长度最少6位!";
    if (net::Utf8ToGbk(oldPassword) != net::Utf8ToGbk(loginPassword)) return "原始密码不正确!";
    return {};
}

std::string DefaultStatementDay(double now) {
    double day = std::floor(now);
    // After 20:00 the day's statement exists; before, only yesterday's.
    if (now - day <= 20.0 / 24.0) day -= 1;
    int32_t y = 0;
    uint32_t m = 0, d = 0;
    // The date-time origin 1899-12-30 is 25569 days before 1970-01-01.
    net::CivilFromDays(static_cast<int32_t>(day) - 25569, y, m, d);
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02u%02u", y, m, d);
    return text;
}

}  // namespace cl::state
