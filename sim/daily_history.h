// An account's history, one row per trading day: what the assessment figures
// and the balance curve are made of. Money is whole cents of the account's
// currency, so sums over any range are exact.
//
// Plain data; no I/O.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cl::sim {

// One trade of a day, as the round trips need it.
struct HistoryTrade {
    std::string instrument;
    char direction = '0';  // '0' buy, '1' sell
    bool open = true;      // an opening trade; false for any kind of close
    double price = 0;
    int32_t volume = 0;
    int64_t commission = 0;  // cents
    // Account money one lot makes on a move of 1 in the price (the contract
    // multiplier times the rate into the account's currency).
    double pointValue = 0;
};

struct DailyRow {
    int32_t day = 0;  // trading day, yyyymmdd
    // False for the running day: its balance is marked to the last prices
    // of the moment it was written, not to a settlement.
    bool settled = false;
    int64_t startBalance = 0;    // equity at the previous settlement
    int64_t endBalance = 0;      // equity at this day's settlement
    int64_t deposit = 0;         // money paid in during the day
    int64_t withdraw = 0;        // money taken out during the day
    int64_t closeProfit = 0;     // realized profit of the day's closes
    int64_t positionProfit = 0;  // open positions marked to the settlement
    int64_t commission = 0;
    int64_t marginPeak = 0;  // the most margin the positions occupied at once
    std::vector<HistoryTrade> trades;

    // What trading made or lost this day: the change in equity that deposits
    // and withdrawals do not explain.
    int64_t Profit() const { return endBalance - startBalance - deposit + withdraw; }
};

}  // namespace cl::sim
