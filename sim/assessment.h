// The assessment figures of an account over a range of trading days: how a
// trainee did, worked out from the daily history alone.
//
// Pure functions; reentrant.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/daily_history.h"

namespace cl::sim {

// One round trip: lots of one opening trade taken off by one closing trade,
// matched first in, first out per instrument and position direction.
struct RoundTrip {
    int32_t openDay = 0;
    int32_t closeDay = 0;
    int32_t volume = 0;
    int64_t profit = 0;  // cents, by price, before commission
};

struct AssessmentFigures {
    int32_t fromDay = 0, toDay = 0;  // the days actually covered (0 when none)
    int32_t days = 0;
    int64_t startBalance = 0, endBalance = 0;
    int64_t netDeposit = 0;  // deposits less withdrawals
    int64_t netProfit = 0;
    std::optional<double> returnRate;  // fraction of the start balance

    int64_t maxDrawdown = 0;  // cents
    std::optional<double> maxDrawdownRate;
    // The peak is the close of drawdownPeakDay (0: the opening of the
    // account, before its first day); the trough the close of
    // drawdownTroughDay.
    int32_t drawdownPeakDay = 0, drawdownTroughDay = 0;

    std::optional<double> volatility;    // of daily returns, fraction
    std::optional<double> riskAdjusted;  // mean / standard deviation x sqrt(250)

    int32_t roundTrips = 0, wins = 0, losses = 0;
    std::optional<double> winRate;
    int64_t grossProfit = 0;  // sum of the winning round trips
    int64_t grossLoss = 0;    // sum of the losing ones, as a positive amount
    std::optional<double> profitFactor;
    std::optional<double> averageWin, averageLoss;  // cents
    std::optional<int64_t> largestLoss;             // cents, negative

    int64_t commission = 0;
    std::optional<double> commissionShare;  // of gross profit

    int64_t marginPeak = 0;
    int32_t marginPeakDay = 0;
};

// How far one day's close lies below the highest close before it, on the
// curve the maximum drawdown runs on (see Assess).
struct DayDrawdown {
    int32_t day = 0;
    int64_t money = 0;  // cents, 0 at a new high
    double rate = 0;    // of that highest close
};

// The drawdown of every day in [from, to], in day order.
std::vector<DayDrawdown> Drawdowns(const std::vector<DailyRow>& days, int32_t from = 0,
                                   int32_t to = 0);

// The round trips closed in [from, to]. `days` is the account's history in
// day order up to `to` at least: days before `from` only supply the open lots
// that later closes take off. A close finding no open lot (a position opened
// before the history began) makes no round trip.
std::vector<RoundTrip> RoundTrips(const std::vector<DailyRow>& days, int32_t from, int32_t to);

// The figures of the days in [from, to] (0 for an open end). `days` in day
// order; earlier days feed the round trips and name the drawdown's peak when
// it is the range's opening balance.
AssessmentFigures Assess(const std::vector<DailyRow>& days, int32_t from = 0, int32_t to = 0);

}  // namespace cl::sim
