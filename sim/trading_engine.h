// The broker and exchange of one service entry: accounts, order checks,
// matching against the simulated books, the report flows, the instrument
// status flow and the trading-day roll with its settlement.
//
// Every change is written to the store in one transaction before the reports
// that tell of it are handed to the TradeEvents sink (the trade front), so a
// client never hears of something a restart would lose.
//
// Threads: not thread-safe; the simulator calls it on its loop thread only.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "net/ctp_records.h"
#include "net/package_head.h"
#include "sim/account.h"
#include "sim/market_catalog.h"
#include "sim/market_generator.h"
#include "sim/sim_store.h"
#include "sim/trade_errors.h"
#include "sim/trading_sessions.h"
#include "sim/wall_clock.h"

namespace cl::sim {

// Where the engine delivers what happens (implemented by the trade front).
class TradeEvents {
  public:
    virtual ~TradeEvents() = default;
    // A report of the user's private flow (RtnOrder, RtnTrade, error reports).
    virtual void OnPrivateReport(const std::string& user, const net::Packet& report) = 0;
    // A report of the public flow (instrument status).
    virtual void OnPublicReport(const net::Packet& report) = 0;
    // The trading day changed; sessions of the old day end.
    virtual void OnDayRolled(int32_t newDay) = 0;
    // Around a burst of reports (the sink may hold its writes until the end).
    virtual void OnReportsBegin() {}
    virtual void OnReportsEnd() {}
};

struct EngineOptions {
    std::string brokerId = "LXSim";
    double initialBalance = 1'000'000;
    bool openRegistration = true;  // the first login of an unknown user opens it
    int32_t hashIterations = kDefaultHashIterations;
};

// Who sent an order: the session's front and session numbers.
struct OrderOrigin {
    int32_t frontId = 0;
    int32_t sessionId = 0;
    int32_t requestId = 0;
};

struct LoginTicket {
    std::string user;
    bool opens = false;   // no such account: the login opens it
    PasswordHash stored;  // to check against, unless the login opens the account
};

struct LoginCheck {
    bool matched = false;
    PasswordHash fresh;  // the new account's hash, when the ticket opens one
};

class TradingEngine {
  public:
    TradingEngine(Entry entry, const MarketCatalog& catalog, const TradingSessions& sessions,
                  MarketGenerator& market, SimStore& store, const WallClock& clock,
                  EngineOptions options);
    // Writes what the store's open group still holds of ours.
    ~TradingEngine();
    TradingEngine(const TradingEngine&) = delete;
    TradingEngine& operator=(const TradingEngine&) = delete;

    void SetEvents(TradeEvents* events) { events_ = events; }
    Entry GetEntry() const { return entry_; }
    const EngineOptions& Options() const { return options_; }
    const MarketCatalog& Catalog() const { return catalog_; }
    MarketGenerator& Market() { return market_; }
    int32_t TradingDay() const { return tradingDay_; }
    // The engine clock's time of day, "HH:MM:SS".
    std::string NowTimeText() const { return TimeText(ToBeijing(clock_.NowUnixMs()).secondOfDay); }
    const WallClock& Clock() const { return clock_; }

    // Loads every account and the day's state; settles a trading day that
    // ended while the simulator was down; opens the market's day.
    void Open();
    // Rolls the trading day when it is due, publishes status changes, moves
    // the market and fills the orders it crosses. Returns the instruments
    // whose quotes changed.
    const std::vector<size_t>& Pump();
    // Settles the current trading day and opens the one the clock is in (at
    // least the next one). For the day-roll time and for tests.
    void RollDay();
    // The market moved the instrument outside Pump (a test moving its price):
    // fills the resting orders it now crosses and sends their reports.
    void OnPriceMoved(size_t instrument);

    // --- accounts ---

    // Checks the password, or opens the account when registration is open.
    // Null with the refusal otherwise.
    Account* Login(std::string_view user, std::string_view password, TradeError& refusal);
    // The same in two steps, so that the slow password hashing can run off
    // the loop: BeginLogin says what to check (the stored hash, read again
    // from the store, or that the login opens the account); CheckLogin does
    // the hashing on any thread; FinishLogin takes its result on the loop.
    std::optional<LoginTicket> BeginLogin(std::string_view user, std::string_view password,
                                          TradeError& refusal);
    static LoginCheck CheckLogin(const LoginTicket& ticket, std::string_view password,
                                 int32_t iterations);
    Account* FinishLogin(const LoginTicket& ticket, const LoginCheck& check, TradeError& refusal);
    int32_t HashIterations() const { return options_.hashIterations; }
    Account* Find(std::string_view user);
    bool ChangePassword(Account& account, std::string_view oldPassword,
                        std::string_view newPassword, TradeError& refusal);
    // The same in two steps, as for logins: the check of the old password
    // and the new hash on any thread, then SetPassword on the loop, which
    // refuses when the stored hash is no longer the one checked.
    static std::optional<PasswordHash> CheckPasswordChange(const PasswordHash& stored,
                                                           std::string_view oldPassword,
                                                           std::string_view newPassword,
                                                           int32_t iterations, TradeError& refusal);
    bool SetPassword(Account& account, const PasswordHash& checked, PasswordHash fresh);
    // Confirms the statement for the trading day; fills the confirmation.
    void ConfirmSettlement(Account& account, CThostFtdcSettlementInfoConfirmField& out);
    // The statement of a trading day (UTF-8); day 0 is the latest before
    // today. Empty when there is none.
    std::string Statement(const Account& account, int32_t day, int32_t* foundDay = nullptr);

    // The account's daily history up to `toDay` (0: up to today), oldest
    // first. When it reaches today, today's row is written first, marked to
    // the last prices. Throws what the store throws.
    std::vector<DailyRow> History(Account& account, int32_t toDay = 0);
    // History's part that needs the loop: the running day's row written as
    // of now, when the range reaches it; the rest reads the store.
    void WriteRunningDay(Account& account, int32_t toDay);

    // --- orders ---

    // Checks and places an order. On refusal the answer record (the input
    // with its order reference) and the error are returned and the error
    // report is already in the private flow.
    std::optional<TradeError> InsertOrder(Account& account, CThostFtdcInputOrderField& input,
                                          const OrderOrigin& origin);
    // Cancels a working order. On refusal the error report is in the flow.
    std::optional<TradeError> ActionOrder(Account& account, CThostFtdcInputOrderActionField& action,
                                          const OrderOrigin& origin);
    int32_t MaxOrderVolume(const Account& account, std::string_view instrument, char direction,
                           char offset);

    // --- records for the queries ---

    AccountMath Math() const { return AccountMath(catalog_, market_, tradingDay_); }
    CThostFtdcTradingAccountField TradingAccount(const Account& account) const;
    std::vector<CThostFtdcInvestorPositionField> Positions(const Account& account,
                                                           std::string_view instrument) const;
    std::vector<CThostFtdcInvestorPositionDetailField> PositionDetails(
        const Account& account, std::string_view instrument) const;
    std::vector<CThostFtdcInvestorProductGroupMarginField> GroupMargins(
        const Account& account) const;
    // The day's trades as the store holds them, in order. Only with no
    // group open (any request but an order or a cancel commits it first), so
    // they are what clients were told.
    std::vector<StoredTrade> DayTrades(const Account& account);
    // One page of the day's orders or trades, the same way: those with seq
    // (SequenceNo for trades) in (afterSeq, upToSeq], at most maxRows, in
    // order. Returns the seq of the last one read (afterSeq when none).
    int32_t DayOrdersPage(const Account& account, int32_t afterSeq, int32_t upToSeq, size_t maxRows,
                          const std::function<void(const CThostFtdcOrderField&)>& fn);
    int32_t DayTradesPage(const Account& account, int32_t afterSeq, int32_t upToSeq, size_t maxRows,
                          const std::function<void(const StoredTrade&)>& fn);
    // The next page of the account's private flow for a replay: reports
    // after index `from` up to `to` (RptID n is index n - 1), at least one,
    // until they pass `maxBytes`.
    std::vector<net::Packet> PrivateReports(const Account& account, size_t from, size_t to,
                                            size_t maxBytes);
    const std::vector<net::Packet>& PublicFlow() const { return publicFlow_; }
    // How much of each flow has been handed to the sink: the rest waits for
    // its group's commit, and a replay must not send it before that (it
    // follows live then).
    size_t DeliveredPrivate(const Account& account) const;
    size_t DeliveredPublic() const { return publicFlow_.size() - pendingPublic_.size(); }
    size_t AccountCount() const { return accounts_.size(); }

  private:
    Account* LoadAccount(const std::string& user);
    std::unique_ptr<Account> ReadAccount(const std::string& user);
    // After a failed write: back to what the store holds.
    void ReloadAccount(Account& account);
    Account* Current(std::string_view user);
    Account* CreateAccount(std::string_view user, PasswordHash password);
    void SaveAccountState(Account& account);
    void StartMarketDay(int64_t nowMs);
    void PublishInitialStatuses(int64_t nowMs);
    void PublishStatusChanges(int64_t nowMs);
    // Orders and cancels share the store's group commit: their reports wait
    // for it, and a failed group takes every account it touched back to
    // what the store holds.
    void JoinGroup(const Account& account);
    void EndGroup(std::exception_ptr failure);
    // Inside a group an order's record, an account's funds and lots, its
    // margin peak and the id counters are written once, just before the
    // group commits, however often its requests changed them; outside one
    // they are written at once.
    void WriteOrder(const Account& account, const OrderState& o);
    void WriteFunds(const Account& account);
    // A lot a fill opened, changed or closed in full.
    void WriteLot(const Account& account, int64_t lotId);
    void WriteGroup();
    // A request's transaction failed after it began.
    void Abandoned(Account& account);
    void AppendPrivate(Account& account, net::Packet packet);
    void AppendPublic(net::Packet packet);
    void Deliver();

    CThostFtdcOrderField NewOrder(const Account& account, const CThostFtdcInputOrderField& input,
                                  const OrderOrigin& origin, const ProductInfo& p) const;
    void ReportOrder(Account& account, OrderState& o);
    // Keeps the account's and the instrument's indexes of working orders.
    void Track(Account& account, const OrderState& o);
    // Drops the account's finished orders whose records are written: the
    // store has them from then on.
    void Prune(Account& account);
    // Adds a trade to the account's position totals.
    void CountTrade(Account& account, const StoredTrade& trade) const;
    // Adds a stored order of the day to the account's counters and indexes
    // (and to its orders when working).
    void CountOrder(Account& account, const OrderState& o) const;
    void IndexAccount(Account& account);
    void ForgetResting(const std::string& user);
    void FillOrder(Account& account, int32_t seq, size_t instrument, double price, int32_t volume);
    void MatchResting(size_t instrument);
    bool TryMatch(Account& account, int32_t seq, size_t instrument, bool aggressive);
    void CancelOrder(Account& account, OrderState& o, const char* why);
    std::optional<TradeError> CheckClose(const Account& account, size_t instrument, char direction,
                                         char offset, int32_t volume) const;
    void SettleDay(int32_t newDay, int64_t nowMs);
    std::string BuildStatement(const Account& account, const std::vector<StoredTrade>& trades,
                               const AccountFigures& settled,
                               const std::vector<double>& settlement) const;
    std::string OpeningStatement(const Account& account, int32_t day) const;
    // The day's history row from the account's state and figures.
    DailyRow DayRow(const Account& account, const std::vector<StoredTrade>& trades,
                    const AccountFigures& figures, bool settled);
    void AddHistoryTrades(const std::vector<StoredTrade>& trades, std::vector<HistoryTrade>& out);
    // The trade in the few facts the history keeps; none for an instrument
    // the catalog no longer lists.
    void AddHistoryTrade(const StoredTrade& trade, const AccountMath& math,
                         std::vector<HistoryTrade>& out) const;
    // Writes the day's row and returns the statement's assessment section.
    std::string SettleHistory(Account& account, const std::vector<StoredTrade>& trades,
                              const AccountFigures& settled);
    // Keeps the day's margin peak after a fill (inside the fill's transaction).
    void NoteMarginPeak(Account& account);
    void Stamp(char (&date)[9], char (&time)[9]) const;
    std::string NextId(const char* key);

    Entry entry_;
    const MarketCatalog& catalog_;
    const TradingSessions& sessions_;
    MarketGenerator& market_;
    SimStore& store_;
    const WallClock& clock_;
    EngineOptions options_;
    TradeEvents* events_ = nullptr;

    int32_t tradingDay_ = 0;
    std::map<std::string, std::unique_ptr<Account>, std::less<>> accounts_;
    std::vector<net::Packet> publicFlow_;
    std::map<std::string, char, std::less<>> productStatus_;
    // Reports written to the store and waiting to be handed to the sink.
    std::vector<std::pair<std::string, net::Packet>> pendingPrivate_;
    std::vector<net::Packet> pendingPublic_;
    std::vector<size_t> noChange_;
    std::string flowName_;
    bool inGroup_ = false;              // the store's open group holds work of ours
    std::set<std::string> groupUsers_;  // accounts with work in it
    struct Unwritten {
        std::set<int32_t> orders;  // seqs
        bool funds = false;
        bool lots = false;             // every lot (the day's roll)
        std::set<int64_t> lotChanges;  // else only these
        bool marginPeak = false;
    };
    std::map<std::string, Unwritten, std::less<>> unwritten_;
    // Id counters read once per group and written at its end.
    std::map<std::string, int64_t, std::less<>> groupIds_;
    // Working orders by instrument, as (user, seq): the market's moves look
    // only at these, however many orders the day has finished.
    std::vector<std::set<std::pair<std::string, int32_t>>> resting_;
};

}  // namespace cl::sim
