// The trade front's long lists: the order and trade queries, which grow with
// the day (tens of thousands of records, megabytes) and are read from the
// store a page at a time, and the position details and the settlement
// statement, built in memory. Each is sent as the client drains it instead
// of in one go on the loop.
#include <algorithm>
#include <cstring>

#include "net/ctp_text.h"
#include "net/trade_command_ids.h"
#include "sim/sim_log.h"
#include "sim/trade_errors.h"
#include "sim/trade_front.h"

namespace cl::sim {
namespace {

// Rows read from the store at a time.
constexpr size_t kPageRows = 500;

bool Match(std::string_view filter, std::string_view value) {
    return filter.empty() || filter == value;
}

// Times "HH:MM:SS" compare as text; an empty bound is open.
bool InWindow(std::string_view t, std::string_view from, std::string_view to) {
    return (from.empty() || t >= from) && (to.empty() || t <= to);
}

template <typename Record>
Record RequestOf(const net::Packet& p) {
    Record r{};
    std::memcpy(&r, p.body(), std::min(sizeof r, p.size() - net::kHeadSize));
    return r;
}

bool Matches(const CThostFtdcQryOrderField& q, const CThostFtdcOrderField& o) {
    return Match(net::Raw(q.InstrumentID), net::Raw(o.InstrumentID)) &&
           Match(net::Raw(q.ExchangeID), net::Raw(o.ExchangeID)) &&
           Match(net::Raw(q.OrderSysID), net::Raw(o.OrderSysID)) &&
           InWindow(net::Raw(o.InsertTime), net::Raw(q.InsertTimeStart), net::Raw(q.InsertTimeEnd));
}

bool Matches(const CThostFtdcQryTradeField& q, const CThostFtdcTradeField& t) {
    return Match(net::Raw(q.InstrumentID), net::Raw(t.InstrumentID)) &&
           Match(net::Raw(q.ExchangeID), net::Raw(t.ExchangeID)) &&
           Match(net::Raw(q.TradeID), net::Raw(t.TradeID)) &&
           InWindow(net::Raw(t.TradeTime), net::Raw(q.TradeTimeStart), net::Raw(q.TradeTimeEnd));
}

template <typename Record>
void Append(std::vector<uint8_t>& to, const Record& r) {
    const auto* p = reinterpret_cast<const uint8_t*>(&r);
    to.insert(to.end(), p, p + sizeof r);
}

}  // namespace

void TradeFront::StartDayList(ConnId conn, Session& s, const Account& a, const net::Packet& p) {
    const bool trades = p.head().CMD == net::cmd::kQryTrade;
    auto& list = s.list.emplace();
    list.request = net::Packet(p.data(), p.size());
    // What the day held when asked: orders placed while the list streams
    // are told live, not added to its end.
    list.upToSeq = trades ? a.tradeCount : a.orderCount;
    list.recordSize = trades ? sizeof(CThostFtdcTradeField) : sizeof(CThostFtdcOrderField);
    ContinueDayList(conn);
    auto it = sessions_.find(conn);
    if (it != sessions_.end() && it->second.list) server_.Pause(conn);
}

void TradeFront::StartHeldList(ConnId conn, Session& s, const net::Packet& p, const void* records,
                               size_t count, size_t size) {
    const size_t total = count * size;
    if (!server_.HoldOutput(total)) {
        LogRepeated(LogLevel::Warn, server_.Name(), "list refused: output budget spent",
                    {{"cmd", std::to_string(p.head().CMD)}, {"bytes", std::to_string(total)}});
        SendError(conn, s, p, kErrBusy);
        return;
    }
    auto& list = s.list.emplace();
    list.held =
        std::shared_ptr<void>(nullptr, [this, total](void*) { server_.ReleaseOutput(total); });
    list.request = net::Packet(p.data(), p.size());
    list.recordSize = size;
    const auto* bytes = static_cast<const uint8_t*>(records);
    list.pending.assign(bytes, bytes + total);
    // Nothing to read from the store (no seq after 0 up to 0): only to send.
    ContinueDayList(conn);
    auto it = sessions_.find(conn);
    if (it != sessions_.end() && it->second.list) server_.Pause(conn);
}

void TradeFront::ContinueDayList(ConnId conn) {
    size_t rows = 0;
    for (;;) {
        auto it = sessions_.find(conn);
        if (it == sessions_.end() || !it->second.list) return;
        Session& s = it->second;
        Session::DayList& list = *s.list;
        // The same share of the output limit as a replay, so that neither
        // meets it.
        const size_t window = std::min(kReplayWindow, server_.Limits().maxOutputBytes / 4);
        if (server_.QueuedBytes(conn) >= window) {
            server_.NotifyWhenDrained(conn);
            return;
        }
        if (rows >= kListRowsPerTurn) {
            // A filter that matches little reads much for little output:
            // other clients get their turn before the next pages.
            std::weak_ptr<char> alive = alive_;
            loop_.Post([this, alive, conn] {
                if (alive.lock()) ContinueDayList(conn);
            });
            return;
        }
        const Account* a = engine_.Find(s.user);
        const size_t per = size_t(std::max(config_.maxRecordsPerPacket, 1));
        if (a && list.afterSeq < list.upToSeq && list.pending.size() / list.recordSize <= per) {
            try {
                // Orders handled since the last page: what the list tells is
                // on disk first.
                store_.FlushGroup();
                int32_t last = list.afterSeq;
                if (list.request.head().CMD == net::cmd::kQryTrade) {
                    const auto q = RequestOf<CThostFtdcQryTradeField>(list.request);
                    last = engine_.DayTradesPage(*a, list.afterSeq, list.upToSeq, kPageRows,
                                                 [&](const StoredTrade& t) {
                                                     if (Matches(q, t.record))
                                                         Append(list.pending, t.record);
                                                 });
                } else {
                    const auto q = RequestOf<CThostFtdcQryOrderField>(list.request);
                    last = engine_.DayOrdersPage(*a, list.afterSeq, list.upToSeq, kPageRows,
                                                 [&](const CThostFtdcOrderField& o) {
                                                     if (Matches(q, o)) Append(list.pending, o);
                                                 });
                }
                // No row left in the store up to the bound: the list is whole.
                list.afterSeq = last > list.afterSeq ? last : list.upToSeq;
            } catch (const std::exception& e) {
                Log(LogLevel::Error, server_.Name(), "request failed",
                    {{"conn", std::to_string(conn)},
                     {"cmd", std::to_string(list.request.head().CMD)},
                     {"error", e.what()}});
                server_.Close(conn, "internal error");
                return;
            }
            rows += kPageRows;
            continue;  // another page while too little for a packet
        }
        // Logged out or gone from the engine: what was read ends the list.
        const bool end = !a || list.afterSeq >= list.upToSeq;
        const size_t count = list.pending.size() / list.recordSize;
        // One packet at a time: the queue passes the window by one packet at
        // most, well inside the output limit.
        const auto sent = SendListPart(conn, s, list.request, list.pending.data(), count,
                                       list.recordSize, end, 1);
        if (!sent) return;  // closed, and `s` with it
        if (end && *sent == count) {
            s.list.reset();
            server_.Resume(conn);
            return;
        }
        list.pending.erase(list.pending.begin(),
                           list.pending.begin() + ptrdiff_t(*sent * list.recordSize));
    }
}

}  // namespace cl::sim
