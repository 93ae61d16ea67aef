/*
 * Loads one instrument's chart data from the quote fronts on a worker thread, then relays its live
 * ticks to the UI thread. Run logs in to the query front and fetches trading spans, instruments,
 * K-lines and time-sharing points. It then logs in to the subscription front and subscribes. The
 * sessions call back into this object (AddInstrument, LoadTradeTimesFromText, ReplaceQuote,
 * UpdateDepthQuote, the subscription list) from their own threads, so those fields are guarded by
 * mutex_. The UI sees results only as signals posted through PostTo: Loaded or Failed, then
 * TickArrived per merged tick after loading.
 */
#include "chart/demo/live_feed.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "chart/thread_handover.h"
#include "quote/quote_api.h"
#include "state/api_context.h"
#include "state/depth_quote.h"
#include "state/text_helpers.h"
#include "state/trade_time_table.h"

namespace cl::chart::demo {
namespace {

// Copies a fixed-size char field up to its first zero or its full size, so an unterminated field
// still gives a bounded string.
std::string Field(const char* text, size_t size) {
    return std::string(text, strnlen(text, size));
}

}  // namespace

LiveFeed::LiveFeed(Options options) : options_(std::move(options)), code_(options_.code) {
    // Both sessions take *this as the object their answers are delivered to.
    query_ = std::make_unique<cl::quote::TQueryQuote>(*this);
    subscribe_ = std::make_unique<cl::quote::TLongQuote>(*this);
}

LiveFeed::~LiveFeed() {
    closing_ = true;
    // Waits for Run to finish before the sessions it uses are destroyed.
    if (worker_.joinable()) worker_.join();
    // The sessions stop (and join their readers) before the sink goes.
    subscribe_.reset();
    query_.reset();
}

void LiveFeed::Start() {
    // Call once: assigning onto a joinable std::thread terminates the program.
    worker_ = std::thread([this] { Run(); });
}

void LiveFeed::Fail(const std::string& why) {
    const QString text = QString::fromStdString(why);
    // The text is captured by value, so the lambda owns its own copy when it runs on the UI
    // thread.
    cl::chart::PostTo(this, [this, text] { Q_EMIT Failed(text); });
}

void LiveFeed::Run() {
    try {
        query_->SetHost(options_.queryFront);
        // A non-zero result from any Try call is a failure and ends Run through Fail, which only
        // posts a signal.
        if (query_->TryLogin(cl::state::kQuoteAccount, cl::state::kQuotePassword) != 0)
            return Fail("query front " + options_.queryFront + ": login failed " +
                        LastLoginError());
        if (query_->TryQryTimeSpan() != 0) return Fail("trading spans: no answer");
        if (query_->TryQryCodes("") != 0) return Fail("instruments: no answer");
        std::string product, json, code;
        double tick = 0;
        {
            // A snapshot, taken under the lock, of what the callbacks filled in during the
            // queries; the rest of Run works on these locals.
            std::lock_guard lock(mutex_);
            code = code_;
            product = productId_;
            json = timesJson_;
            tick = priceTick_;
        }
        // An empty product means AddInstrument never saw the code among the instruments answered.
        if (product.empty()) return Fail("unknown instrument " + code);
        dot_ = cl::state::PriceDecimals(tick);
        // The spans of the instrument's product; the service entry is the
        // domestic one.
        for (const auto& entry : cl::state::LoadTradeTimesFromText(json, 0))
            if (entry.IndexOf(product) >= 0) {
                // The first entry listing the product wins.
                spans_ = entry.spans;
                break;
            }
        if (spans_.empty()) return Fail("no trading spans for product " + product);

        if (query_->TryQryKline(code, options_.period, options_.bars, 0, 0) != 0)
            return Fail("K-line query failed");
        klines_ = query_->GetKline(true);
        if (query_->TryQryAcm(code, 0) != 0) return Fail("time-sharing query failed");
        acms_ = query_->GetAcm(true);
        // The first bar's trading day is a first guess, replaced below by the quote's when it has
        // one.
        if (!klines_.empty()) tradingDay_ = std::to_string(klines_.front().TradingDay);

        subscribe_->SetHost(options_.subscribeFront);
        if (subscribe_->TryLogin(cl::state::kQuoteAccount, cl::state::kQuotePassword) != 0)
            return Fail("subscription front " + options_.subscribeFront + ": login failed");
        if (subscribe_->TrySubCode(code) != 0) return Fail("subscription refused");
        {
            std::lock_guard lock(mutex_);
            // When no quote is stored for the code, the earlier pre-settlement and trading day
            // stay.
            if (const auto* q = market_.QuoteAt(market_.FindInstrument(code))) {
                preSettlement_ = q->PreSettlementPrice;
                const std::string day = Field(q->TradingDay, sizeof q->TradingDay);
                if (!day.empty()) tradingDay_ = day;
            }
            // Set under the same lock UpdateDepthQuote reads it with, so ticks arriving before
            // this point are merged into the store but not posted.
            loaded_ = true;
        }
        cl::chart::PostTo(this, [this] { Q_EMIT Loaded(); });
    } catch (const std::exception& e) {
        // Catching here turns any std::exception into a Failed signal; escaping the thread, it
        // would terminate the program.
        Fail(e.what());
    }
}

void LiveFeed::AddLog(std::string_view text, bool) {
    // The flag argument is ignored; every log line goes to stderr.
    std::fprintf(stderr, "%.*s\n", int(text.size()), text.data());
}

std::string LiveFeed::LastLoginError() const {
    std::lock_guard lock(mutex_);
    return lastLoginError_;
}

void LiveFeed::SetLastLoginError(std::string_view text) {
    std::lock_guard lock(mutex_);
    lastLoginError_ = text;
}

void LiveFeed::AddInstrument(const CThostFtdcInstrumentField& rec) {
    std::lock_guard lock(mutex_);
    const std::string id = Field(rec.InstrumentID, sizeof rec.InstrumentID);
    // Without a code asked for, the first instrument listed is shown.
    if (code_.empty()) code_ = id;
    if (id != code_) return;
    productId_ = Field(rec.ProductID, sizeof rec.ProductID);
    priceTick_ = rec.PriceTick;
    market_.AddOrUpdateInstrument(rec);
}

void LiveFeed::ReplaceQuote(const CThostFtdcDepthMarketDataField& rec) {
    std::lock_guard lock(mutex_);
    // The stored quote is replaced only when the store already has the instrument and the record
    // is for code_.
    if (CThostFtdcDepthMarketDataField* q = market_.QuoteAt(market_.FindInstrument(code_)))
        if (Field(rec.InstrumentID, sizeof rec.InstrumentID) == code_) *q = rec;
}

void LiveFeed::UpdateDepthQuote(const CThostFtdcDepthMarketDataField& rec) {
    cl::state::TTickRec tick{};
    CThostFtdcDepthMarketDataField depth;
    {
        std::lock_guard lock(mutex_);
        // The demo speaks to the domestic service entry.
        const cl::state::TQuoteMerge merged = cl::state::MergeDepthQuote(market_, rec, 0);
        if (merged.index < 0 || !(merged.flags & cl::state::kQuoteTick) || !loaded_) return;
        tick = *market_.TickAt(merged.index);
        depth = *market_.QuoteAt(merged.index);
    }
    cl::chart::PostTo(this, [this, tick, depth] { Q_EMIT TickArrived(tick, depth); });
}

void LiveFeed::LoadTradeTimesFromText(const std::string& json) {
    std::lock_guard lock(mutex_);
    timesJson_ = json;
}

bool LiveFeed::AddSubscribed(std::string_view id) {
    std::lock_guard lock(mutex_);
    // Empty ids and duplicates are refused with false; true means the id was newly added.
    if (id.empty() || std::find(subscribed_.begin(), subscribed_.end(), id) != subscribed_.end())
        return false;
    subscribed_.emplace_back(id);
    return true;
}

bool LiveFeed::RemoveSubscribed(std::string_view id) {
    std::lock_guard lock(mutex_);
    const auto it = std::find(subscribed_.begin(), subscribed_.end(), id);
    // Returns false when the id is absent; since duplicates are never added, one erase removes it
    // fully.
    if (it == subscribed_.end()) return false;
    subscribed_.erase(it);
    return true;
}

bool LiveFeed::IsSubscribed(std::string_view id) const {
    std::lock_guard lock(mutex_);
    return std::find(subscribed_.begin(), subscribed_.end(), id) != subscribed_.end();
}

}  // namespace cl::chart::demo
