/*
 * Runs one entry's simulated trading day: accounts, funds and lots, the public and per-account
 * private report flows, settlement, and the roll to the next trading day, with SimStore as the
 * record every restart reads back. Open restores the stored day, settling it first if it ended
 * while stopped; Pump then settles on a day change, publishes product status changes, advances the
 * market and matches resting orders. While the store has a write group open, changes are only
 * marked in unwritten_ and written by WriteGroup just before the commit. EndGroup then either
 * reloads the group's accounts from the store or prunes them, and Deliver hands the queued reports
 * to events_. Login is split into BeginLogin, CheckLogin and FinishLogin so that password hashing
 * can run on its own between the two steps, and FinishLogin checks the account again afterwards.
 */
#include "sim/trading_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "net/command_table.h"
#include "net/ctp_text.h"
#include "net/trade_command_ids.h"
#include "sim/accounting.h"
#include "sim/sim_log.h"

namespace cl::sim {
namespace {

// A user id must be 1 to 12 characters, each an ASCII letter, a digit or an underscore; for
// example, "ab_1" passes and "a-b" fails.
bool ValidUserId(std::string_view user) {
    if (user.empty() || user.size() > 12) return false;
    return std::all_of(user.begin(), user.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '_';
    });
}

}  // namespace

TradingEngine::TradingEngine(Entry entry, const MarketCatalog& catalog,
                             const TradingSessions& sessions, MarketGenerator& market,
                             SimStore& store, const WallClock& clock, EngineOptions options)
    : entry_(entry),
      catalog_(catalog),
      sessions_(sessions),
      market_(market),
      store_(store),
      clock_(clock),
      options_(std::move(options)),
      resting_(catalog.Instruments().size()) {}

TradingEngine::~TradingEngine() {
    // JoinGroup gives the store callbacks that capture this engine, so any group still open is
    // flushed before the engine is destroyed.
    store_.FlushGroup();
}

void TradingEngine::Stamp(char (&date)[9], char (&time)[9]) const {
    // Both fields get the current time in Beijing time, each as 8 characters plus a terminating
    // zero.
    const BeijingTime t = ToBeijing(clock_.NowUnixMs());
    net::WriteRaw(date, DateText(t.date));
    net::WriteRaw(time, TimeText(t.secondOfDay));
}

// The sequence is named after the key and the entry. Outside a group each id is drawn from the
// store straight away. Inside a group the counter is cached in groupIds_: it starts from the
// stored meta value (or 0) and counts up in memory. For example, a stored "41" gives "42", then
// "43". WriteGroup writes the cache back before the commit, and EndGroup discards it, so a failed
// group leaves the stored counter unchanged.
std::string TradingEngine::NextId(const char* key) {
    std::string name = std::string(key) + ":" + EntryName(entry_);
    if (!inGroup_) return std::to_string(store_.NextSequence(name));
    auto it = groupIds_.find(name);
    if (it == groupIds_.end()) {
        const auto stored = store_.GetMeta(name);
        it = groupIds_.emplace(std::move(name), stored ? std::stoll(*stored) : 0).first;
    }
    return std::to_string(++it->second);
}

// --- day and accounts ------------------------------------------------------

void TradingEngine::Open() {
    const int64_t now = clock_.NowUnixMs();
    const int32_t today = sessions_.Rule(entry_).TradingDayAt(now);
    const std::string dayKey = std::string("day:") + EntryName(entry_);
    int32_t stored = 0;
    if (auto v = store_.GetMeta(dayKey)) stored = std::atoi(v->c_str());
    // The stored day is kept only when it is positive and earlier than today. A missing,
    // unreadable or later stored day gives today, and an earlier one is settled just below.
    tradingDay_ = stored > 0 && stored < today ? stored : today;

    // Every stored account of this entry is loaded, and today's stored public reports are restored
    // into publicFlow_, so new public reports continue their numbering.
    for (const StoredAccount& a : store_.ListAccounts(int32_t(entry_))) LoadAccount(a.user);
    for (const StoredReport& r : store_.LoadReports(int32_t(entry_), "public", tradingDay_))
        publicFlow_.emplace_back(r.packet.data(), r.packet.size());

    if (tradingDay_ < today) {
        // The simulator was down when this day ended: replay the day's market
        // to its end and settle it before opening today.
        Log(LogLevel::Info, "engine", "settling a trading day that ended while stopped",
            {{"entry", EntryName(entry_)}, {"day", std::to_string(tradingDay_)}});
        // The market starts on the old day, so SettleDay can take its settlement prices; SettleDay
        // then records the new day and publishes its statuses.
        StartMarketDay(now);
        SettleDay(today, now);
        return;
    }
    StartMarketDay(now);
    // An empty public flow means no statuses have been published today. The day key and the
    // statuses are written in one transaction, so they are stored together or not at all.
    if (publicFlow_.empty()) {
        SimStore::Transaction tx(store_);
        store_.SetMeta(dayKey, std::to_string(tradingDay_));
        PublishInitialStatuses(now);
        tx.Commit();
    } else {
        store_.SetMeta(dayKey, std::to_string(tradingDay_));
        // Statuses already published today are only remembered, not sent again, so Pump reports
        // only later changes.
        for (const ProductInfo& p : catalog_.Products())
            productStatus_[p.id] = sessions_.StatusAt(entry_, p.id, now);
    }
    // Reports produced while opening stay in publicFlow_ but are not handed to events_ as new
    // reports.
    pendingPublic_.clear();
}

void TradingEngine::StartMarketDay(int64_t nowMs) {
    std::map<std::string, DayOpenFacts, std::less<>> facts;
    // Each instrument's settlement price, close and open interest from the store's latest
    // settlement day seed the market's new day; with no settlement stored, the market starts
    // without them.
    if (auto prev = store_.LatestSettlementDay(int32_t(entry_), tradingDay_)) {
        for (const auto& [id, s] : store_.LoadSettlements(int32_t(entry_), *prev))
            facts[id] = DayOpenFacts{s.settlement, s.close, s.openInterest};
    }
    market_.StartDay(tradingDay_, nowMs, facts);
}

// Returns null when the store has no such account. Otherwise it replaces whatever accounts_ held
// for the user and indexes the new account.
Account* TradingEngine::LoadAccount(const std::string& user) {
    std::unique_ptr<Account> a = ReadAccount(user);
    if (!a) return nullptr;
    Account* raw = a.get();
    accounts_[user] = std::move(a);
    IndexAccount(*raw);
    return raw;
}

void TradingEngine::ReloadAccount(Account& account) {
    // What the store holds is what clients were told: anything the failed
    // transaction changed in memory goes, with its undelivered reports.
    const std::string user = account.user;
    // Undelivered private reports of this user are dropped before the account is read back.
    std::erase_if(pendingPrivate_, [&](const auto& r) { return r.first == user; });
    try {
        // If the store no longer has the account, the object keeps its current contents but is
        // still re-indexed.
        if (std::unique_ptr<Account> fresh = ReadAccount(user)) account = std::move(*fresh);
        IndexAccount(account);
    } catch (const std::exception& e) {
        // A failed reload is logged rather than thrown, so callers that reload many accounts after
        // a failure go on to the rest.
        Log(LogLevel::Error, "engine", "account reload failed",
            {{"user", user}, {"error", e.what()}});
    }
}

// Builds an account from its stored record, then brings its funds to the engine's trading day. A
// tradingDay of 0 means the account is new. The current day means a restart in the middle of the
// day, where today's counters are rebuilt. An earlier day gets the day's realised money carried
// over. A later day takes no branch and is kept as loaded.
std::unique_ptr<Account> TradingEngine::ReadAccount(const std::string& user) {
    auto stored = store_.LoadAccount(int32_t(entry_), user);
    if (!stored) return nullptr;
    auto a = std::make_unique<Account>();
    a->user = stored->user;
    a->name = stored->name;
    a->password = stored->password;
    if (auto f = store_.LoadFunds(int32_t(entry_), user)) {
        a->funds = *f;
    } else {
        a->funds.tradingDay = tradingDay_;
        a->funds.preBalance = options_.initialBalance;
    }
    a->lots = store_.LoadLots(int32_t(entry_), user);
    // Lot ids continue one past the largest stored id; with no lots, nextLotId keeps its initial
    // value.
    for (const StoredLot& l : a->lots) a->nextLotId = std::max(a->nextLotId, l.id + 1);
    if (a->funds.tradingDay == 0) {
        // Opened by the command line: its first day starts here, with the
        // opening statement of the day before.
        a->funds.tradingDay = tradingDay_;
        // A non-positive opening balance is replaced by the configured initial balance.
        if (a->funds.preBalance <= 0) a->funds.preBalance = options_.initialBalance;
        // The opening statement belongs to the previous trading day and is written only if that
        // day has no statement yet.
        const int32_t opening = sessions_.Rule(entry_).PrevTradingDay(tradingDay_);
        SimStore::Transaction tx(store_);
        store_.SaveFunds(int32_t(entry_), user, a->funds);
        if (!store_.LoadStatement(int32_t(entry_), user, opening))
            store_.SaveStatement(int32_t(entry_), user, opening, OpeningStatement(*a, opening));
        tx.Commit();
    } else if (a->funds.tradingDay == tradingDay_) {
        // Only what orders to come need: the working orders, the references
        // and order numbers used, the counters and the position totals.
        store_.ForEachOrder(int32_t(entry_), user, tradingDay_,
                            [&](int32_t seq, const CThostFtdcOrderField& r) {
                                CountOrder(*a, OrderState{seq, r});
                            });
        store_.ForEachTrade(int32_t(entry_), user, tradingDay_, [&](const StoredTrade& t) {
            ++a->tradeCount;
            CountTrade(*a, t);
        });
        // Private report numbering resumes after the last report stored today.
        a->flowCount = store_.LastReportId(int32_t(entry_), "private:" + user, tradingDay_);
    } else if (a->funds.tradingDay < tradingDay_) {
        // Missed a settlement (never expected): carry the realised money over.
        StoredFunds& f = a->funds;
        // Realised money only, with no marking to market. For example, preBalance 1000, deposit
        // 200, withdraw 50, closeProfit 30 and commission 5 give 1175.
        f.preBalance += f.deposit - f.withdraw + f.closeProfit - f.commission;
        f.deposit = f.withdraw = f.closeProfit = f.commission = 0;
        f.maxOrderRef = 0;
        f.tradingDay = tradingDay_;
        for (StoredLot& l : a->lots)
            l.closeVolume = 0, l.closeAmount = 0, l.closeProfitByDate = 0, l.closeProfitByTrade = 0;
        // Fills write only the lots they change: the carried-over state is
        // written whole now.
        SimStore::Transaction tx(store_);
        store_.SaveFunds(int32_t(entry_), user, a->funds);
        store_.ReplaceLots(int32_t(entry_), user, a->lots);
        tx.Commit();
    }
    // The peak is kept in hundredths. Without a stored peak for today it starts at the previous
    // margin: for example, a preMargin of 1234.567 gives 123457.
    a->marginPeak = store_.LoadMarginPeak(int32_t(entry_), user, tradingDay_)
                        .value_or(std::llround(a->funds.preMargin * 100.0));
    // A confirmation counts only for the current trading day.
    if (auto c = store_.LoadConfirm(int32_t(entry_), user, tradingDay_)) {
        a->confirmed = true;
        a->confirmDate = c->first;
        a->confirmTime = c->second;
    }
    return a;
}

Account* TradingEngine::Find(std::string_view user) {
    // Looks only in memory; Current consults the store.
    auto it = accounts_.find(user);
    return it == accounts_.end() ? nullptr : it->second.get();
}

// The account row, its first funds and its opening statement go in one transaction. The account
// joins accounts_ only after the commit, so a failed write leaves memory without it.
Account* TradingEngine::CreateAccount(std::string_view user, PasswordHash password) {
    StoredAccount sa;
    sa.user = std::string(user);
    sa.name = std::string(user);
    sa.password = std::move(password);
    const BeijingTime t = ToBeijing(clock_.NowUnixMs());
    // The creation stamp is the Beijing date and time, joined by a space.
    sa.created = DateText(t.date) + " " + TimeText(t.secondOfDay);
    auto a = std::make_unique<Account>();
    a->user = sa.user;
    a->name = sa.name;
    a->password = sa.password;
    a->funds.tradingDay = tradingDay_;
    a->funds.preBalance = options_.initialBalance;
    const int32_t opening = sessions_.Rule(entry_).PrevTradingDay(tradingDay_);
    {
        SimStore::Transaction tx(store_);
        store_.InsertAccount(int32_t(entry_), sa);
        store_.SaveFunds(int32_t(entry_), sa.user, a->funds);
        store_.SaveStatement(int32_t(entry_), sa.user, opening, OpeningStatement(*a, opening));
        tx.Commit();
    }
    Log(LogLevel::Info, "engine", "account opened",
        {{"entry", EntryName(entry_)},
         {"user", sa.user},
         {"balance", std::to_string(options_.initialBalance)}});
    Account* raw = a.get();
    accounts_[sa.user] = std::move(a);
    return raw;
}

// Returns null, and forgets any resting orders and the in-memory account, when the store no longer
// has the user. An account not yet in memory is loaded. A known one takes the stored password and
// name, while its funds, lots and orders stay as they are in memory.
Account* TradingEngine::Current(std::string_view user) {
    // The command line may have opened, changed or removed the account while
    // the service runs: the store has the last word on who exists and how.
    std::optional<StoredAccount> stored = store_.LoadAccount(int32_t(entry_), user);
    if (!stored) {
        ForgetResting(std::string(user));
        accounts_.erase(std::string(user));
        return nullptr;
    }
    Account* a = Find(user);
    if (!a) return LoadAccount(std::string(user));
    a->password = std::move(stored->password);
    a->name = std::move(stored->name);
    return a;
}

Account* TradingEngine::Login(std::string_view user, std::string_view password,
                              TradeError& refusal) {
    // All three login steps in one call, with the hashing done inline.
    const std::optional<LoginTicket> ticket = BeginLogin(user, password, refusal);
    if (!ticket) return nullptr;
    return FinishLogin(*ticket, CheckLogin(*ticket, password, options_.hashIterations), refusal);
}

std::optional<LoginTicket> TradingEngine::BeginLogin(std::string_view user,
                                                     std::string_view password,
                                                     TradeError& refusal) {
    // Set first, so every refusal below carries the invalid-login error.
    refusal = kErrInvalidLogin;
    if (!ValidUserId(user)) return std::nullopt;
    LoginTicket t;
    t.user = std::string(user);
    // An existing account's ticket carries the hash as it stood now; FinishLogin compares against
    // it later.
    if (Account* a = Current(user)) {
        t.stored = a->password;
        return t;
    }
    // An unknown user opens a new account only when registration is open and the password is 1 to
    // 40 characters.
    if (!options_.openRegistration || password.empty() || password.size() > 40) return std::nullopt;
    t.opens = true;
    return t;
}

LoginCheck TradingEngine::CheckLogin(const LoginTicket& ticket, std::string_view password,
                                     int32_t iterations) {
    LoginCheck c;
    // For a new account any password matches and is hashed fresh; otherwise it is verified against
    // the hash the ticket captured.
    if (ticket.opens) {
        c.fresh = HashPassword(password, iterations);
        c.matched = true;
    } else {
        c.matched = VerifyPassword(password, ticket.stored);
    }
    return c;
}

Account* TradingEngine::FinishLogin(const LoginTicket& ticket, const LoginCheck& check,
                                    TradeError& refusal) {
    refusal = kErrInvalidLogin;
    if (!check.matched) return nullptr;
    // The account may have been opened, removed or given a new password
    // while the password was being checked: only the state checked counts.
    Account* a = Current(ticket.user);
    // A new account is created only if the user still does not exist; if someone opened it in the
    // meantime, the login is refused.
    if (ticket.opens) return a ? nullptr : CreateAccount(ticket.user, check.fresh);
    // A salt or hash that differs from the ticket's means the password changed during the check,
    // and the login is refused.
    if (!a || a->password.salt != ticket.stored.salt || a->password.hash != ticket.stored.hash)
        return nullptr;
    return a;
}

bool TradingEngine::ChangePassword(Account& a, std::string_view oldPassword,
                                   std::string_view newPassword, TradeError& refusal) {
    // The hash is copied before the slow check, so SetPassword can tell whether the password
    // changed in the meantime.
    const PasswordHash checked = a.password;
    std::optional<PasswordHash> fresh =
        CheckPasswordChange(checked, oldPassword, newPassword, options_.hashIterations, refusal);
    return fresh && SetPassword(a, checked, std::move(*fresh));
}

std::optional<PasswordHash> TradingEngine::CheckPasswordChange(const PasswordHash& stored,
                                                               std::string_view oldPassword,
                                                               std::string_view newPassword,
                                                               int32_t iterations,
                                                               TradeError& refusal) {
    // The old password is checked before the new one is looked at, so a wrong old password is
    // always reported as such.
    if (!VerifyPassword(oldPassword, stored)) {
        refusal = kErrOldPassword;
        return std::nullopt;
    }
    // The same 1 to 40 character rule as for opening an account.
    if (newPassword.empty() || newPassword.size() > 40) {
        refusal = kErrBadNewPassword;
        return std::nullopt;
    }
    return HashPassword(newPassword, iterations);
}

bool TradingEngine::SetPassword(Account& a, const PasswordHash& checked, PasswordHash fresh) {
    // The store is written before memory, so a failing write leaves the old password in place.
    if (a.password.salt != checked.salt || a.password.hash != checked.hash) return false;
    store_.UpdatePassword(int32_t(entry_), a.user, fresh);
    a.password = std::move(fresh);
    return true;
}

void TradingEngine::ConfirmSettlement(Account& a, CThostFtdcSettlementInfoConfirmField& out) {
    std::memset(&out, 0, sizeof out);
    // The confirmation names the trading day it confirms (the client compares
    // the two), even at night when the calendar is a day behind.
    char calendar[9];
    // Only the time is kept; the calendar date is thrown away.
    Stamp(calendar, out.ConfirmTime);
    net::WriteRaw(out.ConfirmDate, DateText(tradingDay_));
    // The store is written before the account is marked confirmed, so a failing write leaves the
    // account unconfirmed.
    store_.SaveConfirm(int32_t(entry_), a.user, tradingDay_, net::Raw(out.ConfirmDate),
                       net::Raw(out.ConfirmTime));
    a.confirmed = true;
    a.confirmDate = net::Raw(out.ConfirmDate);
    a.confirmTime = net::Raw(out.ConfirmTime);
    net::WriteRaw(out.BrokerID, options_.brokerId);
    net::WriteRaw(out.InvestorID, a.user);
    out.SettlementID = 1;
    net::WriteRaw(out.AccountID, a.user);
    net::WriteRaw(out.CurrencyID, catalog_.AccountCurrency());
}

std::string TradingEngine::Statement(const Account& a, int32_t day, int32_t* foundDay) {
    // Day 0 or below asks for the latest stored statement for the current trading day; with none,
    // the result is empty and foundDay stays unset.
    if (day <= 0) {
        auto latest = store_.LatestStatementDay(int32_t(entry_), a.user, tradingDay_);
        if (!latest) return {};
        day = *latest;
    }
    // foundDay is set even when the requested day has no statement, in which case the text is
    // empty.
    if (foundDay) *foundDay = day;
    return store_.LoadStatement(int32_t(entry_), a.user, day).value_or(std::string());
}

void TradingEngine::SaveAccountState(Account& a) {
    // Inside a group the funds and all lots are only marked, and WriteGroup replaces them whole
    // before the commit.
    if (inGroup_) {
        Unwritten& u = unwritten_[a.user];
        u.funds = u.lots = true;
        return;
    }
    store_.SaveFunds(int32_t(entry_), a.user, a.funds);
    store_.ReplaceLots(int32_t(entry_), a.user, a.lots);
}

// --- flows -----------------------------------------------------------------

void TradingEngine::AppendPrivate(Account& a, net::Packet packet) {
    // Private reports are numbered per account and per day from flowCount; each report is stored
    // before it is queued for delivery.
    packet.head().RptID = ++a.flowCount;
    flowName_.assign("private:").append(a.user);  // keeps its buffer from report to report
    store_.AppendReport(int32_t(entry_), flowName_, tradingDay_, packet.head().RptID, packet.data(),
                        packet.size());
    pendingPrivate_.emplace_back(a.user, std::move(packet));
}

void TradingEngine::AppendPublic(net::Packet packet) {
    // Public reports are numbered 1, 2, 3… by their position in today's flow; each one is stored,
    // queued for delivery and kept in publicFlow_.
    packet.head().RptID = int32_t(publicFlow_.size() + 1);
    store_.AppendReport(int32_t(entry_), "public", tradingDay_, packet.head().RptID, packet.data(),
                        packet.size());
    // The queue gets its own copy made from the bytes, because the packet itself moves into
    // publicFlow_.
    pendingPublic_.emplace_back(packet.data(), packet.size());
    publicFlow_.push_back(std::move(packet));
}

void TradingEngine::JoinGroup(const Account& a) {
    // Outside a store group this does nothing, and writes go straight to the store.
    if (!store_.GroupOpen()) return;
    groupUsers_.insert(a.user);
    if (inGroup_) return;
    // The commit and end callbacks are registered once per group; EndGroup clears inGroup_ for the
    // next group.
    inGroup_ = true;
    store_.BeforeGroupCommit([this] { WriteGroup(); });
    store_.OnGroupEnd([this](std::exception_ptr failure) { EndGroup(failure); });
}

void TradingEngine::WriteOrder(const Account& a, const OrderState& o) {
    if (!inGroup_) return store_.SaveOrder(int32_t(entry_), a.user, tradingDay_, o.seq, o.order);
    auto it = unwritten_.find(a.user);
    if (it == unwritten_.end()) it = unwritten_.emplace(a.user, Unwritten{}).first;
    // Only the sequence is kept, so WriteGroup saves each order once, in its final state.
    it->second.orders.insert(o.seq);  // an order changes several times in one request
}

void TradingEngine::WriteFunds(const Account& a) {
    if (!inGroup_) return store_.SaveFunds(int32_t(entry_), a.user, a.funds);
    unwritten_[a.user].funds = true;
}

void TradingEngine::WriteLot(const Account& a, int64_t lotId) {
    if (inGroup_) {
        // Inside a group the lot id is only marked; at write time a lot that no longer exists is
        // deleted.
        unwritten_[a.user].lotChanges.insert(lotId);
        return;
    }
    if (const StoredLot* l = a.Lot(lotId))
        store_.SaveLot(int32_t(entry_), a.user, *l);
    else
        store_.DeleteLot(int32_t(entry_), a.user, lotId);
}

// Runs just before the group commits and writes every marked change. Users no longer in memory are
// skipped. A whole-lot replace makes the single lot changes unnecessary. The cached id counters
// are saved last.
void TradingEngine::WriteGroup() {
    const int32_t entry = int32_t(entry_);
    for (const auto& [user, u] : unwritten_) {
        const Account* a = Find(user);
        if (!a) continue;
        for (const int32_t seq : u.orders)
            if (const OrderState* o = a->Order(seq))
                store_.SaveOrder(entry, user, tradingDay_, seq, o->order);
        if (u.funds) store_.SaveFunds(entry, user, a->funds);
        if (u.lots) {
            store_.ReplaceLots(entry, user, a->lots);
        } else {
            for (const int64_t id : u.lotChanges) {
                if (const StoredLot* l = a->Lot(id))
                    store_.SaveLot(entry, user, *l);
                else
                    store_.DeleteLot(entry, user, id);
            }
        }
        if (u.marginPeak) store_.RaiseMarginPeak(entry, user, tradingDay_, a->marginPeak);
    }
    for (const auto& [name, value] : groupIds_) store_.SetMeta(name, std::to_string(value));
}

void TradingEngine::EndGroup(std::exception_ptr failure) {
    // The group state is reset first, so the reloads below and Deliver run as outside a group;
    // Deliver returns early while inGroup_ is set.
    inGroup_ = false;
    std::set<std::string> users = std::move(groupUsers_);
    // A moved-from set is left in an unspecified state, so it is cleared before the next group
    // uses it.
    groupUsers_.clear();
    // Accounts with marked changes are treated along with those that joined.
    for (const auto& [user, u] : unwritten_) users.insert(user);
    unwritten_.clear();
    groupIds_.clear();
    if (failure) {
        std::string why = "unknown";
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            why = e.what();
        } catch (...) {
        }
        LogRepeated(LogLevel::Error, "engine", "orders refused: their write failed",
                    {{"entry", EntryName(entry_)},
                     {"accounts", std::to_string(users.size())},
                     {"error", why}});
        // Nothing of the group is on disk: its reports go unsent.
        for (const std::string& user : users)
            if (Account* a = Find(user)) ReloadAccount(*a);
    } else {
        for (const std::string& user : users)
            if (Account* a = Find(user)) Prune(*a);
    }
    // Called after both outcomes; after a failure it sends only the reports that did not belong to
    // the failed group's accounts.
    Deliver();
}

// Undoes in-memory changes whose write was given up: inside a group by ending the group, outside
// it by reloading the account straight away.
void TradingEngine::Abandoned(Account& a) {
    // Inside a group the account is read back once the whole group has
    // rolled back (reading now would see the group's other writes).
    if (inGroup_)
        store_.FlushGroup();
    else
        ReloadAccount(a);
}

size_t TradingEngine::DeliveredPrivate(const Account& a) const {
    size_t waiting = 0;
    // Counts this account's reports that are still queued.
    for (const auto& [user, packet] : pendingPrivate_) waiting += user == a.user;
    const size_t flow = size_t(a.flowCount);
    // Reports numbered so far minus those still queued, never below zero: for example, a flowCount
    // of 10 with 3 queued gives 7.
    return flow - std::min(waiting, flow);
}

int32_t TradingEngine::DayOrdersPage(const Account& a, int32_t afterSeq, int32_t upToSeq,
                                     size_t maxRows,
                                     const std::function<void(const CThostFtdcOrderField&)>& fn) {
    return store_.ReadOrders(int32_t(entry_), a.user, tradingDay_, afterSeq, upToSeq, maxRows,
                             [&](int32_t, const CThostFtdcOrderField& o) { fn(o); });
}

int32_t TradingEngine::DayTradesPage(const Account& a, int32_t afterSeq, int32_t upToSeq,
                                     size_t maxRows,
                                     const std::function<void(const StoredTrade&)>& fn) {
    return store_.ReadTrades(int32_t(entry_), a.user, tradingDay_, afterSeq, upToSeq, maxRows, fn);
}

std::vector<StoredTrade> TradingEngine::DayTrades(const Account& a) {
    return store_.LoadTrades(int32_t(entry_), a.user, tradingDay_);
}

std::vector<net::Packet> TradingEngine::PrivateReports(const Account& a, size_t from, size_t to,
                                                       size_t maxBytes) {
    flowName_.assign("private:").append(a.user);
    std::vector<net::Packet> out;
    // Reads today's stored private reports of the account between from and to, within the byte
    // limit passed to the store.
    for (const StoredReport& r : store_.ReadReports(int32_t(entry_), flowName_, tradingDay_,
                                                    int32_t(from), int32_t(to), maxBytes))
        out.emplace_back(r.packet.data(), r.packet.size());
    return out;
}

void TradingEngine::Deliver() {
    // Reports of work waiting for the group's commit go out after it.
    if (inGroup_) return;
    // The queues are moved out before any callback runs, so they are already empty while the
    // callbacks run.
    auto priv = std::move(pendingPrivate_);
    auto pub = std::move(pendingPublic_);
    pendingPrivate_.clear();
    pendingPublic_.clear();
    // Without an events_ receiver the taken reports are dropped.
    if (!events_ || (priv.empty() && pub.empty())) return;
    // Its destructor calls OnReportsEnd even when a report callback throws, so every
    // OnReportsBegin is matched.
    struct Burst {
        TradeEvents* events;
        ~Burst() { events->OnReportsEnd(); }
    } burst{events_};
    events_->OnReportsBegin();
    // Private reports go out before public ones.
    for (const auto& [user, packet] : priv) events_->OnPrivateReport(user, packet);
    for (const auto& packet : pub) events_->OnPublicReport(packet);
}

void TradingEngine::PublishInitialStatuses(int64_t nowMs) {
    // With no statuses remembered, every product counts as changed, and all of them are published.
    productStatus_.clear();
    PublishStatusChanges(nowMs);
}

void TradingEngine::PublishStatusChanges(int64_t nowMs) {
    const BeijingTime t = ToBeijing(nowMs);
    for (size_t pi = 0; pi < catalog_.Products().size(); ++pi) {
        const ProductInfo& p = catalog_.Products()[pi];
        // Products whose status is unchanged are skipped. A change sends one status report for
        // each of the product's instruments.
        const char status = sessions_.StatusAt(entry_, p.id, nowMs);
        auto it = productStatus_.find(p.id);
        if (it != productStatus_.end() && it->second == status) continue;
        productStatus_[p.id] = status;
        for (const InstrumentInfo& inst : catalog_.Instruments()) {
            // inst.product is an index into the catalog's products, matched against pi.
            if (inst.product != pi) continue;
            net::Packet pk = net::GetReportBufferFromCMD(net::cmd::kRtnInstrumentStatus);
            auto* r = reinterpret_cast<CThostFtdcInstrumentStatusField*>(pk.body());
            net::WriteRaw(r->ExchangeID, p.exchange);
            net::WriteRaw(r->ExchangeInstID, inst.id);
            net::WriteRaw(r->SettlementGroupID, "00000001");
            net::WriteRaw(r->InstrumentID, inst.id);
            r->InstrumentStatus = status;
            // Equals the report id that AppendPublic is about to give this packet.
            r->TradingSegmentSN = int32_t(publicFlow_.size() + 1);
            net::WriteRaw(r->EnterTime, TimeText(t.secondOfDay));
            r->EnterReason = '1';
            AppendPublic(std::move(pk));
        }
    }
}

// --- pump and day roll -----------------------------------------------------

const std::vector<size_t>& TradingEngine::Pump() {
    const int64_t now = clock_.NowUnixMs();
    const int32_t day = sessions_.Rule(entry_).TradingDayAt(now);
    // A new trading day is settled first, so statuses and matching below work on the new day.
    if (day > tradingDay_) SettleDay(day, now);
    bool statusWrites = false;
    // Checks for any status change before opening a transaction, so a pump with no change writes
    // nothing.
    for (const ProductInfo& p : catalog_.Products()) {
        auto it = productStatus_.find(p.id);
        if (it == productStatus_.end() || it->second != sessions_.StatusAt(entry_, p.id, now)) {
            statusWrites = true;
            break;
        }
    }
    if (statusWrites) {
        // A snapshot of the flow and the statuses, restored if the write fails.
        const size_t flowBefore = publicFlow_.size();
        std::map<std::string, char, std::less<>> statusBefore = productStatus_;
        try {
            SimStore::Transaction tx(store_);
            PublishStatusChanges(now);
            tx.Commit();
        } catch (...) {
            // Published again at the next pump that can write them.
            publicFlow_.erase(publicFlow_.begin() + ptrdiff_t(flowBefore), publicFlow_.end());
            productStatus_ = std::move(statusBefore);
            pendingPublic_.clear();
            throw;
        }
    }
    const std::vector<size_t>& changed = market_.Advance(now);
    // Resting orders are matched only on instruments whose prices moved.
    for (size_t i : changed) MatchResting(i);
    Deliver();
    return changed;
}

void TradingEngine::OnPriceMoved(size_t instrument) {
    // Matches one instrument and sends the resulting reports at once, without advancing the
    // market.
    MatchResting(instrument);
    Deliver();
}

void TradingEngine::RollDay() {
    const int64_t now = clock_.NowUnixMs();
    const TradingDayRule& rule = sessions_.Rule(entry_);
    // Rolls even when the clock is still inside the current day: at least the next trading day
    // after tradingDay_ is used.
    SettleDay(std::max(rule.TradingDayAt(now), rule.NextTradingDay(tradingDay_)), now);
}

// The whole settlement is one transaction. It cancels working orders, records settlement prices,
// writes statements, carries funds, lots and margin peaks over, moves the stored day and purges
// old reports. If it fails, accounts are reloaded and the error is rethrown. After the commit,
// per-day memory is reset and the new market day starts. Statuses are published in a separate
// transaction, whose failure is only logged.
void TradingEngine::SettleDay(int32_t newDay, int64_t nowMs) {
    const int32_t oldDay = tradingDay_;
    const AccountMath math = Math();
    std::vector<double> settle(catalog_.Instruments().size());
    bool begun = false;
    try {
        SimStore::Transaction tx(store_);
        // Set only once the transaction exists; a failure before that has changed nothing in
        // memory, so nothing needs reloading.
        begun = true;
        // Day orders end with the day.
        for (auto& [user, a] : accounts_)
            for (OrderState& o : a->orders)
                if (o.Working()) CancelOrder(*a, o, "收盘撤单");
        // Settlement prices are read after the cancellations and before any figures are computed,
        // so every account is valued at the same prices.
        for (size_t i = 0; i < settle.size(); ++i) {
            settle[i] = market_.SettlementPrice(i);
            const auto& q = market_.Live(i);
            store_.SaveSettlement(int32_t(entry_), oldDay, catalog_.Instruments()[i].id,
                                  StoredSettlement{settle[i], q.LastPrice, q.OpenInterest});
        }
        for (auto& [user, a] : accounts_) {
            const AccountFigures figs = math.FiguresAt(*a, settle);
            // The statement is stored under the day being closed.
            const std::vector<StoredTrade> trades = DayTrades(*a);
            store_.SaveStatement(
                int32_t(entry_), a->user, oldDay,
                BuildStatement(*a, trades, figs, settle) + SettleHistory(*a, trades, figs));
            StoredFunds& f = a->funds;
            // When marking to market, the new day opens at the settled balance, and margin is
            // recomputed at the settlement prices; lots of instruments missing from the catalog
            // add no margin.
            if (math.MarkToMarket()) {
                f.preBalance = figs.balance;
                double margin = 0;
                for (const StoredLot& l : a->lots) {
                    const int32_t idx = catalog_.FindInstrument(l.instrument);
                    if (idx >= 0)
                        margin += InAccount(MarginOf(catalog_.ProductOf(size_t(idx)),
                                                     settle[size_t(idx)], l.volume),
                                            math.Rate(size_t(idx)));
                }
                f.preMargin = margin;
            } else {
                // Otherwise only realised money carries over, and the margin comes from the day's
                // figures.
                f.preBalance += f.deposit - f.withdraw + f.closeProfit - f.commission;
                f.preMargin = figs.currMargin;
            }
            f.deposit = f.withdraw = f.closeProfit = f.commission = 0;
            // Order references restart each day.
            f.maxOrderRef = 0;
            f.tradingDay = newDay;
            for (StoredLot& l : a->lots) {
                l.closeVolume = 0;
                l.closeAmount = l.closeProfitByDate = l.closeProfitByTrade = 0;
            }
            SaveAccountState(*a);
            // The new day's margin starts with the positions carried into it.
            a->marginPeak = std::llround(f.preMargin * 100.0);
            store_.RaiseMarginPeak(int32_t(entry_), a->user, newDay, a->marginPeak);
        }
        store_.SetMeta(std::string("day:") + EntryName(entry_), std::to_string(newDay));
        // Reports from days before the new one are removed from the store.
        store_.PurgeReportsBefore(int32_t(entry_), newDay);
        tx.Commit();
    } catch (...) {
        // The day stays open; the roll is tried again at the next pump.
        if (begun)
            for (auto& [user, a] : accounts_) ReloadAccount(*a);
        pendingPublic_.clear();
        throw;
    }
    // Sends the end-of-day cancellation reports, now that they are stored.
    Deliver();
    Log(LogLevel::Info, "engine", "trading day settled",
        {{"entry", EntryName(entry_)},
         {"day", std::to_string(oldDay)},
         {"next", std::to_string(newDay)},
         {"accounts", std::to_string(accounts_.size())}});

    // The in-memory day changes only after the commit, so a failed settlement leaves the old day
    // in place.
    tradingDay_ = newDay;
    for (auto& r : resting_) r.clear();
    for (auto& [user, a] : accounts_) {
        a->orders.clear();
        a->working.clear();
        // Orders, trades and reports are numbered per day, so their counters restart at zero.
        a->orderCount = a->tradeCount = a->flowCount = 0;
        a->sysIds.clear();
        a->refs.Clear();
        a->tradeTotals.clear();
        a->confirmed = false;
        a->confirmDate.clear();
        a->confirmTime.clear();
    }
    // Public report numbering restarts at 1 for the new day.
    publicFlow_.clear();
    StartMarketDay(nowMs);
    if (events_) events_->OnDayRolled(newDay);
    try {
        SimStore::Transaction tx(store_);
        PublishInitialStatuses(nowMs);
        tx.Commit();
    } catch (const std::exception& e) {
        // The statuses follow at the next pump that can write them.
        productStatus_.clear();
        publicFlow_.clear();
        pendingPublic_.clear();
        Log(LogLevel::Warn, "engine", "instrument statuses not published",
            {{"entry", EntryName(entry_)}, {"error", e.what()}});
    }
    Deliver();
}

}  // namespace cl::sim
