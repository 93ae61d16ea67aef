// The simulator's durable state in SQLite: accounts with salted password
// hashes, funds, open position lots, the day's orders and trades, the report
// flows, settlement statements and confirmations, and settlement prices.
//
// The database runs in WAL mode; every change the trading engine makes is
// written in one transaction (SimStore::Transaction) before its answers and
// reports go out, so a killed process restarts with everything it had
// confirmed to a client and nothing half-written.
//
// Threads: one SimStore is used by one thread at a time (the simulator's
// loop thread, or the command line's account management). The optional
// checkpoint thread has its own connection; it shares with the writer only
// checkpointing_ (held by whichever of the two runs a checkpoint), the wake-up
// of the thread and the atomic counter behind Checkpoints().
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "net/ctp_records.h"
#include "sim/daily_history.h"
#include "sim/password_hash.h"

struct sqlite3;
struct sqlite3_stmt;

namespace cl::sim {

struct StoredAccount {
    std::string user;
    std::string name;  // UTF-8 display name
    PasswordHash password;
    std::string created;  // ISO time text
};

struct StoredFunds {
    int32_t tradingDay = 0;
    double preBalance = 0;
    double deposit = 0;
    double withdraw = 0;
    double closeProfit = 0;
    double commission = 0;
    double preMargin = 0;
    int64_t maxOrderRef = 0;
};

// One open position lot (a position detail): what is left of one opening
// trade, with what was closed of it today.
struct StoredLot {
    int64_t id = 0;
    std::string instrument;
    std::string exchange;
    char direction = '0';  // '0' long, '1' short
    char hedge = '1';
    int32_t openDate = 0;  // trading day of the opening trade
    std::string tradeId;
    int32_t volume = 0;
    double openPrice = 0;
    int32_t closeVolume = 0;  // today
    double closeAmount = 0;
    double closeProfitByDate = 0;
    double closeProfitByTrade = 0;
};

struct StoredTrade {
    CThostFtdcTradeField record{};
    double commission = 0;         // account currency
    double closeProfitByDate = 0;  // account currency
    double closeProfitByTrade = 0;
};

struct StoredReport {
    int32_t rptId = 0;
    std::vector<uint8_t> packet;  // the whole packet, header included
};

struct StoredSettlement {
    double settlement = 0;
    double close = 0;
    double openInterest = 0;
};

// Another connection (another process) holds the database's write lock
// past the store's busy time-out: the change was not made, and may be tried
// again later.
class StoreBusy : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct StoreOptions {
    // A thread of the store's own copies the write-ahead log into the
    // database every checkpointIntervalMs, and as soon as the log passes half
    // its size limit (and each further quarter), so the writer seldom waits
    // for that copy and its disk flush.
    bool backgroundCheckpoint = false;
    int checkpointIntervalMs = 1000;
    // How long a write waits for another connection's lock before StoreBusy.
    int busyTimeoutMs = 5000;
    // The log file is cut back to this size whenever it starts over.
    int64_t walSizeLimit = 4 << 20;
};

class SimStore {
  public:
    // Opens or creates the database; ":memory:" keeps it in memory. Throws
    // std::runtime_error when the file cannot be opened or is not ours.
    explicit SimStore(const std::string& path, StoreOptions options = {});
    ~SimStore();
    SimStore(const SimStore&) = delete;
    SimStore& operator=(const SimStore&) = delete;

    const std::string& Path() const { return path_; }

    // Whether a transaction may share its commit with others (see groups).
    enum class Joins { Alone, Group };

    // Every write happens inside one: the constructor begins the transaction
    // (StoreBusy when the lock cannot be had; nothing has changed then),
    // Commit makes it durable, and leaving the scope without Commit rolls
    // everything back. A transaction opened inside another joins it; when
    // the inner one ends without Commit the outer one can only roll back.
    //
    // With groups enabled, a Joins::Group transaction joins the open group
    // (or opens one) and its Commit only hands its work to the group: it is
    // durable once the group commits, and nothing of it may be told to a
    // client before OnGroupEnd says so. An Alone transaction commits the
    // open group first, so it never makes the group's work look durable.
    class Transaction {
      public:
        explicit Transaction(SimStore& store, Joins joins = Joins::Alone);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        void Commit();

      private:
        SimStore& store_;
        bool done_ = false;
    };

    // Group commit: the writes of many requests (one loop pass of orders)
    // share one transaction and one write of the log. Off by default: every
    // transaction then commits on its own.
    void EnableGroups(bool on) { groupsEnabled_ = on; }
    bool GroupOpen() const { return groupOpen_; }
    // Called once when the open group ends: with null after it committed,
    // with the failure after it rolled back (every write of it is gone).
    // Only while a group is open.
    void OnGroupEnd(std::function<void(std::exception_ptr failure)> fn);
    // Called once inside the open group just before it commits, to write
    // what its members kept in memory until then (a failure rolls the group
    // back). Only while a group is open.
    void BeforeGroupCommit(std::function<void()> fn);
    // Commits the open group and runs its OnGroupEnd calls. Does nothing
    // without an open group or while a transaction runs inside it.
    void FlushGroup();
    // Transactions committed to the database (groups count once).
    uint64_t Commits() const { return commits_; }
    // Injected fault for tests: the next commit fails and rolls back.
    void FailNextCommit() { failNextCommit_ = true; }
    // Test hook: while held, the open group is not committed (FlushGroup
    // does nothing, later transactions join it), so a test can look at what
    // the service does with work that is not yet durable.
    void HoldGroups(bool held) { groupsHeld_ = held; }

    // Checkpoints of the background thread that copied log frames into the
    // database (any thread).
    uint64_t Checkpoints() const { return checkpoints_.load(); }

    std::optional<std::string> GetMeta(std::string_view key);
    void SetMeta(std::string_view key, std::string_view value);
    // Increments and returns a persistent counter (first value 1).
    int64_t NextSequence(std::string_view key);

    std::optional<StoredAccount> LoadAccount(int32_t entry, std::string_view user);
    std::vector<StoredAccount> ListAccounts(int32_t entry);
    bool InsertAccount(int32_t entry, const StoredAccount& account);
    bool UpdatePassword(int32_t entry, std::string_view user, const PasswordHash& password);
    bool UpdateName(int32_t entry, std::string_view user, std::string_view name);
    // Removes the account with its funds, positions, orders, trades, flow
    // and statements.
    bool DeleteAccount(int32_t entry, std::string_view user);

    std::optional<StoredFunds> LoadFunds(int32_t entry, std::string_view user);
    void SaveFunds(int32_t entry, std::string_view user, const StoredFunds& funds);

    std::vector<StoredLot> LoadLots(int32_t entry, std::string_view user);
    void ReplaceLots(int32_t entry, std::string_view user, const std::vector<StoredLot>& lots);
    // One lot written as it is now, or removed (closed in full).
    void SaveLot(int32_t entry, std::string_view user, const StoredLot& lot);
    void DeleteLot(int32_t entry, std::string_view user, int64_t lotId);
    // Instruments with open lots in any account of the entry.
    std::vector<std::string> InstrumentsWithLots(int32_t entry);

    void SaveOrder(int32_t entry, std::string_view user, int32_t day, int32_t seq,
                   const CThostFtdcOrderField& order);
    std::vector<std::pair<int32_t, CThostFtdcOrderField>> LoadOrders(int32_t entry,
                                                                     std::string_view user,
                                                                     int32_t day);
    // The same one record at a time, in order of seq, without holding the day.
    void ForEachOrder(int32_t entry, std::string_view user, int32_t day,
                      const std::function<void(int32_t seq, const CThostFtdcOrderField&)>& fn);
    // One page of them: the orders with seq in (afterSeq, upToSeq], in order
    // of seq, at most maxRows. Returns the seq of the last row read
    // (afterSeq when there was none).
    int32_t ReadOrders(int32_t entry, std::string_view user, int32_t day, int32_t afterSeq,
                       int32_t upToSeq, size_t maxRows,
                       const std::function<void(int32_t seq, const CThostFtdcOrderField&)>& fn);
    void InsertTrade(int32_t entry, std::string_view user, int32_t day, int32_t seq,
                     const StoredTrade& trade);
    std::vector<StoredTrade> LoadTrades(int32_t entry, std::string_view user, int32_t day);
    void ForEachTrade(int32_t entry, std::string_view user, int32_t day,
                      const std::function<void(const StoredTrade&)>& fn);
    // One page of the trades, as ReadOrders (seq is the trade's SequenceNo).
    int32_t ReadTrades(int32_t entry, std::string_view user, int32_t day, int32_t afterSeq,
                       int32_t upToSeq, size_t maxRows,
                       const std::function<void(const StoredTrade&)>& fn);

    // Report flows: "public" or "private:<user>".
    void AppendReport(int32_t entry, std::string_view flow, int32_t day, int32_t rptId,
                      const std::vector<uint8_t>& packet) {
        AppendReport(entry, flow, day, rptId, packet.data(), packet.size());
    }
    void AppendReport(int32_t entry, std::string_view flow, int32_t day, int32_t rptId,
                      const uint8_t* packet, size_t size);
    std::vector<StoredReport> LoadReports(int32_t entry, std::string_view flow, int32_t day);
    // Reports after `afterRptId` up to `lastRptId`, in order, until their
    // packets pass `maxBytes` (at least one): a replay's next page.
    std::vector<StoredReport> ReadReports(int32_t entry, std::string_view flow, int32_t day,
                                          int32_t afterRptId, int32_t lastRptId, size_t maxBytes);
    // The flow's last report id of the day (0: none).
    int32_t LastReportId(int32_t entry, std::string_view flow, int32_t day);
    void PurgeReportsBefore(int32_t entry, int32_t day);

    void SaveStatement(int32_t entry, std::string_view user, int32_t day, std::string_view text);
    std::optional<std::string> LoadStatement(int32_t entry, std::string_view user, int32_t day);
    // The latest day before `beforeDay` that has a statement.
    std::optional<int32_t> LatestStatementDay(int32_t entry, std::string_view user,
                                              int32_t beforeDay);

    void SaveConfirm(int32_t entry, std::string_view user, int32_t day, std::string_view date,
                     std::string_view time);
    // Confirm date and time of the trading day's statement, when confirmed.
    std::optional<std::pair<std::string, std::string>> LoadConfirm(int32_t entry,
                                                                   std::string_view user,
                                                                   int32_t day);

    void SaveSettlement(int32_t entry, int32_t day, std::string_view instrument,
                        const StoredSettlement& s);
    std::map<std::string, StoredSettlement, std::less<>> LoadSettlements(int32_t entry,
                                                                         int32_t day);
    // The latest day before `beforeDay` with settlement prices.
    std::optional<int32_t> LatestSettlementDay(int32_t entry, int32_t beforeDay);

    // The account's daily history (sim_store_history.cpp). SaveDailyRow
    // replaces the day's row and its trades; SaveDailySummary only the row
    // (its trades are left as they are), and AppendDailyTrades adds trades
    // after the first `after` the day holds.
    void SaveDailyRow(int32_t entry, std::string_view user, const DailyRow& row);
    void SaveDailySummary(int32_t entry, std::string_view user, const DailyRow& row);
    void AppendDailyTrades(int32_t entry, std::string_view user, int32_t day, int32_t after,
                           const std::vector<HistoryTrade>& trades);
    // Raises the day's margin peak to `cents` when that is higher, making
    // the day's row when there is none yet.
    void RaiseMarginPeak(int32_t entry, std::string_view user, int32_t day, int64_t cents);
    std::optional<int64_t> LoadMarginPeak(int32_t entry, std::string_view user, int32_t day);
    // Every row up to `toDay` (0: all), oldest first, with its trades.
    std::vector<DailyRow> LoadDailyRows(int32_t entry, std::string_view user, int32_t toDay = 0);
    // The same from any thread, over a read-only connection of its own to the
    // database at `path` (not ":memory:"): what the store has committed.
    static std::vector<DailyRow> ReadDailyRowsAt(const std::string& path, int32_t entry,
                                                 std::string_view user, int32_t toDay);
    // The row of the latest day before `beforeDay`, without its trades.
    std::optional<DailyRow> LatestDailyRow(int32_t entry, std::string_view user, int32_t beforeDay);

  private:
    class Stmt;
    static std::vector<DailyRow> ReadDailyRows(sqlite3* db, int32_t entry, std::string_view user,
                                               int32_t toDay);
    void DeleteHistory(int32_t entry, std::string_view user);
    Stmt& Prepare(const char* sql);
    void Exec(const char* sql);
    // Layout of the tables and of what their rows hold; an older file is
    // brought to it when opened.
    static constexpr int kSchemaVersion = 2;
    void CreateSchema();
    void OpenSchema();
    void MigrateFrom1();
    // The packed form of a record, in a buffer reused until the next call.
    std::pair<const void*, size_t> Pack(const void* data, size_t size);
    void RunCheckpoints(std::stop_token stop);
    static int AfterCommit(void* self, sqlite3* db, const char* name, int frames);
    void Begin(Joins joins);
    void Commit();
    void Abandon();

    std::string path_;
    StoreOptions options_;
    sqlite3* db_ = nullptr;
    int pageSize_ = 4096;
    int depth_ = 0;              // open Transaction objects
    bool rollbackOnly_ = false;  // an inner transaction ended without Commit
    bool groupsEnabled_ = false;
    bool groupOpen_ = false;  // the outermost transaction is a group's
    bool failNextCommit_ = false;
    bool groupsHeld_ = false;
    uint64_t commits_ = 0;
    bool committing_ = false;  // the group's before-commit calls run
    std::vector<std::function<void()>> groupCommitting_;
    std::vector<std::function<void(std::exception_ptr)>> groupEnd_;
    std::unordered_map<const char*, std::unique_ptr<Stmt>> statements_;
    std::vector<uint8_t> packed_;
    std::atomic<uint64_t> checkpoints_{0};
    std::mutex checkpointing_;  // one checkpoint at a time: the thread's or the writer's
    std::mutex wakeLock_;
    std::condition_variable_any wake_;
    bool wakeRequested_ = false;  // guarded by wakeLock_
    int wokeAtFrames_ = 0;        // the log's length at the last wake (writer only)
    std::jthread checkpointer_;
};

}  // namespace cl::sim
