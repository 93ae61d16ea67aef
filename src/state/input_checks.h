// Checks of what a trader types into the small settings dialogs: a
// take-profit or stop-loss price against the last price, and a password
// change. Each returns the refusal text to show, or "" when the input passes.
// Pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace cl::state {

// takeProfit: the take-profit column (else the stop-loss one); direct: the
// line's direction ('0' long). A price equal to the last price passes; a
// price of 0 is an ordinary price here (the centre reads it as "clear").
std::string StopPriceRefusal(bool takeProfit, char direct, double price, double lastPrice);

// The entry as a price: a plain decimal number, 0 when it cannot be read
// (an empty entry is 0).
double StopPriceFromText(std::string_view text);

// The password change in its order: confirmation, length (at least 6
// characters), old password against the one of the current login.
std::string PasswordChangeRefusal(std::string_view oldPassword, std::string_view newPassword,
                                  std::string_view confirmation, std::string_view loginPassword);

// The statement date offered by default, as yyyymmdd: today after 20:00,
// yesterday until then. now is a local date-time (days since 1899-12-30).
std::string DefaultStatementDay(double now);

}  // namespace cl::state
