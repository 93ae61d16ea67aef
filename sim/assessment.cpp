/*
 * Derives an account's assessment from its day-ordered history. RoundTrips pairs each closing
 * trade with earlier opening lots, first in, first out. Drawdowns runs a balance curve built from
 * trading profit alone. Assess combines both with per-day sums and return statistics. All three
 * read the day range through InRange, and Assess passes the whole vector to the other two, so days
 * before the range still supply open lots and the day just before it can name a drawdown peak.
 */
#include "sim/assessment.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <string>
#include <utility>

namespace cl::sim {
namespace {

// A bound of 0 or below leaves that end open, so InRange(d, 0, 0) holds for every day.
bool InRange(int32_t day, int32_t from, int32_t to) {
    return (from <= 0 || day >= from) && (to <= 0 || day <= to);
}

// The lots still open from one opening trade; closes take from volume until it reaches zero, and
// then the entry is popped.
struct OpenLots {
    int32_t day = 0;
    double price = 0;
    int32_t volume = 0;
};

}  // namespace

std::vector<RoundTrip> RoundTrips(const std::vector<DailyRow>& days, int32_t from, int32_t to) {
    // Key: instrument and the direction of the position ('0' long, '1' short).
    std::map<std::pair<std::string, char>, std::deque<OpenLots>> open;
    std::vector<RoundTrip> out;
    for (const DailyRow& d : days) {
        // Days after `to` cannot close anything that is counted, so the scan stops there; days
        // before `from` are still read for their opens.
        if (to > 0 && d.day > to) break;
        for (const HistoryTrade& t : d.trades) {
            if (t.volume <= 0) continue;
            if (t.open) {
                open[{t.instrument, t.direction}].push_back({d.day, t.price, t.volume});
                continue;
            }
            // A buy close ('0') takes off a short position ('1') and a sell close takes off a long
            // one, so the queue is looked up under the opposite direction.
            const char side = t.direction == '0' ? '1' : '0';
            auto& queue = open[{t.instrument, side}];
            int32_t left = t.volume;
            // Volume left over once the queue is empty makes no round trip and is dropped.
            while (left > 0 && !queue.empty()) {
                OpenLots& lots = queue.front();
                const int32_t take = std::min(left, lots.volume);
                // For a long, the move is close less open; for a short, open less close. Example:
                // long opened at 3500 and closed at 3510, take 2, point value 10: 10 × 2 × 10 ×
                // 100 = 20000 cents.
                const double move = side == '0' ? t.price - lots.price : lots.price - t.price;
                // Closes outside the range still consume their lots, so that later closes inside
                // it match the right opens.
                if (InRange(d.day, from, to))
                    out.push_back(
                        {lots.day, d.day, take, std::llround(move * take * t.pointValue * 100.0)});
                lots.volume -= take;
                left -= take;
                if (lots.volume == 0) queue.pop_front();
            }
        }
    }
    return out;
}

std::vector<DayDrawdown> Drawdowns(const std::vector<DailyRow>& days, int32_t from, int32_t to) {
    std::vector<DayDrawdown> out;
    // The opening balance plus what trading made, so money paid in or out is
    // neither a gain nor a fall.
    int64_t curve = 0, peak = 0;
    for (const DailyRow& d : days) {
        if (!InRange(d.day, from, to)) continue;
        // The curve and the first peak start at the first in-range day's start balance, so that
        // opening can itself be the peak.
        if (out.empty()) curve = peak = d.startBalance;
        // Example: start 100000, then profits of +5000 and -8000 give a curve of 105000 and 97000
        // with a peak of 105000, so the drawdown is 8000 at a rate of 8000/105000 ≈ 0.076.
        curve += d.Profit();
        peak = std::max(peak, curve);
        DayDrawdown dd{d.day, peak - curve, 0.0};
        if (peak > 0) dd.rate = double(dd.money) / double(peak);
        out.push_back(dd);
    }
    return out;
}

AssessmentFigures Assess(const std::vector<DailyRow>& days, int32_t from, int32_t to) {
    AssessmentFigures f;
    std::vector<const DailyRow*> range;
    // Ends as the last day before `from`, the peak day when the drawdown falls from the range's
    // opening balance; with no `from` it stays 0.
    int32_t dayBefore = 0;
    for (const DailyRow& d : days) {
        if (InRange(d.day, from, to))
            range.push_back(&d);
        else if (from > 0 && d.day < from)
            dayBefore = d.day;
    }
    if (range.empty()) return f;

    f.fromDay = range.front()->day;
    f.toDay = range.back()->day;
    f.days = int32_t(range.size());
    f.startBalance = range.front()->startBalance;
    f.endBalance = range.back()->endBalance;

    int32_t peakDay = dayBefore;
    for (const DayDrawdown& dd : Drawdowns(days, from, to)) {
        // Every day back at the peak moves the peak day forward. Only a strictly greater drawdown
        // replaces the record, so the earliest of equal maxima is kept.
        if (dd.money == 0) {
            peakDay = dd.day;
        } else if (dd.money > f.maxDrawdown) {
            f.maxDrawdown = dd.money;
            f.maxDrawdownRate = dd.rate;
            f.drawdownPeakDay = peakDay;
            f.drawdownTroughDay = dd.day;
        }
    }
    std::vector<double> returns;
    for (const DailyRow* d : range) {
        f.netDeposit += d->deposit - d->withdraw;
        f.commission += d->commission;
        if (d->marginPeak > f.marginPeak) {
            f.marginPeak = d->marginPeak;
            f.marginPeakDay = d->day;
        }
        // Days starting at zero or below are skipped rather than divided by.
        if (d->startBalance > 0) returns.push_back(double(d->Profit()) / double(d->startBalance));
    }
    f.netProfit = f.endBalance - f.startBalance - f.netDeposit;
    if (f.startBalance > 0) f.returnRate = double(f.netProfit) / double(f.startBalance);
    // With no drawdown, the rate is reported as 0 rather than left absent.
    if (f.maxDrawdown == 0) f.maxDrawdownRate = 0.0;

    if (returns.size() >= 2) {
        double mean = 0;
        for (double r : returns) mean += r;
        mean /= double(returns.size());
        double squares = 0;
        for (double r : returns) squares += (r - mean) * (r - mean);
        // Sample standard deviation (n − 1), which needs at least two returns; the ratio is
        // annualised over 250 days.
        const double sd = std::sqrt(squares / double(returns.size() - 1));
        f.volatility = sd;
        if (sd > 0) f.riskAdjusted = mean / sd * std::sqrt(250.0);
    }

    // Runs over the covered days only, yet with the full history for earlier opens. A zero-profit
    // trip counts in roundTrips but is neither a win nor a loss.
    for (const RoundTrip& t : RoundTrips(days, f.fromDay, f.toDay)) {
        ++f.roundTrips;
        if (t.profit > 0) {
            ++f.wins;
            f.grossProfit += t.profit;
        } else if (t.profit < 0) {
            ++f.losses;
            f.grossLoss -= t.profit;
            if (!f.largestLoss || t.profit < *f.largestLoss) f.largestLoss = t.profit;
        }
    }
    if (f.roundTrips > 0) f.winRate = double(f.wins) / double(f.roundTrips);
    if (f.grossLoss > 0) f.profitFactor = double(f.grossProfit) / double(f.grossLoss);
    if (f.wins > 0) f.averageWin = double(f.grossProfit) / f.wins;
    if (f.losses > 0) f.averageLoss = double(f.grossLoss) / f.losses;
    if (f.grossProfit > 0) f.commissionShare = double(f.commission) / double(f.grossProfit);
    return f;
}

}  // namespace cl::sim
