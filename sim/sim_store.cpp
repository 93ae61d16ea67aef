#include "sim/sim_store.h"

#include <sqlite3.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "sim/record_packing.h"
#include "sim/sim_log.h"
#include "sim/sim_store_stmt.h"

namespace cl::sim {

// Masks an extended result code down to its primary code: SQLITE_BUSY_SNAPSHOT (517) becomes 517 &
// 0xff = 5, SQLITE_BUSY. Busy and locked become StoreBusy, so callers can tell lock contention
// apart from other failures. Every other failure is a runtime_error that starts with "database: ",
// a prefix the constructor strips again.
void FailStore(int rc, const std::string& why) {
    const int primary = rc & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        throw StoreBusy("database busy: " + why);
    throw std::runtime_error("database: " + why);
}

SimStore::SimStore(const std::string& path, StoreOptions options) : path_(path), options_(options) {
    // One thread at a time uses the connection (see the header): SQLite's own
    // lock around every call would only cost time on the loop.
    if (sqlite3_open_v2(path.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        // sqlite3_open_v2 can hand back a handle even when it fails, and that handle holds the
        // message. A null handle means SQLite could not allocate one. In both cases the handle is
        // closed before the throw.
        const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw std::runtime_error("cannot open database " + path + ": " + why);
    }
    // Calls on this connection wait up to busyTimeoutMs for a lock that another connection holds,
    // including the checkpointer's, before they fail with SQLITE_BUSY.
    sqlite3_busy_timeout(db_, options_.busyTimeoutMs);
    try {
        // WAL lets the checkpoint connection read and copy while this connection writes. With
        // synchronous=NORMAL, WAL syncs at checkpoints rather than at every commit.
        Exec("PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=NORMAL");
        Exec("PRAGMA foreign_keys=OFF");
        {
            // Read once, so AfterCommit can turn the frame count of the log into bytes. With no
            // row, pageSize_ keeps its initial value.
            auto& ps = Prepare("PRAGMA page_size");
            if (ps.Row()) pageSize_ = int(ps.Int(0));
            ps.Reset();
        }
        // When the log is reset, SQLite truncates the file to this many bytes instead of leaving
        // it at its largest size.
        const std::string limit =
            "PRAGMA journal_size_limit=" + std::to_string(options_.walSizeLimit);
        Exec(limit.c_str());
        OpenSchema();
        // Each ":memory:" connection opens its own private database, so a second checkpoint
        // connection would see a different, empty one.
        if (options_.backgroundCheckpoint && path != ":memory:") {
            Exec("PRAGMA wal_autocheckpoint=0");
            // Replaces the automatic checkpoint's hook: the writer only steps
            // in when the log has passed its limit.
            sqlite3_wal_hook(db_, &SimStore::AfterCommit, this);
            // Started last, after the hook is installed. The hook wakes no one until checkpointer_
            // is joinable.
            checkpointer_ = std::jthread([this](std::stop_token stop) { RunCheckpoints(stop); });
        }
    } catch (const std::exception& e) {
        // Cached statements are released first, so closing the handle does not meet statements
        // still open on it.
        statements_.clear();
        sqlite3_close(db_);
        db_ = nullptr;
        // Say which file: the service names only the path it was given.
        std::string why = e.what();
        // Strips the 10-character "database: " prefix so the path reads once: "database: no such
        // table" becomes "cannot open database sim.db: no such table".
        if (why.rfind("database: ", 0) == 0) why.erase(0, 10);
        why = "cannot open database " + path + ": " + why;
        // Keeps the busy type, so a caller that retries on StoreBusy still sees contention during
        // the open.
        if (dynamic_cast<const StoreBusy*>(&e)) throw StoreBusy(why);
        throw std::runtime_error(why);
    }
}

// Runs on its own connection, because db_ belongs to the writer's thread. If this open fails the
// thread ends, and the writer's own checkpoint in AfterCommit, made once the log passes its limit,
// is then the only one.
void SimStore::RunCheckpoints(std::stop_token stop) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return;
    }
    // Never make the writer wait: a checkpoint that meets a lock tries again
    // at the next interval.
    sqlite3_busy_timeout(db, 0);
    // Prepared once and reused. If preparing fails, touch stays null and the read step is skipped.
    sqlite3_stmt* touch = nullptr;
    sqlite3_prepare_v2(db, "SELECT 1 FROM meta LIMIT 1", -1, &touch, nullptr);
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(wakeLock_);
            // Wakes after the interval, when AfterCommit sets wakeRequested_, or when the
            // destructor requests a stop. The flag is cleared under the lock, so the next wait
            // starts fresh.
            wake_.wait_for(lock, stop, std::chrono::milliseconds(options_.checkpointIntervalMs),
                           [&] { return wakeRequested_; });
            wakeRequested_ = false;
        }
        if (stop.stop_requested()) break;
        // A connection that has never read the database has not opened its
        // log either, and its checkpoint would copy nothing: read first.
        if (touch) {
            sqlite3_step(touch);
            sqlite3_reset(touch);
        }
        int logFrames = 0, copied = 0;
        // Held for the whole pass, so the writer's try_to_lock in AfterCommit can see that a pass
        // is running. It is released at the end of each iteration, including through continue.
        std::lock_guard<std::mutex> one(checkpointing_);
        // PASSIVE copies whatever frames it can without waiting for any lock. copied reports how
        // much of the log is now in the database file. A failed pass is retried at the next wake.
        if (sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames,
                                      &copied) != SQLITE_OK)
            continue;
        if (copied > 0) ++checkpoints_;
    }
    sqlite3_finalize(touch);
    sqlite3_close(db);
}

// The WAL hook on db_, called after each commit with the frame count of the log. It always returns
// SQLITE_OK, so the commit itself never fails here. Example with 4096-byte pages and a limit of 64
// MiB: the first wake comes above 8192 frames, and the next waits for a commit 4096 frames further
// on.
int SimStore::AfterCommit(void* self, sqlite3* db, const char* name, int frames) {
    auto* store = static_cast<SimStore*>(self);
    const int64_t bytes = int64_t(frames) * store->pageSize_;
    const int64_t limit = store->options_.walSizeLimit;
    if (bytes > limit / 2 && store->checkpointer_.joinable()) {
        // Once at half the limit and again at each further quarter, not at
        // every commit: a checkpoint flushes the disk twice, and waking one
        // at every order of a lone trader flushed it about once per order
        // and slowed the writer's own commits.
        const int step = int(limit / 4 / store->pageSize_);
        // A count below the last wake means the log has started over since then, so wakes count
        // from the new size.
        if (frames < store->wokeAtFrames_ || frames >= store->wokeAtFrames_ + step) {
            store->wokeAtFrames_ = frames;
            std::lock_guard<std::mutex> lock(store->wakeLock_);
            // Notifies only when no wake is pending. The waiter's predicate reads this flag under
            // the same lock, so a wake that falls between two waits is not lost.
            if (!store->wakeRequested_) {
                store->wakeRequested_ = true;
                store->wake_.notify_one();
            }
        }
    }
    // Up to the limit, the background pass alone keeps the log in check.
    if (bytes <= limit) return SQLITE_OK;
    // A passive checkpoint never finishes while the writer keeps adding to
    // the log, and the log only starts over (cut back to the limit) once one
    // has. Between its own transactions nothing new arrives: here the writer
    // copies what the background pass has not (most of it is copied already)
    // and its next transaction starts the log over. SQLite refuses a second
    // checkpointer outright, so while the background pass runs the writer
    // goes on and looks again at its next commit, waiting for that pass only
    // when the log has grown to twice the limit.
    std::unique_lock<std::mutex> one(store->checkpointing_, std::try_to_lock);
    // With a 64 MiB limit and a pass running, a commit that leaves a 100 MiB log returns at once.
    // At 130 MiB, past twice the limit, the writer blocks until the pass ends and then checkpoints
    // itself.
    if (!one.owns_lock()) {
        if (bytes <= 2 * limit) return SQLITE_OK;
        one.lock();
    }
    // name is the database the hook reports. The result is ignored: a checkpoint that fails is
    // tried again at a later commit past the limit.
    sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
}

// Stops and joins the checkpointer first, so no second connection checkpoints while this one
// commits the last group and truncates the log.
SimStore::~SimStore() {
    if (checkpointer_.joinable()) {
        checkpointer_.request_stop();
        checkpointer_.join();
    }
    // Work of an open group is kept; whoever waited to hear of it is gone.
    // Its owners flush it before they go: a group whose last writes can no
    // longer be made is dropped whole rather than kept in part.
    groupEnd_.clear();
    // A group that still has queued pre-commit writes is rolled back whole: Abandon at depth 1
    // clears groupOpen_, so the commit below is skipped.
    if (groupOpen_ && depth_ == 1 && !groupCommitting_.empty()) {
        depth_ = 1;
        Abandon();
    }
    // Any other open group at depth 1 is committed. A failure is only logged, because a destructor
    // must not throw.
    if (groupOpen_ && depth_ == 1) {
        try {
            Commit();
        } catch (const std::exception& e) {
            Log(LogLevel::Error, "store", "last group not written", {{"error", e.what()}});
        }
    }
    // Released before the handle is closed, as in the constructor.
    statements_.clear();
    if (db_) {
        // Leave a small log behind for the next start.
        sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        sqlite3_close(db_);
    }
}

// sqlite3_exec runs every statement in sql, which is how CreateSchema creates all the tables in
// one call. SQLite allocates the error text, which is copied before it is freed and the error
// thrown.
void SimStore::Exec(const char* sql) {
    char* err = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string why = err ? err : "unknown error";
        sqlite3_free(err);
        FailStore(rc, why);
    }
}

// Returns a view into the member buffer packed_, which the next Pack call overwrites. Each caller
// binds it straight away.
std::pair<const void*, size_t> SimStore::Pack(const void* data, size_t size) {
    const size_t n = PackRecord(static_cast<const uint8_t*>(data), size, packed_);
    return {packed_.data(), n};
}

// Each distinct SQL text is compiled once per connection and the same statement object is reused.
// Because of that, one query cannot be stepped in two places at once.
SimStore::Stmt& SimStore::Prepare(const char* sql) {
    auto it = statements_.find(sql);
    if (it == statements_.end())
        it = statements_.emplace(sql, std::make_unique<Stmt>(db_, sql)).first;
    return it->second->Start();
}

// IF NOT EXISTS lets this run at every open on new and old files alike. Every key begins with
// entry, so rows of different entries share the tables without colliding.
void SimStore::CreateSchema() {
    Exec(R"SQL(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS accounts(
    entry INTEGER NOT NULL, user TEXT NOT NULL, name TEXT NOT NULL DEFAULT '',
    salt BLOB NOT NULL, hash BLOB NOT NULL, iterations INTEGER NOT NULL, created TEXT NOT NULL,
    PRIMARY KEY(entry, user));
CREATE TABLE IF NOT EXISTS funds(
    entry INTEGER NOT NULL, user TEXT NOT NULL, trading_day INTEGER NOT NULL,
    pre_balance REAL NOT NULL, deposit REAL NOT NULL, withdraw REAL NOT NULL,
    close_profit REAL NOT NULL, commission REAL NOT NULL, pre_margin REAL NOT NULL,
    max_order_ref INTEGER NOT NULL, PRIMARY KEY(entry, user));
CREATE TABLE IF NOT EXISTS lots(
    entry INTEGER NOT NULL, user TEXT NOT NULL, lot_id INTEGER NOT NULL, instrument TEXT NOT NULL,
    exchange TEXT NOT NULL, direction TEXT NOT NULL, hedge TEXT NOT NULL, open_date INTEGER NOT NULL,
    trade_id TEXT NOT NULL, volume INTEGER NOT NULL, open_price REAL NOT NULL,
    close_volume INTEGER NOT NULL, close_amount REAL NOT NULL,
    close_profit_by_date REAL NOT NULL, close_profit_by_trade REAL NOT NULL,
    PRIMARY KEY(entry, user, lot_id));
CREATE TABLE IF NOT EXISTS orders(
    entry INTEGER NOT NULL, user TEXT NOT NULL, trading_day INTEGER NOT NULL, seq INTEGER NOT NULL,
    record BLOB NOT NULL, PRIMARY KEY(entry, user, trading_day, seq));
CREATE TABLE IF NOT EXISTS trades(
    entry INTEGER NOT NULL, user TEXT NOT NULL, trading_day INTEGER NOT NULL, seq INTEGER NOT NULL,
    record BLOB NOT NULL, commission REAL NOT NULL, close_profit_by_date REAL NOT NULL,
    close_profit_by_trade REAL NOT NULL, PRIMARY KEY(entry, user, trading_day, seq));
CREATE TABLE IF NOT EXISTS reports(
    entry INTEGER NOT NULL, flow TEXT NOT NULL, trading_day INTEGER NOT NULL, rpt_id INTEGER NOT NULL,
    packet BLOB NOT NULL, PRIMARY KEY(entry, flow, trading_day, rpt_id));
CREATE TABLE IF NOT EXISTS statements(
    entry INTEGER NOT NULL, user TEXT NOT NULL, trading_day INTEGER NOT NULL, text TEXT NOT NULL,
    PRIMARY KEY(entry, user, trading_day));
CREATE TABLE IF NOT EXISTS confirms(
    entry INTEGER NOT NULL, user TEXT NOT NULL, trading_day INTEGER NOT NULL,
    confirm_date TEXT NOT NULL, confirm_time TEXT NOT NULL, PRIMARY KEY(entry, user, trading_day));
CREATE TABLE IF NOT EXISTS settlements(
    entry INTEGER NOT NULL, trading_day INTEGER NOT NULL, instrument TEXT NOT NULL,
    settlement REAL NOT NULL, close REAL NOT NULL, open_interest REAL NOT NULL,
    PRIMARY KEY(entry, trading_day, instrument));
CREATE TABLE IF NOT EXISTS daily_history(
    entry INTEGER NOT NULL, user TEXT NOT NULL, trading_day INTEGER NOT NULL,
    settled INTEGER NOT NULL DEFAULT 0, start_balance INTEGER NOT NULL DEFAULT 0,
    end_balance INTEGER NOT NULL DEFAULT 0, deposit INTEGER NOT NULL DEFAULT 0,
    withdraw INTEGER NOT NULL DEFAULT 0, close_profit INTEGER NOT NULL DEFAULT 0,
    position_profit INTEGER NOT NULL DEFAULT 0, commission INTEGER NOT NULL DEFAULT 0,
    margin_peak INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(entry, user, trading_day));
CREATE TABLE IF NOT EXISTS daily_trades(
    entry INTEGER NOT NULL, user TEXT NOT NULL, trading_day INTEGER NOT NULL, seq INTEGER NOT NULL,
    instrument TEXT NOT NULL, direction TEXT NOT NULL, open INTEGER NOT NULL, price REAL NOT NULL,
    volume INTEGER NOT NULL, commission INTEGER NOT NULL, point_value REAL NOT NULL,
    PRIMARY KEY(entry, user, trading_day, seq));
)SQL");
}

namespace {

// pack(blob): the packed form of a blob, for rewriting stored rows in SQL.
void PackFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // The blob pointer is fetched before its size, the order SQLite advises. A NULL value gives a
    // null pointer and is packed as zero bytes.
    const auto* p = static_cast<const uint8_t*>(sqlite3_value_blob(argv[0]));
    const int n = sqlite3_value_bytes(argv[0]);
    std::vector<uint8_t> packed;
    const size_t size = PackRecord(p, p ? size_t(n) : 0, packed);
    // SQLITE_TRANSIENT makes SQLite copy the result before the local vector is freed.
    sqlite3_result_blob(ctx, packed.data(), int(size), SQLITE_TRANSIENT);
}

}  // namespace

// BEGIN IMMEDIATE takes the write lock at once. A second service opening the same file waits, then
// reads the version the first one wrote and finds nothing to migrate.
void SimStore::OpenSchema() {
    // One writer at a time decides what the file holds: two services
    // started on an old file at once migrate it once.
    Exec("BEGIN IMMEDIATE");
    try {
        // The tables of a new file, or of an old one, are all there before
        // its version is read.
        CreateSchema();
        // With no version, the file is new and gets the current one. "1" is migrated. Any other
        // value that differs from kSchemaVersion is refused, and the file is left as it was.
        const auto version = GetMeta("schema");
        if (!version) {
            SetMeta("schema", std::to_string(kSchemaVersion));
        } else if (*version == "1") {
            MigrateFrom1();
        } else if (*version != std::to_string(kSchemaVersion)) {
            throw std::runtime_error("it has schema " + *version + ", this service reads " +
                                     std::to_string(kSchemaVersion));
        }
        Exec("COMMIT");
    } catch (...) {
        // Rolls back everything the open did. The ROLLBACK result is ignored, and the error
        // travels on to the constructor, which adds the path.
        statements_.clear();
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// cl_pack exists on the connection only during the migration. Registering it again with no
// function removes it afterwards.
void SimStore::MigrateFrom1() {
    // Version 1 kept records and packets as they are; version 2 packs them.
    // Every row is rewritten in the one transaction of the open: a failure
    // leaves the file as it was.
    if (sqlite3_create_function(db_, "cl_pack", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                &PackFunction, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("database: ") + sqlite3_errmsg(db_));
    Exec("UPDATE orders SET record=cl_pack(record)");
    // sqlite3_changes gives the rows the last UPDATE rewrote, and these counts go into the log
    // line.
    const int orders = sqlite3_changes(db_);
    Exec("UPDATE trades SET record=cl_pack(record)");
    const int trades = sqlite3_changes(db_);
    Exec("UPDATE reports SET packet=cl_pack(packet)");
    const int reports = sqlite3_changes(db_);
    sqlite3_create_function(db_, "cl_pack", 1, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr);
    SetMeta("schema", std::to_string(kSchemaVersion));
    Log(LogLevel::Info, "store", "database moved to a new layout",
        {{"path", path_},
         {"from", "1"},
         {"to", std::to_string(kSchemaVersion)},
         {"orders", std::to_string(orders)},
         {"trades", std::to_string(trades)},
         {"reports", std::to_string(reports)}});
}

// Depth trace: a Group begin at depth 0 issues BEGIN, sets groupOpen_ and reaches depth 2. A
// member's Commit drops it back to 1 and the group stays open. An Alone begin at depth 1 first
// flushes the group to depth 0, then begins its own transaction. If FlushGroup declines
// (groupsHeld_), the Alone work joins the group's transaction instead.
void SimStore::Begin(Joins joins) {
    // Work that is not part of the group must not look durable before the
    // group's work: the group commits first.
    if (joins == Joins::Alone && groupOpen_ && depth_ == 1 && !committing_) FlushGroup();
    // Counted only once the transaction is really open: a refused BEGIN must
    // leave the next write to begin its own.
    if (depth_ == 0) {
        // If BEGIN throws, depth_ stays 0, so the next write begins its own transaction.
        Exec("BEGIN IMMEDIATE");
        rollbackOnly_ = false;
        if (joins == Joins::Group && groupsEnabled_) {
            // The group itself holds one level, so its members' commits only
            // return to it.
            groupOpen_ = true;
            ++depth_;
        }
    }
    ++depth_;
}

// Inner levels only count down. Only the outermost level commits or rolls back, and it resets
// depth_ to 0. It leaves groupOpen_ to FlushGroup or Abandon.
void SimStore::Commit() {
    if (depth_ > 1) {
        --depth_;
        return;
    }
    // An inner Abandon marked the transaction rollback-only, so the outermost Commit rolls
    // everything back and reports it rather than commit half of the work.
    if (rollbackOnly_) {
        Abandon();
        throw std::runtime_error("database: transaction rolled back by an inner failure");
    }
    // A one-shot switch that makes the next outermost commit roll back and throw, as a real commit
    // failure would.
    if (failNextCommit_) {
        failNextCommit_ = false;
        Abandon();
        throw std::runtime_error("database: commit failed (injected)");
    }
    try {
        Exec("COMMIT");
    } catch (...) {
        // A failed COMMIT can leave the transaction open. Abandon at depth 1 rolls it back and
        // clears the depth.
        Abandon();
        throw;
    }
    depth_ = 0;
    ++commits_;
}

// An inner level only marks the whole transaction rollback-only. The outermost level resets all
// state, including groupOpen_, and rolls back.
void SimStore::Abandon() {
    if (depth_ > 1) {
        --depth_;
        rollbackOnly_ = true;
        return;
    }
    depth_ = 0;
    rollbackOnly_ = false;
    groupOpen_ = false;
    // Fails only when SQLite already rolled back on its own (a full disk, an
    // I/O error): either way no transaction is left open.
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void SimStore::OnGroupEnd(std::function<void(std::exception_ptr)> fn) {
    // Recorded only while a group is open; otherwise fn is dropped and never called.
    if (groupOpen_) groupEnd_.push_back(std::move(fn));
}

void SimStore::BeforeGroupCommit(std::function<void()> fn) {
    if (groupOpen_) groupCommitting_.push_back(std::move(fn));
}

void SimStore::FlushGroup() {
    // Runs only when the group holds the sole remaining level, so no member transaction is still
    // open, and not during a flush already in progress or while groups are held.
    if (!groupOpen_ || depth_ != 1 || committing_ || groupsHeld_) return;
    std::exception_ptr failure;
    auto writes = std::move(groupCommitting_);
    groupCommitting_.clear();
    try {
        // committing_ keeps the writes' own Alone Begins from flushing the group again: they just
        // nest at depth 2 and fold back into it.
        committing_ = true;
        for (auto& fn : writes) fn();
        committing_ = false;
        Commit();
    } catch (...) {
        committing_ = false;
        failure = std::current_exception();
        // A write before the commit failed: the group is still open.
        if (depth_ > 0) {
            depth_ = 1;
            Abandon();
        }
    }
    groupOpen_ = false;
    // The calls may open the next group (an answer that writes): they see
    // this one closed.
    auto calls = std::move(groupEnd_);
    groupEnd_.clear();
    for (auto& fn : calls) {
        try {
            fn(failure);
        } catch (const std::exception& e) {
            Log(LogLevel::Error, "store", "after a group commit", {{"error", e.what()}});
        }
    }
}

// Joins or opens a transaction for this scope. If it is left without Commit, the destructor
// abandons its level.
SimStore::Transaction::Transaction(SimStore& store, Joins joins) : store_(store) {
    store_.Begin(joins);
}

SimStore::Transaction::~Transaction() {
    if (!done_) store_.Abandon();
}

void SimStore::Transaction::Commit() {
    // Set first, because Commit already abandons on failure. The destructor must not abandon again
    // once Commit has settled the level, whether it succeeded or threw.
    done_ = true;
    store_.Commit();
}

// meta is a text key-value table that holds the schema version and the counters of NextSequence. A
// missing key gives nullopt.
std::optional<std::string> SimStore::GetMeta(std::string_view key) {
    auto& s = Prepare("SELECT value FROM meta WHERE key=?").Bind(key);
    ResetGuard<Stmt> guard{s};
    if (s.Row()) return s.Text(0);
    return std::nullopt;
}

// An upsert: a new key is inserted and an existing key has its value replaced.
void SimStore::SetMeta(std::string_view key, std::string_view value) {
    Prepare(
        "INSERT INTO meta(key, value) VALUES(?, ?) ON CONFLICT(key) DO UPDATE SET "
        "value=excluded.value")
        .Bind(key)
        .Bind(value)
        .Run();
}

// Read, add one, write back: an absent key gives 1 and "41" gives 42. The two steps are one atomic
// step only inside a transaction the caller holds. std::stoll throws on a value that is not a
// number.
int64_t SimStore::NextSequence(std::string_view key) {
    const auto current = GetMeta(key);
    const int64_t next = (current ? std::stoll(*current) : 0) + 1;
    SetMeta(key, std::to_string(next));
    return next;
}

// The salt and hash come back as blobs, exactly as InsertAccount or UpdatePassword stored them.
std::optional<StoredAccount> SimStore::LoadAccount(int32_t entry, std::string_view user) {
    auto& s = Prepare(
                  "SELECT user, name, salt, hash, iterations, created FROM accounts WHERE entry=? "
                  "AND user=?")
                  .Bind(entry)
                  .Bind(user);
    ResetGuard<Stmt> guard{s};
    if (!s.Row()) return std::nullopt;
    StoredAccount a;
    a.user = s.Text(0);
    a.name = s.Text(1);
    a.password.salt = s.Blob(2);
    a.password.hash = s.Blob(3);
    a.password.iterations = int32_t(s.Int(4));
    a.created = s.Text(5);
    return a;
}

// Reads only user, name and created, so the password fields of each result keep their defaults.
std::vector<StoredAccount> SimStore::ListAccounts(int32_t entry) {
    auto& s =
        Prepare("SELECT user, name, created FROM accounts WHERE entry=? ORDER BY user").Bind(entry);
    ResetGuard<Stmt> guard{s};
    std::vector<StoredAccount> out;
    while (s.Row()) {
        StoredAccount a;
        a.user = s.Text(0);
        a.name = s.Text(1);
        a.created = s.Text(2);
        out.push_back(std::move(a));
    }
    return out;
}

// A duplicate user returns false instead of failing on the primary key.
bool SimStore::InsertAccount(int32_t entry, const StoredAccount& a) {
    if (LoadAccount(entry, a.user)) return false;
    Prepare(
        "INSERT INTO accounts(entry, user, name, salt, hash, iterations, created) "
        "VALUES(?,?,?,?,?,?,?)")
        .Bind(entry)
        .Bind(a.user)
        .Bind(a.name)
        .BindBlob(a.password.salt.data(), a.password.salt.size())
        .BindBlob(a.password.hash.data(), a.password.hash.size())
        .Bind(a.password.iterations)
        .Bind(a.created)
        .Run();
    return true;
}

bool SimStore::UpdatePassword(int32_t entry, std::string_view user, const PasswordHash& p) {
    Prepare("UPDATE accounts SET salt=?, hash=?, iterations=? WHERE entry=? AND user=?")
        .BindBlob(p.salt.data(), p.salt.size())
        .BindBlob(p.hash.data(), p.hash.size())
        .Bind(p.iterations)
        .Bind(entry)
        .Bind(user)
        .Run();
    // sqlite3_changes counts the rows the last statement changed, so 0 means no such account.
    return sqlite3_changes(db_) > 0;
}

bool SimStore::UpdateName(int32_t entry, std::string_view user, std::string_view name) {
    Prepare("UPDATE accounts SET name=? WHERE entry=? AND user=?")
        .Bind(name)
        .Bind(entry)
        .Bind(user)
        .Run();
    return sqlite3_changes(db_) > 0;
}

// Removes every row of the user in one transaction: all of them or none. The result reflects only
// the accounts row, so leftover rows of a user without an account are removed while false is
// returned.
bool SimStore::DeleteAccount(int32_t entry, std::string_view user) {
    Transaction tx(*this);
    {
        Prepare("DELETE FROM accounts WHERE entry=? AND user=?").Bind(entry).Bind(user).Run();
        const bool existed = sqlite3_changes(db_) > 0;
        Prepare("DELETE FROM funds WHERE entry=? AND user=?").Bind(entry).Bind(user).Run();
        Prepare("DELETE FROM lots WHERE entry=? AND user=?").Bind(entry).Bind(user).Run();
        Prepare("DELETE FROM orders WHERE entry=? AND user=?").Bind(entry).Bind(user).Run();
        Prepare("DELETE FROM trades WHERE entry=? AND user=?").Bind(entry).Bind(user).Run();
        Prepare("DELETE FROM statements WHERE entry=? AND user=?").Bind(entry).Bind(user).Run();
        Prepare("DELETE FROM confirms WHERE entry=? AND user=?").Bind(entry).Bind(user).Run();
        DeleteHistory(entry, user);
        // The user's private report flow is stored under the flow name "private:" followed by the
        // user.
        Prepare("DELETE FROM reports WHERE entry=? AND flow=?")
            .Bind(entry)
            .Bind("private:" + std::string(user))
            .Run();
        tx.Commit();
        return existed;
    }
}

// Returns nullopt when the user has no funds row yet.
std::optional<StoredFunds> SimStore::LoadFunds(int32_t entry, std::string_view user) {
    auto& s = Prepare(
                  "SELECT trading_day, pre_balance, deposit, withdraw, close_profit, commission, "
                  "pre_margin, "
                  "max_order_ref FROM funds WHERE entry=? AND user=?")
                  .Bind(entry)
                  .Bind(user);
    ResetGuard<Stmt> guard{s};
    if (!s.Row()) return std::nullopt;
    StoredFunds f;
    f.tradingDay = int32_t(s.Int(0));
    f.preBalance = s.Real(1);
    f.deposit = s.Real(2);
    f.withdraw = s.Real(3);
    f.closeProfit = s.Real(4);
    f.commission = s.Real(5);
    f.preMargin = s.Real(6);
    f.maxOrderRef = s.Int(7);
    return f;
}

// One row per entry and user; each save overwrites every column.
void SimStore::SaveFunds(int32_t entry, std::string_view user, const StoredFunds& f) {
    Prepare(
        "INSERT INTO funds(entry, user, trading_day, pre_balance, deposit, withdraw, close_profit, "
        "commission, "
        "pre_margin, max_order_ref) VALUES(?,?,?,?,?,?,?,?,?,?) ON CONFLICT(entry, user) DO UPDATE "
        "SET "
        "trading_day=excluded.trading_day, pre_balance=excluded.pre_balance, "
        "deposit=excluded.deposit, "
        "withdraw=excluded.withdraw, close_profit=excluded.close_profit, "
        "commission=excluded.commission, "
        "pre_margin=excluded.pre_margin, max_order_ref=excluded.max_order_ref")
        .Bind(entry)
        .Bind(user)
        .Bind(f.tradingDay)
        .Bind(f.preBalance)
        .Bind(f.deposit)
        .Bind(f.withdraw)
        .Bind(f.closeProfit)
        .Bind(f.commission)
        .Bind(f.preMargin)
        .Bind(f.maxOrderRef)
        .Run();
}

// Rows come in lot_id order. direction and hedge are stored as one-character text, and an empty
// value falls back to '0' and '1'.
std::vector<StoredLot> SimStore::LoadLots(int32_t entry, std::string_view user) {
    auto& s =
        Prepare(
            "SELECT lot_id, instrument, exchange, direction, hedge, open_date, trade_id, volume, "
            "open_price, "
            "close_volume, close_amount, close_profit_by_date, close_profit_by_trade FROM lots "
            "WHERE entry=? AND user=? ORDER BY lot_id")
            .Bind(entry)
            .Bind(user);
    ResetGuard<Stmt> guard{s};
    std::vector<StoredLot> out;
    while (s.Row()) {
        StoredLot l;
        l.id = s.Int(0);
        l.instrument = s.Text(1);
        l.exchange = s.Text(2);
        const std::string dir = s.Text(3), hedge = s.Text(4);
        l.direction = dir.empty() ? '0' : dir[0];
        l.hedge = hedge.empty() ? '1' : hedge[0];
        l.openDate = int32_t(s.Int(5));
        l.tradeId = s.Text(6);
        l.volume = int32_t(s.Int(7));
        l.openPrice = s.Real(8);
        l.closeVolume = int32_t(s.Int(9));
        l.closeAmount = s.Real(10);
        l.closeProfitByDate = s.Real(11);
        l.closeProfitByTrade = s.Real(12);
        out.push_back(std::move(l));
    }
    return out;
}

// Runs inside the caller's transaction when there is one, so a group makes the new lots durable
// only when the group commits.
void SimStore::ReplaceLots(int32_t entry, std::string_view user,
                           const std::vector<StoredLot>& lots) {
    // Deleting and inserting again is safe only together.
    Transaction tx(*this);
    {
        Prepare("DELETE FROM lots WHERE entry=? AND user=?").Bind(entry).Bind(user).Run();
        for (const StoredLot& l : lots) SaveLot(entry, user, l);
        tx.Commit();
    }
}

// The key is (entry, user, lot_id): saving an existing id replaces the whole row. Each char is
// bound as a one-character string.
void SimStore::SaveLot(int32_t entry, std::string_view user, const StoredLot& l) {
    Prepare(
        "INSERT OR REPLACE INTO lots(entry, user, lot_id, instrument, exchange, direction, hedge, "
        "open_date, trade_id, volume, open_price, close_volume, close_amount, "
        "close_profit_by_date, close_profit_by_trade) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)")
        .Bind(entry)
        .Bind(user)
        .Bind(l.id)
        .Bind(l.instrument)
        .Bind(l.exchange)
        .Bind(std::string_view(&l.direction, 1))
        .Bind(std::string_view(&l.hedge, 1))
        .Bind(l.openDate)
        .Bind(l.tradeId)
        .Bind(l.volume)
        .Bind(l.openPrice)
        .Bind(l.closeVolume)
        .Bind(l.closeAmount)
        .Bind(l.closeProfitByDate)
        .Bind(l.closeProfitByTrade)
        .Run();
}

void SimStore::DeleteLot(int32_t entry, std::string_view user, int64_t lotId) {
    Prepare("DELETE FROM lots WHERE entry=? AND user=? AND lot_id=?")
        .Bind(entry)
        .Bind(user)
        .Bind(lotId)
        .Run();
}

// Covers every user of the entry and names each instrument once, counting only lots whose volume
// column is positive.
std::vector<std::string> SimStore::InstrumentsWithLots(int32_t entry) {
    auto& s =
        Prepare("SELECT DISTINCT instrument FROM lots WHERE entry=? AND volume>0").Bind(entry);
    ResetGuard<Stmt> guard{s};
    std::vector<std::string> out;
    while (s.Row()) out.push_back(s.Text(0));
    return out;
}

// A second save with the same seq overwrites the record. Pack's buffer is bound straight away,
// before any other Pack.
void SimStore::SaveOrder(int32_t entry, std::string_view user, int32_t day, int32_t seq,
                         const CThostFtdcOrderField& order) {
    Prepare(
        "INSERT INTO orders(entry, user, trading_day, seq, record) VALUES(?,?,?,?,?) "
        "ON CONFLICT(entry, user, trading_day, seq) DO UPDATE SET record=excluded.record")
        .Bind(entry)
        .Bind(user)
        .Bind(day)
        .Bind(seq)
        .BindBlob(Pack(&order, sizeof order))
        .Run();
}

std::vector<std::pair<int32_t, CThostFtdcOrderField>> SimStore::LoadOrders(int32_t entry,
                                                                           std::string_view user,
                                                                           int32_t day) {
    std::vector<std::pair<int32_t, CThostFtdcOrderField>> out;
    ForEachOrder(entry, user, day,
                 [&](int32_t seq, const CThostFtdcOrderField& o) { out.emplace_back(seq, o); });
    return out;
}

void SimStore::ForEachOrder(
    int32_t entry, std::string_view user, int32_t day,
    const std::function<void(int32_t seq, const CThostFtdcOrderField&)>& fn) {
    // The bounds mean seq > 0 with no cap on rows, so rows with seq 0 or below are never read.
    ReadOrders(entry, user, day, 0, INT32_MAX, SIZE_MAX, fn);
}

// A paged read of the orders with afterSeq < seq <= upToSeq, at most maxRows of them. It returns
// the last seq it read, even for a record that would not unpack and was skipped, so the next call
// resumes after it. Example: afterSeq 10, maxRows 3 and rows 11, 12, 15 return 15. With no rows,
// afterSeq comes back. fn runs between steps of the cached statement and must not run this same
// query.
int32_t SimStore::ReadOrders(
    int32_t entry, std::string_view user, int32_t day, int32_t afterSeq, int32_t upToSeq,
    size_t maxRows, const std::function<void(int32_t seq, const CThostFtdcOrderField&)>& fn) {
    auto& s = Prepare(
                  "SELECT seq, record FROM orders WHERE entry=? AND user=? AND trading_day=? AND "
                  "seq>? AND seq<=? ORDER BY seq")
                  .Bind(entry)
                  .Bind(user)
                  .Bind(day)
                  .Bind(afterSeq)
                  .Bind(upToSeq);
    ResetGuard<Stmt> guard{s};
    CThostFtdcOrderField o{};
    int32_t last = afterSeq;
    for (size_t rows = 0; rows < maxRows && s.Row(); ++rows) {
        last = int32_t(s.Int(0));
        if (s.Packed(1, &o, sizeof o)) fn(last, o);
    }
    return last;
}

void SimStore::InsertTrade(int32_t entry, std::string_view user, int32_t day, int32_t seq,
                           const StoredTrade& t) {
    Prepare(
        "INSERT OR REPLACE INTO trades(entry, user, trading_day, seq, record, commission, "
        "close_profit_by_date, "
        "close_profit_by_trade) VALUES(?,?,?,?,?,?,?,?)")
        .Bind(entry)
        .Bind(user)
        .Bind(day)
        .Bind(seq)
        .BindBlob(Pack(&t.record, sizeof t.record))
        .Bind(t.commission)
        .Bind(t.closeProfitByDate)
        .Bind(t.closeProfitByTrade)
        .Run();
}

std::vector<StoredTrade> SimStore::LoadTrades(int32_t entry, std::string_view user, int32_t day) {
    std::vector<StoredTrade> out;
    ForEachTrade(entry, user, day, [&](const StoredTrade& t) { out.push_back(t); });
    return out;
}

void SimStore::ForEachTrade(int32_t entry, std::string_view user, int32_t day,
                            const std::function<void(const StoredTrade&)>& fn) {
    ReadTrades(entry, user, day, 0, INT32_MAX, SIZE_MAX, fn);
}

// The same paging as ReadOrders. t is reused for every row, and a row whose record will not unpack
// is skipped but still advances the returned seq.
int32_t SimStore::ReadTrades(int32_t entry, std::string_view user, int32_t day, int32_t afterSeq,
                             int32_t upToSeq, size_t maxRows,
                             const std::function<void(const StoredTrade&)>& fn) {
    auto& s = Prepare(
                  "SELECT seq, record, commission, close_profit_by_date, close_profit_by_trade "
                  "FROM trades WHERE entry=? AND user=? AND trading_day=? AND seq>? AND seq<=? "
                  "ORDER BY seq")
                  .Bind(entry)
                  .Bind(user)
                  .Bind(day)
                  .Bind(afterSeq)
                  .Bind(upToSeq);
    ResetGuard<Stmt> guard{s};
    StoredTrade t;
    int32_t last = afterSeq;
    for (size_t rows = 0; rows < maxRows && s.Row(); ++rows) {
        last = int32_t(s.Int(0));
        if (!s.Packed(1, &t.record, sizeof t.record)) continue;
        t.commission = s.Real(2);
        t.closeProfitByDate = s.Real(3);
        t.closeProfitByTrade = s.Real(4);
        fn(t);
    }
    return last;
}

// INSERT OR REPLACE: the same entry, flow, day and rpt_id overwrite the earlier packet.
void SimStore::AppendReport(int32_t entry, std::string_view flow, int32_t day, int32_t rptId,
                            const uint8_t* packet, size_t size) {
    Prepare(
        "INSERT OR REPLACE INTO reports(entry, flow, trading_day, rpt_id, packet) "
        "VALUES(?,?,?,?,?)")
        .Bind(entry)
        .Bind(flow)
        .Bind(day)
        .Bind(rptId)
        .BindBlob(Pack(packet, size))
        .Run();
}

// Returns every packet of the flow and day in rpt_id order, leaving out those that will not
// unpack.
std::vector<StoredReport> SimStore::LoadReports(int32_t entry, std::string_view flow, int32_t day) {
    auto& s = Prepare(
                  "SELECT rpt_id, packet FROM reports WHERE entry=? AND flow=? AND trading_day=? "
                  "ORDER BY rpt_id")
                  .Bind(entry)
                  .Bind(flow)
                  .Bind(day);
    ResetGuard<Stmt> guard{s};
    std::vector<StoredReport> out;
    while (s.Row()) {
        StoredReport r{int32_t(s.Int(0)), {}};
        if (s.Packed(1, r.packet)) out.push_back(std::move(r));
    }
    return out;
}

// The byte budget is checked before each row, so the last packet may go past it: a 1000-byte
// budget with packets of 600 and 600 returns both, 1200 bytes. A budget of 0 returns nothing, and
// skipped rows count nothing.
std::vector<StoredReport> SimStore::ReadReports(int32_t entry, std::string_view flow, int32_t day,
                                                int32_t afterRptId, int32_t lastRptId,
                                                size_t maxBytes) {
    auto& s = Prepare(
                  "SELECT rpt_id, packet FROM reports WHERE entry=? AND flow=? AND trading_day=? "
                  "AND rpt_id>? AND rpt_id<=? ORDER BY rpt_id")
                  .Bind(entry)
                  .Bind(flow)
                  .Bind(day)
                  .Bind(afterRptId)
                  .Bind(lastRptId);
    ResetGuard<Stmt> guard{s};
    std::vector<StoredReport> out;
    size_t bytes = 0;
    while (bytes < maxBytes && s.Row()) {
        StoredReport r{int32_t(s.Int(0)), {}};
        if (!s.Packed(1, r.packet)) continue;
        bytes += r.packet.size();
        out.push_back(std::move(r));
    }
    return out;
}

// MAX returns one row even when nothing matches; its value is then NULL.
int32_t SimStore::LastReportId(int32_t entry, std::string_view flow, int32_t day) {
    auto& s = Prepare("SELECT MAX(rpt_id) FROM reports WHERE entry=? AND flow=? AND trading_day=?")
                  .Bind(entry)
                  .Bind(flow)
                  .Bind(day);
    ResetGuard<Stmt> guard{s};
    return s.Row() ? int32_t(s.Int(0)) : 0;
}

// Strictly earlier days: the packets of day itself are kept.
void SimStore::PurgeReportsBefore(int32_t entry, int32_t day) {
    Prepare("DELETE FROM reports WHERE entry=? AND trading_day<?").Bind(entry).Bind(day).Run();
}

// One statement per user and day; saving again replaces the text.
void SimStore::SaveStatement(int32_t entry, std::string_view user, int32_t day,
                             std::string_view text) {
    Prepare("INSERT OR REPLACE INTO statements(entry, user, trading_day, text) VALUES(?,?,?,?)")
        .Bind(entry)
        .Bind(user)
        .Bind(day)
        .Bind(text)
        .Run();
}

std::optional<std::string> SimStore::LoadStatement(int32_t entry, std::string_view user,
                                                   int32_t day) {
    auto& s = Prepare("SELECT text FROM statements WHERE entry=? AND user=? AND trading_day=?")
                  .Bind(entry)
                  .Bind(user)
                  .Bind(day);
    ResetGuard<Stmt> guard{s};
    if (s.Row()) return s.Text(0);
    return std::nullopt;
}

// Only days strictly before beforeDay count. MAX yields a row even when none match, so the > 0
// test is what turns that case into nullopt.
std::optional<int32_t> SimStore::LatestStatementDay(int32_t entry, std::string_view user,
                                                    int32_t beforeDay) {
    auto& s =
        Prepare(
            "SELECT MAX(trading_day) FROM statements WHERE entry=? AND user=? AND trading_day<?")
            .Bind(entry)
            .Bind(user)
            .Bind(beforeDay);
    ResetGuard<Stmt> guard{s};
    if (s.Row() && s.Int(0) > 0) return int32_t(s.Int(0));
    return std::nullopt;
}

// One confirmation per user and day; a later one replaces it.
void SimStore::SaveConfirm(int32_t entry, std::string_view user, int32_t day, std::string_view date,
                           std::string_view time) {
    Prepare(
        "INSERT OR REPLACE INTO confirms(entry, user, trading_day, confirm_date, confirm_time) "
        "VALUES(?,?,?,?,?)")
        .Bind(entry)
        .Bind(user)
        .Bind(day)
        .Bind(date)
        .Bind(time)
        .Run();
}

std::optional<std::pair<std::string, std::string>> SimStore::LoadConfirm(int32_t entry,
                                                                         std::string_view user,
                                                                         int32_t day) {
    auto& s = Prepare(
                  "SELECT confirm_date, confirm_time FROM confirms WHERE entry=? AND user=? AND "
                  "trading_day=?")
                  .Bind(entry)
                  .Bind(user)
                  .Bind(day);
    ResetGuard<Stmt> guard{s};
    if (s.Row()) return std::make_pair(s.Text(0), s.Text(1));
    return std::nullopt;
}

// One row per entry, day and instrument; saving again replaces it.
void SimStore::SaveSettlement(int32_t entry, int32_t day, std::string_view instrument,
                              const StoredSettlement& st) {
    Prepare(
        "INSERT OR REPLACE INTO settlements(entry, trading_day, instrument, settlement, close, "
        "open_interest) "
        "VALUES(?,?,?,?,?,?)")
        .Bind(entry)
        .Bind(day)
        .Bind(instrument)
        .Bind(st.settlement)
        .Bind(st.close)
        .Bind(st.openInterest)
        .Run();
}

// std::less<> lets callers look an instrument up by string_view without building a string.
std::map<std::string, StoredSettlement, std::less<>> SimStore::LoadSettlements(int32_t entry,
                                                                               int32_t day) {
    auto& s = Prepare(
                  "SELECT instrument, settlement, close, open_interest FROM settlements WHERE "
                  "entry=? AND trading_day=?")
                  .Bind(entry)
                  .Bind(day);
    ResetGuard<Stmt> guard{s};
    std::map<std::string, StoredSettlement, std::less<>> out;
    while (s.Row()) out[s.Text(0)] = StoredSettlement{s.Real(1), s.Real(2), s.Real(3)};
    return out;
}

// The latest day before beforeDay with a settlement for any instrument. As in LatestStatementDay,
// the > 0 test turns an empty result into nullopt.
std::optional<int32_t> SimStore::LatestSettlementDay(int32_t entry, int32_t beforeDay) {
    auto& s = Prepare("SELECT MAX(trading_day) FROM settlements WHERE entry=? AND trading_day<?")
                  .Bind(entry)
                  .Bind(beforeDay);
    ResetGuard<Stmt> guard{s};
    if (s.Row() && s.Int(0) > 0) return int32_t(s.Int(0));
    return std::nullopt;
}

}  // namespace cl::sim
