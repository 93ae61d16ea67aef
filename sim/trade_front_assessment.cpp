// The trade front's assessment queries: the logged-in account's daily
// history over a range of trading days, and the figures of that range.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/assessment_records.h"
#include "net/command_table.h"
#include "net/ctp_text.h"
#include "sim/assessment.h"
#include "sim/sim_log.h"
#include "sim/trade_errors.h"
#include "sim/trade_front.h"

namespace cl::sim {
namespace {

// Empty is an open end; anything but eight digits is refused.
std::optional<int32_t> DayField(std::string_view text) {
    // An empty field gives 0, which the range check below and the builders take as an open end.
    if (text.empty()) return 0;
    if (text.size() != 8 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    // Only eight digits reach this line, at most 99999999, so the value fits int32_t and std::stoi
    // cannot throw.
    return int32_t(std::stoi(std::string(text)));
}

// Stored amounts are whole cents: 12345 becomes 123.45.
double Money(int64_t cents) {
    return double(cents) / 100.0;
}
template <typename T>
double Or(const std::optional<T>& v, double scale = 1.0) {
    // A figure that is absent is written as DBL_MAX. With a scale of 0.01, a present figure of
    // 5000 cents becomes 50.0.
    return v ? double(*v) * scale : DBL_MAX;
}

// The answer's records, from the history alone: a worker may make them.
struct AssessmentAnswer {
    // The records lie back to back: count records of size bytes each, which is the form SendList
    // takes.
    std::vector<uint8_t> bytes;
    size_t count = 0;
    size_t size = 0;
};

// Copies the vector's storage byte for byte, so a worker can build the answer and the loop can
// send it later.
template <typename Record>
AssessmentAnswer AnswerOf(const std::vector<Record>& v) {
    AssessmentAnswer a;
    a.count = v.size();
    a.size = sizeof(Record);
    const auto* p = reinterpret_cast<const uint8_t*>(v.data());
    a.bytes.assign(p, p + v.size() * sizeof(Record));
    return a;
}

AssessmentAnswer BuildAssessment(uint16_t cmd, const std::vector<DailyRow>& days, int32_t from,
                                 int32_t to) {
    // The day query answers one record per kept day. Any other command answers a single record of
    // figures for the range.
    if (cmd == net::cmd::kQryAssessmentDay) {
        const std::vector<DayDrawdown> drawdowns = Drawdowns(days, from, to);
        std::vector<CThostFtdcAssessmentDayField> v;
        for (const DailyRow& d : days) {
            // A `from` of 0 keeps every row.
            if (d.day < from) continue;
            CThostFtdcAssessmentDayField r{};
            net::WriteRaw(r.TradingDay, DateText(d.day));
            r.Settled = d.settled ? '1' : '0';
            r.PreBalance = Money(d.startBalance);
            r.Balance = Money(d.endBalance);
            r.Deposit = Money(d.deposit);
            r.Withdraw = Money(d.withdraw);
            r.CloseProfit = Money(d.closeProfit);
            r.PositionProfit = Money(d.positionProfit);
            r.Commission = Money(d.commission);
            r.MarginPeak = Money(d.marginPeak);
            r.TradeCount = int32_t(d.trades.size());
            // The drawdowns are matched to records by position: v.size() is the index of the
            // record being built. Records past the end of the drawdowns keep the zero from r{}.
            if (v.size() < drawdowns.size()) {
                r.Drawdown = Money(drawdowns[v.size()].money);
                r.DrawdownRate = drawdowns[v.size()].rate;
            }
            v.push_back(r);
        }
        return AnswerOf(v);
    }
    const AssessmentFigures f = Assess(days, from, to);
    CThostFtdcAssessmentField r{};
    // With no day in the range, the date fields stay zeroed.
    if (f.days > 0) {
        net::WriteRaw(r.FromDay, DateText(f.fromDay));
        net::WriteRaw(r.ToDay, DateText(f.toDay));
    }
    r.Days = f.days;
    r.DrawdownPeakDay = f.drawdownPeakDay;
    r.DrawdownTroughDay = f.drawdownTroughDay;
    r.RoundTrips = f.roundTrips;
    r.Wins = f.wins;
    r.Losses = f.losses;
    r.MarginPeakDay = f.marginPeakDay;
    r.StartBalance = Money(f.startBalance);
    r.EndBalance = Money(f.endBalance);
    r.NetDeposit = Money(f.netDeposit);
    r.NetProfit = Money(f.netProfit);
    r.ReturnRate = Or(f.returnRate);
    r.MaxDrawdown = Money(f.maxDrawdown);
    r.MaxDrawdownRate = Or(f.maxDrawdownRate);
    r.Volatility = Or(f.volatility);
    r.RiskAdjusted = Or(f.riskAdjusted);
    r.WinRate = Or(f.winRate);
    r.GrossProfit = Money(f.grossProfit);
    r.GrossLoss = Money(f.grossLoss);
    r.ProfitFactor = Or(f.profitFactor);
    // Averages to the cent, as the report prints them.
    r.AverageWin = f.averageWin ? Money(std::llround(*f.averageWin)) : DBL_MAX;
    r.AverageLoss = f.averageLoss ? Money(std::llround(*f.averageLoss)) : DBL_MAX;
    // The largest loss is held in cents, so the scale turns it into currency units.
    r.LargestLoss = Or(f.largestLoss, 0.01);
    r.Commission = Money(f.commission);
    r.CommissionShare = Or(f.commissionShare);
    r.MarginPeak = Money(f.marginPeak);
    return AnswerOf(std::vector<CThostFtdcAssessmentField>{r});
}

}  // namespace

void TradeFront::OnAssessmentQuery(ConnId conn, Session& s, Account& a, const net::Packet& p) {
    CThostFtdcQryAssessmentField q{};
    // A body shorter than the record leaves the rest of q zeroed, and a longer body is cut to the
    // record's size.
    std::memcpy(&q, p.body(), std::min(sizeof q, p.size() - net::kHeadSize));
    const auto from = DayField(net::Raw(q.FromDay));
    const auto to = DayField(net::Raw(q.ToDay));
    // The query is refused when either day is malformed, or when both ends are given and `from`
    // lies after `to`. An open end skips the order check.
    if (!from || !to || (*from > 0 && *to > 0 && *from > *to))
        return SendError(conn, s, p, kErrBadDay);
    const uint16_t cmd = p.head().CMD;
    const int32_t entry = int32_t(engine_.GetEntry());
    engine_.WriteRunningDay(a, *to);
    const std::string& path = store_.Path();
    // The request is answered directly on the loop when there is no pool, or when the store has no
    // file a worker could open by path (an empty path or ":memory:").
    if (!workers_ || path.empty() || path == ":memory:") {
        const AssessmentAnswer answer =
            BuildAssessment(cmd, store_.LoadDailyRows(entry, a.user, *to), *from, *to);
        return SendList(conn, s, p, answer.bytes.data(), answer.count, answer.size);
    }
    // The whole history is read back (every trade of every day: the round
    // trips match them from the first day), which on a long busy history
    // takes long: on a worker, over a connection of its own, while the loop
    // serves the others. The client's later requests wait for the answer.
    server_.Pause(conn);
    // The request is copied into raw bytes the task owns. The weak pointer lets the posted task
    // see whether the front is gone.
    workers_->SubmitBulk([this, loop = &loop_, alive = std::weak_ptr<char>(alive_), conn, path,
                          entry, user = a.user, from = *from, to = *to, cmd,
                          raw = std::vector<uint8_t>(p.data(), p.data() + p.size())] {
        // The answer is shared so the posted task can copy it. An empty optional marks a failed
        // build.
        auto answer = std::make_shared<std::optional<AssessmentAnswer>>();
        std::string failure;
        try {
            *answer =
                BuildAssessment(cmd, SimStore::ReadDailyRowsAt(path, entry, user, to), from, to);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        loop->Post([this, alive, conn, answer, failure, raw] {
            if (alive.expired()) return;
            const net::Packet request(raw.data(), raw.size());
            auto it = sessions_.find(conn);
            // When the connection is gone, its answer is dropped and nothing is resumed.
            if (it == sessions_.end() || !server_.IsOpen(conn)) return;
            if (*answer) {
                const AssessmentAnswer& ans = **answer;
                SendList(conn, it->second, request, ans.bytes.data(), ans.count, ans.size);
            } else {
                LogRepeated(LogLevel::Error, server_.Name(), "assessment failed",
                            {{"cmd", std::to_string(request.head().CMD)}, {"error", failure}});
                // A failed build is logged and refused as busy, so the client still receives an
                // answer.
                SendError(conn, it->second, request, kErrBusy);
            }
            // Sending can close the connection, so the connection is resumed only if it is still
            // open.
            if (server_.IsOpen(conn)) server_.Resume(conn);
        });
    });
}

}  // namespace cl::sim
