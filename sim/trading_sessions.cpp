/*
 * Builds a per-product table of daily trading windows from a JSON trading-time document, or from
 * the embedded one. It then answers, for either entry kind, when a product trades. The constructor
 * fills entries_ and a product index for each systype, a three-window fallback for unlisted
 * products, a near-24-hour window per kind for AlwaysOpen mode, and the JSON that is published.
 * Queries run SpansOf, then SessionsOfDay, which places each window on a calendar day through the
 * entry's TradingDayRule. StatusAt, MinutesOf and MinuteIndexAt all build on SessionsOfDay, and
 * all state is set in the constructor and only read afterward.
 */
#include "sim/trading_sessions.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

#include "sim/embedded_data.h"

namespace cl::sim {
namespace {

using nlohmann::json;

// A missing or unparsable time gives -1 and becomes 0. "24:00" parses to 86400 and wraps to 0
// through the modulo, so a close at 24:00 reads as midnight.
TimeSpan ParseSpan(const json& j) {
    TimeSpan s;
    const int32_t o = ParseTimeOfDay(j.value("open", ""));
    const int32_t c = ParseTimeOfDay(j.value("close", ""));
    s.open = o < 0 ? 0 : o % kSecondsPerDay;
    s.close = c < 0 ? 0 : c % kSecondsPerDay;
    return s;
}

json SpanJson(const TimeSpan& s) {
    return json{{"open", TimeText(s.open)}, {"close", TimeText(s.close)}};
}

}  // namespace

// Only the bytes a to z change, and any other byte (including UTF-8) passes through unchanged.
std::string UpperAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

TradingSessions::TradingSessions(SessionMode mode, const TradingDayRule& domesticRule,
                                 const TradingDayRule& foreignRule, std::string_view text)
    : mode_(mode), domesticRule_(domesticRule), foreignRule_(foreignRule) {
    // An empty argument, not only an omitted one, selects the embedded table.
    if (text.empty()) text = EmbeddedTradeTimesJson();
    json doc;
    try {
        doc = json::parse(text);
    } catch (const std::exception& e) {
        // A parse failure is rethrown as std::runtime_error that carries the parser's message
        // behind a fixed prefix.
        throw std::runtime_error(std::string("trading-time table: ") + e.what());
    }
    if (!doc.is_array()) throw std::runtime_error("trading-time table: not an array");
    for (const json& e : doc) {
        SessionEntry s;
        s.id = e.value("id", 0);
        s.systype = e.value("systype", 0);
        s.describe = e.value("describe", "");
        // A missing or bad settle time gives 0 instead of -1.
        s.settle = std::max(0, ParseTimeOfDay(e.value("settletime", "")));
        // tradetime stays all zero when the key is absent or is not an object.
        if (auto t = e.find("tradetime"); t != e.end() && t->is_object())
            s.tradetime = ParseSpan(*t);
        for (const json& sp : e.value("spans", json::array())) s.spans.push_back(ParseSpan(sp));
        for (const json& p : e.value("products", json::array()))
            if (p.is_string()) s.products.push_back(UpperAscii(p.get<std::string>()));
        // Entries are dropped when systype is outside 0..1 (index_ and allDay_ have two slots) or
        // when they have no spans. The index is filled before push_back, so entries_.size() is the
        // new entry's position. A product listed twice under the same systype maps to the later
        // entry.
        if (s.systype < 0 || s.systype > 1 || s.spans.empty()) continue;
        for (const auto& p : s.products) index_[s.systype][p] = entries_.size();
        entries_.push_back(std::move(s));
    }
    // Windows for products the table does not list: 09:00–10:15, 10:30–11:30 and 13:30–15:00.
    fallback_ = {{9 * 3600, 10 * 3600 + 15 * 60},
                 {10 * 3600 + 30 * 60, 11 * 3600 + 30 * 60},
                 {13 * 3600 + 30 * 60, 15 * 3600}};
    for (int k = 0; k < 2; ++k) {
        const TradingDayRule& rule = k == 0 ? domesticRule_ : foreignRule_;
        // One window from the roll to one minute before it, wrapping past midnight. With
        // rollSecond 61200 (17:00) it runs from 61200 to 61140, and Minutes() gives (86400 - 61200
        // + 61140) / 60 = 1439.
        allDay_[k] = {{rule.rollSecond % kSecondsPerDay,
                       (rule.rollSecond - 60 + kSecondsPerDay) % kSecondsPerDay}};
    }

    // Real mode publishes the input text verbatim, which is the embedded table when text was
    // empty.
    if (mode_ == SessionMode::Real) {
        published_ = std::string(text);
        return;
    }
    json out = json::array();
    for (const SessionEntry& s : entries_) {
        // systype is 0 or 1 after the filter and picks the same slot that int(entry) picks in
        // queries.
        const TimeSpan day = allDay_[s.systype][0];
        json e;
        e["id"] = s.id;
        e["systype"] = s.systype;
        // A fixed suffix is appended to the description.
        e["describe"] = s.describe + "(全天交易)";
        // The published settle time is the window's close, one minute before the roll.
        e["settletime"] = TimeText(day.close);
        e["tradetime"] = SpanJson(day);
        e["spans"] = json::array({SpanJson(day)});
        e["products"] = s.products;
        out.push_back(std::move(e));
    }
    // Dumped with an indent of one space.
    published_ = out.dump(1);
}

const SessionEntry* TradingSessions::EntryFor(Entry entry, std::string_view product) const {
    const auto& idx = index_[int(entry)];
    // Upper-casing here matches the upper-cased keys, so lookups ignore ASCII case.
    auto it = idx.find(UpperAscii(product));
    return it == idx.end() ? nullptr : &entries_[it->second];
}

const std::vector<TimeSpan>& TradingSessions::SpansOf(Entry entry, std::string_view product) const {
    // In AlwaysOpen mode the table is ignored for spans, although it is still parsed and
    // published.
    if (mode_ == SessionMode::AlwaysOpen) return allDay_[int(entry)];
    const SessionEntry* e = EntryFor(entry, product);
    return e ? e->spans : fallback_;
}

std::vector<std::pair<int64_t, int64_t>> TradingSessions::SessionsOfDay(Entry entry,
                                                                        std::string_view product,
                                                                        int32_t tradingDay) const {
    const TradingDayRule& rule = Rule(entry);
    std::vector<std::pair<int64_t, int64_t>> out;
    for (const TimeSpan& s : SpansOf(entry, product)) {
        // Sessions that open after the roll belong to the evening before the
        // trading day (domestic night) or to the trading day itself (foreign);
        // the others to the trading day (domestic) or the day after (foreign).
        int32_t openDay;
        // With the default domestic rule (roll 17:00, dayShift 1) and trading day Monday 20250106,
        // a 21:00 window opens on PrevTradingDay, Friday 20250103, and a 09:00 window opens on
        // Monday itself. With dayShift 0, windows before the roll open one calendar day after the
        // trading day.
        if (s.open >= rule.rollSecond)
            openDay = rule.dayShift > 0 ? rule.PrevTradingDay(tradingDay) : tradingDay;
        else
            openDay = rule.dayShift > 0 ? tradingDay : AddDays(tradingDay, 1);
        const int64_t start = FromBeijing(openDay, s.open);
        // The end is the window length floored to whole minutes, so a window across midnight ends
        // on the next calendar day.
        out.emplace_back(start, start + int64_t(s.Minutes()) * 60'000);
    }
    return out;
}

char TradingSessions::StatusAt(Entry entry, std::string_view product, int64_t unixMs) const {
    // Only the trading day that holds the moment is examined, so a moment before that day's first
    // window or after its last falls through to closed.
    const int32_t day = Rule(entry).TradingDayAt(unixMs);
    const auto sessions = SessionsOfDay(entry, product, day);
    for (const auto& [start, end] : sessions)
        if (unixMs >= start && unixMs < end) return kStatusContinuous;
    // A short pause between two sessions (the morning break, lunch) is a
    // break; the night between the night session and the day is a close.
    for (size_t k = 0; k + 1 < sessions.size(); ++k) {
        // The limit is inclusive. With the fallback windows, the 10:15–10:30 and 11:30–13:30 gaps
        // give no-trading, while a gap longer than three hours gives closed.
        if (unixMs >= sessions[k].second && unixMs < sessions[k + 1].first)
            return sessions[k + 1].first - sessions[k].second <= 3 * 3600 * 1000LL
                       ? kStatusNoTrading
                       : kStatusClosed;
    }
    return kStatusClosed;
}

std::vector<TradingMinute> TradingSessions::MinutesOf(Entry entry, std::string_view product,
                                                      int32_t tradingDay) const {
    std::vector<TradingMinute> out;
    // index runs on across windows, so the first minute of a window directly follows the last
    // minute of the window before it.
    int32_t index = 0;
    for (const auto& [start, end] : SessionsOfDay(entry, product, tradingDay)) {
        for (int64_t t = start; t < end; t += 60'000) {
            // Each minute carries its own Beijing calendar date, which differs from tradingDay for
            // minutes opened on another calendar day.
            const BeijingTime bt = ToBeijing(t);
            TradingMinute tm;
            tm.index = index++;
            tm.secondOfDay = bt.secondOfDay;
            tm.actionDay = bt.date;
            tm.unixMs = t;
            out.push_back(tm);
        }
    }
    return out;
}

int32_t TradingSessions::MinuteIndexAt(Entry entry, std::string_view product,
                                       int64_t unixMs) const {
    // Counts minutes in the same order as MinutesOf, so the result equals the matching
    // TradingMinute.index. With the fallback windows, 10:30 gives base 75 from 09:00–10:15 and
    // returns 75.
    const int32_t day = Rule(entry).TradingDayAt(unixMs);
    int32_t base = 0;
    for (const auto& [start, end] : SessionsOfDay(entry, product, day)) {
        if (unixMs >= start && unixMs < end) return base + int32_t((unixMs - start) / 60'000);
        base += int32_t((end - start) / 60'000);
    }
    return -1;
}

}  // namespace cl::sim
