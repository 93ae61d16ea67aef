/*
 * Runs the market-data protocol for both fronts. MdFrontBase gets every packet from its
 * FrontServer, offers it to an optional test tap, and takes each connection through hello, login
 * and logout in a per-connection Session. Only then does it pass other requests to the subclass.
 * MdQueryFront answers reference, depth, K-line, time-sharing, tick and time-span queries. It
 * moves slow history and minute-bar building to a worker pool, pausing the connection and posting
 * results back to the loop. MdSubscribeFront keeps one connection set per instrument and sends a
 * full quote on a new subscription and at a new trading day, otherwise compact diffs of changed
 * fields.
 */
#include "sim/md_fronts.h"

#include <algorithm>
#include <cstring>

#include "net/ctp_text.h"
#include "quote/quote_command_table.h"
#include "quote/quote_packets.h"
#include "sim/reference_records.h"
#include "sim/sim_log.h"
#include "sim/trade_errors.h"

namespace cl::sim {
namespace {

// Reads the packet body into a zero-initialised record of the requested type. A longer body is cut
// to the record's size, and fields past the end of a shorter body stay zero.
template <typename Record>
Record Req(const net::Packet& p) {
    Record r{};
    std::memcpy(&r, p.body(), std::min(sizeof r, p.size() - net::kHeadSize));
    return r;
}

// Maps a minute-based period code to its bar length, for example code 3 to 15 minutes. Any code
// outside 0..7 gives 0, which callers read as a day, week or month period.
int32_t PeriodMinutes(int32_t period) {
    static constexpr int32_t kMinutes[] = {1, 5, 10, 15, 30, 60, 120, 240};
    return period >= 0 && period < 8 ? kMinutes[period] : 0;
}

// Converts a bar into the wire K-line record. Volume is capped at INT32_MAX and open interest at
// 2e9 so the int32 fields cannot overflow.
TLX_KLineRec ToKLine(const Bar& b) {
    TLX_KLineRec r{};
    r.Ser = b.ser;
    r.O = b.open;
    r.H = b.high;
    r.L = b.low;
    r.C = b.close;
    r.A = b.Average();
    r.DayAvg = b.DayAverage();
    r.V = int32_t(std::min<int64_t>(b.volume, INT32_MAX));
    r.P = int32_t(std::min(b.openInterest, 2e9));
    // Packs the second of the day as HHMMSS: 34215 seconds gives 9*10000 + 30*100 + 15 = 93015.
    r.Time = b.secondOfDay / 3600 * 10000 + b.secondOfDay / 60 % 60 * 100 + b.secondOfDay % 60;
    r.TradingDay = b.tradingDay;
    r.ActionDay = b.actionDay;
    return r;
}

}  // namespace

// Subscribe and unsubscribe carry a text list of instruments, so they may be up to 64 KiB; every
// other command is limited to 1 KiB. The quote front's own header check must pass as well.
bool MdFrontHeadCheck(const TLX_SocketPackageHead& head) {
    const bool text =
        head.CMD == quote::kCmdSubscribeMarketData || head.CMD == quote::kCmdUnSubscribeMarketData;
    return ClientPacketAllowed(head, text ? 64 * 1024 : 1024) && quote::QuoteFrontHeadCheck(head);
}

// --- common --------------------------------------------------------------

MdFrontBase::MdFrontBase(EventLoop& loop, std::string name, MdFrontConfig config,
                         FrontLimits limits, const net::Clock* clock)
    : server_(loop, std::move(name), &MdFrontHeadCheck, *this, limits, clock),
      config_(std::move(config)) {}

// server_ was built with *this as its handler, so it is shut down here while the handler still
// exists.
MdFrontBase::~MdFrontBase() {
    server_.Shutdown();
}

// Lets the subclass drop its per-connection state before the Session record is erased.
void MdFrontBase::OnDisconnected(ConnId conn) {
    OnSessionEnd(conn);
    sessions_.erase(conn);
}

void MdFrontBase::SendError(ConnId conn, const net::Packet& req, int32_t id, const char* text) {
    server_.Send(conn, quote::BuildQuoteErrorAnswer(req.head(), id, net::Utf8ToGbk(text)));
}

// A tap that returns true keeps the packet from Handle; HandleHeld can replay it later.
void MdFrontBase::OnPacket(ConnId conn, const net::Packet& p) {
    if (tap_ && tap_(conn, p)) return;
    Handle(conn, p);
}

bool MdFrontBase::HandleHeld(ConnId conn, const net::Packet& p) {
    // The connection closed while the packet was held, so there is nobody left to answer.
    if (!server_.IsOpen(conn)) return false;
    Handle(conn, p);
    return true;
}

// Enforces the order hello, then login, then requests. Hello, heart-beat, login and logout are
// answered here; anything else reaches OnRequest only for a logged-in session.
void MdFrontBase::Handle(ConnId conn, const net::Packet& p) {
    // operator[] creates a default, not-yet-greeted Session on a connection's first packet.
    Session& s = sessions_[conn];
    const uint16_t cmd = p.head().CMD;
    try {
        if (cmd == quote::kCmdHello) {
            // A repeated hello keeps the first session id and only repeats the reply.
            if (!p.head().CheckServer()) return server_.Close(conn, "invalid hello");
            if (!s.greeted) {
                s.greeted = true;
                s.sessionId = nextSession_++;
                server_.MarkGreeted(conn);
            }
            server_.Send(conn, net::BuildHelloReply(s.sessionId));
            return;
        }
        // Any command other than hello on an ungreeted connection closes it.
        if (!s.greeted) return server_.Close(conn, "request before hello");
        switch (cmd) {
            // Command 0 is ignored without an answer.
            case 0:
                return;
            case quote::kCmdHeartBeat:
                server_.Send(conn, net::BuildKeepAlive(s.sessionId));
                return;
            case quote::kCmdUserLogin: {
                const auto req = Req<CThostFtdcReqUserLoginField>(p);
                CThostFtdcRspUserLoginField rsp{};
                std::memcpy(rsp.BrokerID, req.BrokerID, sizeof rsp.BrokerID);
                std::memcpy(rsp.UserID, req.UserID, sizeof rsp.UserID);
                // The login time comes from the system wall clock in Beijing time, not from the
                // clock given to the server.
                const BeijingTime t = ToBeijing(SystemWallClock().NowUnixMs());
                net::WriteRaw(rsp.LoginTime, TimeText(t.secondOfDay));
                net::WriteText(rsp.SystemName, "澄岭模拟行情");
                rsp.SessionID = s.sessionId;
                // Only the configured user and password log in. A failed login ends the session's
                // state (the subscription front drops its subscriptions) but keeps the connection
                // open, and the answer carries the error id.
                const bool ok = net::Raw(req.UserID) == config_.user &&
                                net::Raw(req.Password) == config_.password;
                s.loggedIn = ok;
                server_.MarkLoggedIn(conn, ok);
                if (!ok) OnSessionEnd(conn);
                const auto* rec = &rsp;
                server_.Send(
                    conn, quote::BuildQuoteAnswer(
                              cmd, p.head().RequestID, rec, 1, true, ok ? 0 : kErrInvalidLogin.id,
                              net::Utf8ToGbk(ok ? "正确" : kErrInvalidLogin.text)));
                return;
            }
            case quote::kCmdUserLogout: {
                // The logout answer echoes the client's own logout record.
                const auto req = Req<CThostFtdcUserLogoutField>(p);
                s.loggedIn = false;
                server_.MarkLoggedIn(conn, false);
                OnSessionEnd(conn);
                server_.Send(conn, quote::BuildQuoteAnswer(cmd, p.head().RequestID, &req, 1, true));
                return;
            }
            default:
                break;
        }
        // Not logged in: the request gets an error answer and the connection stays open.
        if (!s.loggedIn) return SendError(conn, p, kErrNotLoggedIn.id, kErrNotLoggedIn.text);
        OnRequest(conn, s, p);
    } catch (const std::exception& e) {
        Log(LogLevel::Error, "md", "request failed",
            {{"cmd", std::to_string(cmd)}, {"error", e.what()}});
        server_.Close(conn, "internal error");
    }
}

// --- query front -----------------------------------------------------------

MdQueryFront::MdQueryFront(EventLoop& loop, const MarketCatalog& catalog,
                           const TradingSessions& sessions, MarketGenerator& market,
                           MdFrontConfig config, FrontLimits limits, const net::Clock* clock)
    : MdFrontBase(loop, std::string("md-query-") + EntryName(catalog.GetEntry()), std::move(config),
                  limits, clock),
      loop_(loop),
      catalog_(catalog),
      sessions_(sessions),
      market_(market) {}

// Splits the records into answer packets of at most maxRecordsPerPacket each. It stops at the
// first failed send, since later packets could not reach the client.
void MdQueryFront::SendRecords(ConnId conn, const net::Packet& req, const void* records,
                               size_t count) {
    for (net::Packet& p :
         quote::BuildQuoteAnswerPackets(req.head().CMD, req.head().RequestID, records,
                                        int32_t(count), config_.maxRecordsPerPacket))
        if (!server_.Send(conn, p)) return;
}

// Everything is read from the generator on the loop, so Run can bake the bars on any thread. count
// falls back to defaultBars when not positive and is capped at maxBars.
MdQueryFront::KLinePlan MdQueryFront::PlanMinuteKLines(size_t i, int32_t period, int32_t count,
                                                       int32_t actionDay, int32_t fromTime) {
    KLinePlan plan;
    plan.minutes = PeriodMinutes(period);
    if (count <= 0) count = config_.defaultBars;
    plan.count = std::min(count, config_.maxBars);
    // Bars at or before the requested moment (day and time of day).
    plan.limit = actionDay > 0 ? int64_t(actionDay) * 1000000 + (fromTime > 0 ? fromTime : 235959)
                               : INT64_MAX;
    const auto& days = market_.HistoryDays();
    // Walks HistoryDays from its end so plan.days holds the newest day first.
    for (size_t k = days.size(); k-- > 0;)
        plan.days.push_back(market_.MinuteBarsRecipe(i, days[k]));
    return plan;
}

// Only days up to the one that fills the count are baked, so older days cost nothing. Inside a day
// bars are taken newest first, and bars later than limit are skipped without counting.
std::vector<TLX_KLineRec> MdQueryFront::Run(KLinePlan plan) {
    std::vector<TLX_KLineRec> out;
    for (MarketGenerator::DayRecipe& day : plan.days) {
        if (int32_t(out.size()) >= plan.count) break;
        const std::vector<Bar> bars =
            AggregateMinutes(MarketGenerator::Bake(std::move(day)), plan.minutes);
        for (size_t j = bars.size(); j-- > 0 && int32_t(out.size()) < plan.count;) {
            const TLX_KLineRec r = ToKLine(bars[j]);
            if (int64_t(r.ActionDay) * 1000000 + r.Time <= plan.limit) out.push_back(r);
        }
    }
    return out;
}

// Minute periods go through a plan and Run on the calling thread. Day, week and month bars come
// from the day bars, with weeks and months merged from them; any other period gives an empty
// result.
std::vector<TLX_KLineRec> MdQueryFront::KLines(size_t i, int32_t period, int32_t count,
                                               int32_t actionDay, int32_t fromTime) {
    if (PeriodMinutes(period) > 0)
        return Run(PlanMinuteKLines(i, period, count, actionDay, fromTime));
    if (count <= 0) count = config_.defaultBars;
    count = std::min(count, config_.maxBars);
    std::vector<TLX_KLineRec> out;
    std::vector<Bar> days = market_.DayBars(i);
    if (period == LP_WeekLine)
        days = AggregateDays(days, false);
    else if (period == LP_MonthLine)
        days = AggregateDays(days, true);
    else if (period != LP_DayLine)
        return out;
    // Walks from the newest day bar back. Time is zeroed because these bars have no time of day,
    // and only bars whose trading day is at or before actionDay are kept when actionDay is given.
    for (size_t j = days.size(); j-- > 0 && int32_t(out.size()) < count;) {
        TLX_KLineRec r = ToKLine(days[j]);
        r.Time = 0;
        if (actionDay <= 0 || r.TradingDay <= actionDay) out.push_back(r);
    }
    return out;
}

// A day of 0 means the generator's current trading day.
std::vector<TLX_AcmRec> MdQueryFront::TimeSharing(size_t i, int32_t day) {
    if (day <= 0) day = market_.TradingDay();
    std::vector<Bar> bars = market_.MinuteBars(i, day);
    if (bars.empty()) {
        // A calendar day given for a night session: the trading day it belongs to.
        const int32_t td =
            sessions_.Rule(catalog_.GetEntry()).TradingDayAt(FromBeijing(day, 12 * 3600));
        if (td != day) bars = market_.MinuteBars(i, td);
    }
    std::vector<TLX_AcmRec> out;
    out.reserve(bars.size());
    for (size_t j = bars.size(); j-- > 0;) {
        const Bar& b = bars[j];
        TLX_AcmRec r{};
        r.Price = b.close;
        r.AvgPrice = b.DayAverage();
        r.Volume = int32_t(std::min<int64_t>(b.volume, INT32_MAX));
        r.Position = int32_t(std::min(b.openInterest, 2e9));
        // Time keeps hours and minutes only: 34215 seconds gives 93000.
        r.Time = b.secondOfDay / 3600 * 10000 + b.secondOfDay / 60 % 60 * 100;
        r.Ser = b.ser;
        out.push_back(r);
    }
    return out;
}

// Copies the instrument's recipe on the loop and pauses the connection so its later packets wait.
// The worker builds the history, then the loop adopts it and replays the request. The request
// bytes are copied because the lambda outlives the packet reference.
void MdQueryFront::BuildPastThen(ConnId conn, size_t i, const net::Packet& p) {
    auto recipe = std::make_shared<MarketGenerator::PastRecipe>(market_.PastRecipeOf(i));
    server_.Pause(conn);
    workers_->SubmitBulk(
        [this, loop = &loop_, alive = std::weak_ptr<char>(alive_), conn, recipe,
         request = std::make_shared<std::vector<uint8_t>>(p.data(), p.data() + p.size())] {
            auto past = std::make_shared<MarketGenerator::Past>(MarketGenerator::MakePast(*recipe));
            loop->Post([this, alive, conn, past, request] {
                // The front was destroyed while the worker ran: its alive_ pointer is gone, so
                // this and market_ must not be touched.
                if (alive.expired()) return;
                market_.AdoptPast(std::move(*past));
                // The connection is resumed even if its session is gone, before the request is
                // replayed.
                server_.Resume(conn);
                auto it = MdFrontBase::sessions_.find(conn);
                if (it == MdFrontBase::sessions_.end() || !server_.IsOpen(conn)) return;
                // Its later packets wait in the buffer until the pass ends: this
                // one is answered first.
                OnRequest(conn, it->second, net::Packet(request->data(), request->size()));
            });
        });
}

// For the reference queries, an empty filter field matches every entry.
void MdQueryFront::OnRequest(ConnId conn, Session&, const net::Packet& p) {
    const uint16_t cmd = p.head().CMD;
    switch (cmd) {
        case quote::kCmdQryExchange: {
            auto v = Exchanges(catalog_, net::Raw(Req<CThostFtdcQryExchangeField>(p).ExchangeID));
            return SendRecords(conn, p, v.data(), v.size());
        }
        case quote::kCmdQryProduct: {
            const auto q = Req<CThostFtdcQryProductField>(p);
            auto v = Products(catalog_, net::Raw(q.ProductID), net::Raw(q.ExchangeID));
            return SendRecords(conn, p, v.data(), v.size());
        }
        case quote::kCmdQryInstrument: {
            const auto q = Req<CThostFtdcQryInstrumentField>(p);
            auto v = Instruments(catalog_, net::Raw(q.InstrumentID), net::Raw(q.ExchangeID),
                                 net::Raw(q.ProductID));
            return SendRecords(conn, p, v.data(), v.size());
        }
        case quote::kCmdQryDepthMarketData: {
            const auto q = Req<CThostFtdcQryDepthMarketDataField>(p);
            std::vector<CThostFtdcDepthMarketDataField> v;
            const std::string_view id = net::Raw(q.InstrumentID), ex = net::Raw(q.ExchangeID);
            // Scans every instrument's published quote. An empty instrument id or exchange id
            // matches all, so an empty query returns every quote.
            for (size_t i = 0; i < market_.Count(); ++i) {
                const auto& d = market_.Published(i);
                if ((id.empty() || id == net::Raw(d.InstrumentID)) &&
                    (ex.empty() || ex == net::Raw(d.ExchangeID)))
                    v.push_back(d);
            }
            return SendRecords(conn, p, v.data(), v.size());
        }
        case quote::kCmdQryPriceTicks:
        case quote::kCmdQryKLine:
        case quote::kCmdQryAcmRec: {
            const auto q = Req<TReq_QryPriceAndTick>(p);
            // History is built on request: one per pass, so a client asking
            // for hundreds delays only itself.
            server_.Yield(conn);
            const int32_t idx = catalog_.FindInstrument(net::Raw(q.InstrumentID));
            if (idx < 0)
                return SendError(conn, p, kErrInstrumentNotFound.id, kErrInstrumentNotFound.text);
            // Period codes outside the 1-minute to month range get a field error.
            if (cmd == quote::kCmdQryKLine && (q.Period < LP_1MinLine || q.Period > LP_MonthLine))
                return SendError(conn, p, kErrBadField.id, "CTP:K线周期不合法");
            // With workers, K-line and time-sharing queries for an instrument whose past is not
            // ready wait for BuildPastThen; tick queries never do.
            if (workers_ && cmd != quote::kCmdQryPriceTicks && !market_.PastReady(size_t(idx)))
                return BuildPastThen(conn, size_t(idx), p);
            if (cmd == quote::kCmdQryKLine) {
                // Only minute-period K-lines go to a worker; day, week and month bars are answered
                // inline below.
                if (workers_ && PeriodMinutes(q.Period) > 0) {
                    auto plan = std::make_shared<KLinePlan>(
                        PlanMinuteKLines(size_t(idx), q.Period, q.Count, q.ActionDay, q.FromTime));
                    server_.Pause(conn);
                    // The worker touches nothing of the front: it may be gone
                    // when the bars are made, which `alive` tells on the loop.
                    workers_->SubmitBulk([this, loop = &loop_, alive = std::weak_ptr<char>(alive_),
                                          conn, plan, cmd, id = p.head().RequestID,
                                          per = config_.maxRecordsPerPacket] {
                        const std::vector<TLX_KLineRec> v = Run(std::move(*plan));
                        auto packets = std::make_shared<std::vector<net::Packet>>(
                            quote::BuildQuoteAnswerPackets(cmd, id, v.data(), int32_t(v.size()),
                                                           per));
                        loop->Post([this, alive, conn, packets] {
                            if (alive.expired()) return;
                            for (const net::Packet& answer : *packets)
                                if (!server_.Send(conn, answer)) return;  // closed
                            server_.Resume(conn);
                        });
                    });
                    return;
                }
                auto v = KLines(size_t(idx), q.Period, q.Count, q.ActionDay, q.FromTime);
                return SendRecords(conn, p, v.data(), v.size());
            }
            if (cmd == quote::kCmdQryAcmRec) {
                auto v = TimeSharing(size_t(idx), q.ActionDay);
                return SendRecords(conn, p, v.data(), v.size());
            }
            const auto& ticks = market_.Ticks(size_t(idx));
            // Ticks are sent newest first. A positive Count takes at most that many from the end
            // (Count 50 of 1000 ticks gives the last 50); otherwise every tick is sent.
            const size_t n = q.Count > 0 ? std::min(size_t(q.Count), ticks.size()) : ticks.size();
            std::vector<TLX_Price_Tick> v(ticks.rbegin(), ticks.rbegin() + ptrdiff_t(n));
            return SendRecords(conn, p, v.data(), v.size());
        }
        case quote::kCmdQryTimeSpans:
            server_.Send(
                conn, quote::BuildTimeSpansAnswer(p.head().RequestID, sessions_.PublishedJson()));
            return;
        default:
            return SendError(conn, p, kErrUnsupported.id, kErrUnsupported.text);
    }
}

// --- subscription front ------------------------------------------------------

MdSubscribeFront::MdSubscribeFront(EventLoop& loop, const MarketCatalog& catalog,
                                   MarketGenerator& market, MdFrontConfig config,
                                   FrontLimits limits, const net::Clock* clock)
    : MdFrontBase(loop, std::string("md-sub-") + EntryName(catalog.GetEntry()), std::move(config),
                  limits, clock),
      catalog_(catalog),
      market_(market),
      subscribers_(catalog.Instruments().size()) {}

// Counts connection-instrument pairs: one connection subscribed to three instruments counts 3.
size_t MdSubscribeFront::Subscriptions() const {
    size_t n = 0;
    for (const auto& s : subscribers_) n += s.size();
    return n;
}

// Removes the connection from every instrument's set. It runs on logout, on a failed login and on
// disconnect.
void MdSubscribeFront::OnSessionEnd(ConnId conn) {
    for (auto& s : subscribers_) s.erase(conn);
}

// Every non-empty id gets its own answer, the last one flagged, including ids the catalog does not
// know. Unknown ids change nothing.
void MdSubscribeFront::OnRequest(ConnId conn, Session&, const net::Packet& p) {
    const uint16_t cmd = p.head().CMD;
    if (cmd != quote::kCmdSubscribeMarketData && cmd != quote::kCmdUnSubscribeMarketData)
        return SendError(conn, p, kErrUnsupported.id, kErrUnsupported.text);
    const bool subscribe = cmd == quote::kCmdSubscribeMarketData;
    std::vector<std::string> ids = quote::ParseSubscribeText(p);
    std::erase(ids, std::string());
    for (size_t k = 0; k < ids.size(); ++k) {
        // The answer for an id is sent before its full quote, and a failed send stops the rest of
        // the list.
        if (!server_.Send(conn, quote::BuildSubscribeAnswer(cmd, p.head().RequestID, ids[k],
                                                            k + 1 == ids.size())))
            return;  // closed for not reading
        const int32_t idx = catalog_.FindInstrument(ids[k]);
        if (idx < 0) continue;
        auto& subs = subscribers_[size_t(idx)];
        if (!subscribe) {
            subs.erase(conn);
            continue;
        }
        // A new subscriber gets the whole quote; later changes come compact.
        if (subs.insert(conn).second)
            server_.Send(conn, quote::BuildDepthReport(market_.Published(size_t(idx))));
    }
}

// One full-quote packet is built per subscribed instrument and sent to each subscriber.
void MdSubscribeFront::OnNewTradingDay() {
    for (size_t i = 0; i < subscribers_.size(); ++i) {
        if (subscribers_[i].empty()) continue;
        const net::Packet full = quote::BuildDepthReport(market_.Published(i));
        // The subscriber set is copied first so that sending does not depend on the set staying
        // unchanged while connections are written to.
        const std::vector<ConnId> conns(subscribers_[i].begin(), subscribers_[i].end());
        for (ConnId c : conns) server_.Send(c, full);
    }
}

// Indexes outside the catalog and instruments without subscribers are skipped.
void MdSubscribeFront::OnMarketChanges(const std::vector<size_t>& changed) {
    for (size_t i : changed) {
        if (i >= subscribers_.size() || subscribers_[i].empty()) continue;
        const net::Packet diff =
            quote::BuildDiffReport(market_.PreviousPublished(i), market_.Published(i));
        // An empty diff means no published field changed, so nothing is sent.
        if (diff.empty()) continue;
        const std::vector<ConnId> conns(subscribers_[i].begin(), subscribers_[i].end());
        for (ConnId c : conns) server_.Send(c, diff);
    }
}

}  // namespace cl::sim
