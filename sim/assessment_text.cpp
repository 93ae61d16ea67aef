/*
 * Turns AssessmentFigures and daily rows into text. Lines builds one ordered list of key, label
 * and value per figure. AssessmentSection prints that list as the statement's padded section, and
 * AssessmentReport prints it as a padded table or as CSV, followed by one row per covered day. In
 * text, drawdown and peak margin carry their rate and days inside the value; in CSV these become
 * separate rows, and absent figures become empty fields. Pad aligns columns by estimated display
 * width, not by bytes.
 */
#include "sim/assessment_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

namespace cl::sim {
namespace {

std::string DayText(int32_t day) {
    // Day 0 or below, which drawdownPeakDay uses for the account's opening, prints as a fixed
    // label rather than as digits.
    if (day <= 0) return "开户";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08d", day);
    return buf;
}

// Fractions print as percents: 0.0123 gives "1.23%" in text and "1.2300" in CSV. An absent value
// gives an empty CSV field or a dash.
std::string Percent(const std::optional<double>& v, bool csv) {
    if (!v) return csv ? "" : "—";
    char buf[32];
    std::snprintf(buf, sizeof buf, csv ? "%.4f" : "%.2f%%", *v * 100.0);
    return buf;
}

std::string Ratio(const std::optional<double>& v, bool csv) {
    if (!v) return csv ? "" : "—";
    char buf[32];
    std::snprintf(buf, sizeof buf, csv ? "%.4f" : "%.2f", *v);
    return buf;
}

std::string Average(const std::optional<double>& cents, bool csv) {
    if (!cents) return csv ? "" : "—";
    return CentsText(std::llround(*cents));
}

struct Line {
    const char* key;    // CSV name
    const char* label;  // the statement's and the table's label
    std::string value;
};

// The order here is the order of both the text lines and the CSV rows. CSV-only rows carry an
// empty label, since CSV prints only the key.
std::vector<Line> Lines(const AssessmentFigures& f, bool csv) {
    std::string drawdown = CentsText(f.maxDrawdown);
    // Only text mode folds the rate and the peak-to-trough days into the value, and only when
    // there was a drawdown.
    if (!csv && f.maxDrawdown > 0)
        drawdown += " (" + Percent(f.maxDrawdownRate, false) + ", " + DayText(f.drawdownPeakDay) +
                    " → " + DayText(f.drawdownTroughDay) + ")";
    std::string margin = CentsText(f.marginPeak);
    if (!csv && f.marginPeak > 0) margin += " (" + DayText(f.marginPeakDay) + ")";
    std::vector<Line> lines = {
        {"from", "起始日 From", DayText(f.fromDay)},
        {"to", "截止日 To", DayText(f.toDay)},
        {"days", "交易日数 Trading days", std::to_string(f.days)},
        {"start_balance", "期初权益 Start balance", CentsText(f.startBalance)},
        {"end_balance", "期末权益 End balance", CentsText(f.endBalance)},
        {"net_deposit", "净出入金 Net deposit", CentsText(f.netDeposit)},
        {"net_profit", "净利润 Net profit", CentsText(f.netProfit)},
        {"return", "收益率 Return", Percent(f.returnRate, csv)},
        {"max_drawdown", "最大回撤 Max drawdown", drawdown},
    };
    if (csv) {
        lines.push_back({"max_drawdown_pct", "", Percent(f.maxDrawdownRate, true)});
        lines.push_back(
            {"drawdown_peak_day", "", f.maxDrawdown > 0 ? std::to_string(f.drawdownPeakDay) : ""});
        lines.push_back({"drawdown_trough_day", "",
                         f.maxDrawdown > 0 ? std::to_string(f.drawdownTroughDay) : ""});
    }
    const std::vector<Line> rest = {
        {"daily_volatility_pct", "日收益波动率 Daily volatility", Percent(f.volatility, csv)},
        {"risk_adjusted_return", "风险调整收益 Risk-adjusted return", Ratio(f.riskAdjusted, csv)},
        {"round_trips", "交易回合 Round trips", std::to_string(f.roundTrips)},
        {"win_rate_pct", "胜率 Win rate", Percent(f.winRate, csv)},
        {"profit_factor", "利润因子 Profit factor", Ratio(f.profitFactor, csv)},
        {"average_win", "平均盈利 Average win", Average(f.averageWin, csv)},
        {"average_loss", "平均亏损 Average loss", Average(f.averageLoss, csv)},
        {"largest_loss", "最大单笔亏损 Largest loss",
         f.largestLoss ? CentsText(*f.largestLoss) : (csv ? "" : "—")},
        {"commission", "手续费 Commission", CentsText(f.commission)},
        {"commission_share_pct", "手续费占毛利 Commission / gross profit",
         Percent(f.commissionShare, csv)},
        {"margin_peak", "保证金峰值 Peak margin", margin},
    };
    lines.insert(lines.end(), rest.begin(), rest.end());
    if (csv) lines.push_back({"margin_peak_day", "", std::to_string(f.marginPeakDay)});
    return lines;
}

// Pads to a display width, counting a Chinese character as two columns.
std::string Pad(const std::string& s, size_t width) {
    // Counts columns per UTF-8 character. An ASCII byte counts one, a lead byte (0xC0 and above)
    // counts two, except that lead byte 0xE2 counts one, and continuation bytes add nothing. So
    // "—" (E2 80 94) takes one column and a three-byte Chinese character takes two.
    size_t cols = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80)
            ++cols;
        else if ((c & 0xC0) == 0xC0)
            cols += (c >= 0xE2 && c < 0xE3) ? 1 : 2;  // arrows and dashes are narrow
    }
    // A string already at or beyond the width is returned as it is, so a long value pushes the
    // rest of the line right rather than being cut.
    return cols >= width ? s : s + std::string(width - cols, ' ');
}

const char* kRule =
    "----------------------------------------------------------------------------------------------"
    "--\n";

}  // namespace

std::string CentsText(int64_t cents) {
    const bool negative = cents < 0;
    // Negating in unsigned arithmetic keeps INT64_MIN exact, where negating the int64_t would
    // overflow. Example: -1234 gives "-12.34" and 5 gives "0.05".
    const uint64_t abs = negative ? uint64_t(0) - uint64_t(cents) : uint64_t(cents);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%s%llu.%02llu", negative ? "-" : "",
                  static_cast<unsigned long long>(abs / 100),
                  static_cast<unsigned long long>(abs % 100));
    return buf;
}

std::string AssessmentSection(const AssessmentFigures& f) {
    std::string s = "\n                                   考核统计 Assessment\n";
    s += kRule;
    // With no covered day, the section holds only the notice between two rules.
    if (f.days == 0) return s + "无历史记录。\n" + kRule;
    // The section adds a colon to each label; the report prints labels bare.
    for (const Line& l : Lines(f, false)) s += Pad(std::string(l.label) + ":", 40) + l.value + "\n";
    s += kRule;
    return s;
}

std::string AssessmentReport(const std::string& account, const std::vector<DailyRow>& days,
                             const AssessmentFigures& f, bool csv) {
    std::string s;
    if (csv) {
        s += "figure,value\n";
        for (const Line& l : Lines(f, true)) s += std::string(l.key) + "," + l.value + "\n";
        s += "\nday,settled,start_balance,end_balance,profit,close_profit,position_profit,"
             "commission,margin_peak,trades\n";
    } else {
        s += "考核报告 Assessment report  客户号 Client ID: " + account + "\n" + kRule;
        for (const Line& l : Lines(f, false)) s += Pad(l.label, 40) + l.value + "\n";
        s += kRule;
        // Text mode prints the figures before this check, so an empty range still shows its zeros
        // and dashes.
        if (f.days == 0) return s + "无历史记录。\n";
        s += Pad("日期", 10) + Pad("期初权益", 16) + Pad("期末权益", 16) + Pad("当日盈亏", 14) +
             Pad("手续费", 12) + Pad("保证金峰值", 14) + "成交\n";
    }
    for (const DailyRow& d : days) {
        // Only days inside the covered range are printed, which matches what Assess measured.
        if (d.day < f.fromDay || d.day > f.toDay) continue;
        if (csv) {
            s += std::to_string(d.day) + "," + (d.settled ? "1" : "0") + "," +
                 CentsText(d.startBalance) + "," + CentsText(d.endBalance) + "," +
                 CentsText(d.Profit()) + "," + CentsText(d.closeProfit) + "," +
                 CentsText(d.positionProfit) + "," + CentsText(d.commission) + "," +
                 CentsText(d.marginPeak) + "," + std::to_string(d.trades.size()) + "\n";
        } else {
            // An unsettled day is marked with "*", and the footnote below explains the mark.
            s += Pad(DayText(d.day) + (d.settled ? "" : "*"), 10) +
                 Pad(CentsText(d.startBalance), 16) + Pad(CentsText(d.endBalance), 16) +
                 Pad(CentsText(d.Profit()), 14) + Pad(CentsText(d.commission), 12) +
                 Pad(CentsText(d.marginPeak), 14) + std::to_string(d.trades.size()) + "\n";
        }
    }
    // The footnote is added only when an unsettled day falls inside the printed range.
    const bool running = std::any_of(days.begin(), days.end(), [&](const DailyRow& d) {
        return !d.settled && d.day >= f.fromDay && d.day <= f.toDay;
    });
    if (!csv && running)
        s += "* 未结算，按请求时的最新价计算 Not settled: marked to the last prices\n";
    return s;
}

}  // namespace cl::sim
