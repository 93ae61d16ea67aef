// The daily history tables of the store: one row per account and trading
// day, and the day's trades in the few facts the round trips need.
#include <string>

#include "sim/sim_store.h"
#include "sim/sim_store_stmt.h"

namespace cl::sim {
namespace {

// settled column: a row holding only the day's margin peak so far, a row
// written for the running day on request, a settled day.
constexpr int32_t kMarginOnly = 0;
constexpr int32_t kWritten = 1;
constexpr int32_t kSettled = 2;

}  // namespace

// Runs in its own Transaction, or joins the open one, so the summary, the removal of the day's old
// trades and the new trades are committed together or not at all. The new trades are numbered
// again from seq 1 because `after` is 0.
void SimStore::SaveDailyRow(int32_t entry, std::string_view user, const DailyRow& row) {
    Transaction tx(*this);
    SaveDailySummary(entry, user, row);
    // Clears the day's earlier trades so that the day ends up holding exactly row.trades and
    // nothing from a previous save.
    Prepare("DELETE FROM daily_trades WHERE entry=? AND user=? AND trading_day=?")
        .Bind(entry)
        .Bind(user)
        .Bind(row.day)
        .Run();
    AppendDailyTrades(entry, user, row.day, 0, row.trades);
    tx.Commit();
}

// The whole row is replaced, margin_peak included: the value from `row` overwrites the stored peak
// instead of taking the higher one. The settled column only ever gets kWritten or kSettled here,
// so a row saved this way passes the settled>kMarginOnly filter of the reads.
void SimStore::SaveDailySummary(int32_t entry, std::string_view user, const DailyRow& row) {
    Prepare(
        "INSERT OR REPLACE INTO daily_history(entry, user, trading_day, settled, start_balance, "
        "end_balance, deposit, withdraw, close_profit, position_profit, commission, margin_peak) "
        "VALUES(?,?,?,?,?,?,?,?,?,?,?,?)")
        .Bind(entry)
        .Bind(user)
        .Bind(row.day)
        .Bind(int32_t(row.settled ? kSettled : kWritten))
        .Bind(row.startBalance)
        .Bind(row.endBalance)
        .Bind(row.deposit)
        .Bind(row.withdraw)
        .Bind(row.closeProfit)
        .Bind(row.positionProfit)
        .Bind(row.commission)
        .Bind(row.marginPeak)
        .Run();
}

void SimStore::AppendDailyTrades(int32_t entry, std::string_view user, int32_t day, int32_t after,
                                 const std::vector<HistoryTrade>& trades) {
    // Trades are numbered after `after`: with after=3 and two trades they get seq 4 and 5. The
    // direction char is stored as one-character text.
    int32_t seq = after;
    for (const HistoryTrade& t : trades) {
        Prepare(
            "INSERT INTO daily_trades(entry, user, trading_day, seq, instrument, direction, open, "
            "price, volume, commission, point_value) VALUES(?,?,?,?,?,?,?,?,?,?,?)")
            .Bind(entry)
            .Bind(user)
            .Bind(day)
            .Bind(++seq)
            .Bind(t.instrument)
            .Bind(std::string_view(&t.direction, 1))
            .Bind(int32_t(t.open ? 1 : 0))
            .Bind(t.price)
            .Bind(t.volume)
            .Bind(t.commission)
            .Bind(t.pointValue)
            .Run();
    }
}

// On a new day, only the key columns and margin_peak are set by this insert. On an existing row,
// every other column is kept and the peak can only rise: a stored 500 with cents=300 stays 500.
void SimStore::RaiseMarginPeak(int32_t entry, std::string_view user, int32_t day, int64_t cents) {
    Prepare(
        "INSERT INTO daily_history(entry, user, trading_day, margin_peak) VALUES(?,?,?,?) "
        "ON CONFLICT(entry, user, trading_day) DO UPDATE SET "
        "margin_peak=max(margin_peak, excluded.margin_peak)")
        .Bind(entry)
        .Bind(user)
        .Bind(day)
        .Bind(cents)
        .Run();
}

// Returns nullopt when the day has no row at all. The guard resets the statement on either return,
// so no read stays open between calls.
std::optional<int64_t> SimStore::LoadMarginPeak(int32_t entry, std::string_view user, int32_t day) {
    auto& s =
        Prepare("SELECT margin_peak FROM daily_history WHERE entry=? AND user=? AND trading_day=?")
            .Bind(entry)
            .Bind(user)
            .Bind(day);
    ResetGuard<Stmt> guard{s};
    if (!s.Row()) return std::nullopt;
    return s.Int(0);
}

namespace {

// The column order must match kRowColumns. Only kSettled reads as settled, so a kWritten row comes
// back unsettled.
template <typename S>
DailyRow ReadRow(const S& s) {
    DailyRow r;
    r.day = int32_t(s.Int(0));
    r.settled = s.Int(1) == kSettled;
    r.startBalance = s.Int(2);
    r.endBalance = s.Int(3);
    r.deposit = s.Int(4);
    r.withdraw = s.Int(5);
    r.closeProfit = s.Int(6);
    r.positionProfit = s.Int(7);
    r.commission = s.Int(8);
    r.marginPeak = s.Int(9);
    return r;
}

constexpr const char* kRowColumns =
    "trading_day, settled, start_balance, end_balance, deposit, withdraw, close_profit, "
    "position_profit, commission, margin_peak";

}  // namespace

std::vector<DailyRow> SimStore::LoadDailyRows(int32_t entry, std::string_view user, int32_t toDay) {
    return ReadDailyRows(db_, entry, user, toDay);
}

// Reads the rows first and then the trades, both ordered by day, and merges them in one forward
// walk with `at`. A trade whose day has no row is skipped: with rows for days 5 and 7, a day-6
// trade finds rows[at].day == 7 and is dropped. When toDay is 0 the bound 99999999 is used
// instead, so every day is read.
std::vector<DailyRow> SimStore::ReadDailyRows(sqlite3* db, int32_t entry, std::string_view user,
                                              int32_t toDay) {
    static const std::string rowsSql = std::string("SELECT ") + kRowColumns +
                                       " FROM daily_history WHERE entry=? AND user=? AND "
                                       "trading_day<=? AND settled>? ORDER BY trading_day";
    std::vector<DailyRow> rows;
    {
        // This statement is made just for this call instead of being taken from the store's cache,
        // so it also works on another connection. The braces finalize it before the trade query
        // starts.
        Stmt s(db, rowsSql.c_str());
        s.Start().Bind(entry).Bind(user).Bind(toDay > 0 ? toDay : 99999999).Bind(kMarginOnly);
        while (s.Row()) rows.push_back(ReadRow(s));
    }
    Stmt t(
        db,
        "SELECT trading_day, instrument, direction, open, price, volume, commission, point_value "
        "FROM daily_trades WHERE entry=? AND user=? AND trading_day<=? "
        "ORDER BY trading_day, seq");
    t.Start().Bind(entry).Bind(user).Bind(toDay > 0 ? toDay : 99999999);
    size_t at = 0;
    while (t.Row()) {
        const int32_t day = int32_t(t.Int(0));
        while (at < rows.size() && rows[at].day < day) ++at;
        if (at == rows.size() || rows[at].day != day) continue;
        HistoryTrade h;
        h.instrument = t.Text(1);
        const std::string direction = t.Text(2);
        // An empty direction text falls back to '0'.
        h.direction = direction.empty() ? '0' : direction[0];
        h.open = t.Int(3) != 0;
        h.price = t.Real(4);
        h.volume = int32_t(t.Int(5));
        h.commission = t.Int(6);
        h.pointValue = t.Real(7);
        rows[at].trades.push_back(std::move(h));
    }
    return rows;
}

// Opens a connection of its own, read-only. When opening fails, a handle that was still allocated
// is closed before the throw. From then on, Closer rolls back and closes on every exit, including
// a throw out of ReadDailyRows.
std::vector<DailyRow> SimStore::ReadDailyRowsAt(const std::string& path, int32_t entry,
                                                std::string_view user, int32_t toDay) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        const std::string why = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw std::runtime_error("database: " + why);
    }
    struct Closer {
        sqlite3* db;
        ~Closer() {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }
    } closer{db};
    sqlite3_busy_timeout(db, 2000);
    // One read transaction: the rows and their trades of one moment.
    if (const int rc = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr); rc != SQLITE_OK)
        FailStore(rc, sqlite3_errmsg(db));
    return ReadDailyRows(db, entry, user, toDay);
}

// Applies the same settled>kMarginOnly filter as ReadDailyRows, so a day holding only a margin
// peak is passed over. The row's trades stay empty.
std::optional<DailyRow> SimStore::LatestDailyRow(int32_t entry, std::string_view user,
                                                 int32_t beforeDay) {
    static const std::string sql = std::string("SELECT ") + kRowColumns +
                                   " FROM daily_history WHERE entry=? AND user=? AND "
                                   "trading_day<? AND settled>? ORDER BY trading_day DESC LIMIT 1";
    auto& s = Prepare(sql.c_str()).Bind(entry).Bind(user).Bind(beforeDay).Bind(kMarginOnly);
    ResetGuard<Stmt> guard{s};
    if (!s.Row()) return std::nullopt;
    return ReadRow(s);
}

// Removes every day of the account and every one of its trades, with no bound on the day.
void SimStore::DeleteHistory(int32_t entry, std::string_view user) {
    Prepare("DELETE FROM daily_history WHERE entry=? AND user=?").Bind(entry).Bind(user).Run();
    Prepare("DELETE FROM daily_trades WHERE entry=? AND user=?").Bind(entry).Bind(user).Run();
}

}  // namespace cl::sim
