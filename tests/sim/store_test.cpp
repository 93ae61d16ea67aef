// The store's transactions and checkpoints against a real database file,
// with a second connection playing the other process.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "sim/sim_store.h"
#include "sim_fixture.h"

namespace cl::sim::test {
namespace {

// Size of the file at `path`, or 0 when it cannot be read. The error_code overload of file_size
// reports a failure instead of throwing, so sampling a write-ahead log that does not exist at that
// moment counts as an empty log rather than failing the test.
uintmax_t FileSize(const std::string& path) {
    std::error_code ec;
    const uintmax_t n = std::filesystem::file_size(path, ec);
    return ec ? 0 : n;
}

// Each Transaction that leaves its scope without Commit rolls back. So "kept" survives and
// "dropped" is gone.
TEST(SimStoreTest, TransactionRollsBackUnlessCommitted) {
    TempDb db;
    SimStore store(db.Path());
    {
        SimStore::Transaction tx(store);
        store.SetMeta("kept", "1");
        tx.Commit();
    }
    {
        SimStore::Transaction tx(store);
        store.SetMeta("dropped", "1");
    }
    EXPECT_EQ(store.GetMeta("kept"), "1");
    // GetMeta's result tests false when the key is missing.
    EXPECT_FALSE(store.GetMeta("dropped"));

    // An inner transaction that fails takes the outer one with it.
    EXPECT_THROW(
        {
            SimStore::Transaction outer(store);
            store.SetMeta("outer", "1");
            {
                SimStore::Transaction inner(store);
                store.SetMeta("inner", "1");
            }
            outer.Commit();
        },
        std::runtime_error);
    // The inner transaction ended without Commit, so the outer Commit threw. The outer write went
    // too, although it was made before the inner transaction began.
    EXPECT_FALSE(store.GetMeta("outer"));
    EXPECT_FALSE(store.GetMeta("inner"));
}

// busyTimeoutMs is 50. A store that meets another connection's write lock gives up with StoreBusy,
// both when a Transaction opens and for a write outside one. BEGIN IMMEDIATE holds that lock until
// the ROLLBACK below.
TEST(SimStoreTest, BusyDatabaseRefusesQuicklyAndLeavesTransactionsWorking) {
    TempDb db;
    StoreOptions options;
    options.busyTimeoutMs = 50;
    SimStore store(db.Path(), options);
    store.SetMeta("a", "0");

    OtherConnection other(db.Path());
    ASSERT_TRUE(other.Exec("BEGIN IMMEDIATE"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(SimStore::Transaction tx(store), StoreBusy);
    EXPECT_THROW(store.SetMeta("a", "1"), StoreBusy);
    // Two seconds is forty times the 50 ms timeout, so only a store that waits far past its
    // timeout fails here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    ASSERT_TRUE(other.Exec("ROLLBACK"));

    // The refused BEGIN left no count behind: the next transaction is real
    // and rolls back as a whole.
    {
        SimStore::Transaction tx(store);
        store.SetMeta("a", "2");
    }
    // "0" is the value from before the lock. The refused SetMeta("a", "1") never landed, and the
    // uncommitted "2" was undone.
    EXPECT_EQ(store.GetMeta("a"), "0");
    {
        SimStore::Transaction tx(store);
        store.SetMeta("a", "3");
        tx.Commit();
    }
    EXPECT_EQ(store.GetMeta("a"), "3");
}

// Writes about 24 MB as 6000 one-report transactions. A background checkpoint runs every 50 ms,
// and walSizeLimit is 2 << 20 = 2,097,152 bytes. The test tracks the largest write-ahead log seen,
// then checks that a checkpoint ran, that the data reached the main file and that no row was lost.
TEST(SimStoreTest, CheckpointsKeepTheLogBoundedUnderASteadyStream) {
    TempDb db;
    StoreOptions options;
    options.backgroundCheckpoint = true;
    options.checkpointIntervalMs = 50;
    options.walSizeLimit = 2 << 20;
    SimStore store(db.Path(), options);
    const std::vector<uint8_t> packet(4000, 0x5a);
    uintmax_t largestLog = 0;
    int32_t rpt = 0;
    // 24 MiB written without a pause, as a busy day's orders would be.
    for (int k = 0; k < 6000; ++k) {
        SimStore::Transaction tx(store);
        // ++rpt gives every report its own id under the same entry 0, flow and day. So the count
        // loaded at the end must equal rpt.
        store.AppendReport(0, "private:u", 20250304, ++rpt, packet);
        tx.Commit();
        // The log is sampled at k = 0, 64, …, 5952, which is 94 samples; a peak between two
        // samples goes unseen.
        if (k % 64 == 0) largestLog = std::max(largestLog, FileSize(db.Path() + "-wal"));
    }
    // The background pass keeps its own clock: on a quick run the stream can
    // end before its first turn, so keep a trickle of writes for it to copy
    // until it has had that turn (bounded) rather than assume it came.
    for (int i = 0; i < 500 && store.Checkpoints() == 0; ++i) {
        SimStore::Transaction tx(store);
        store.AppendReport(0, "private:u", 20250304, ++rpt, packet);
        tx.Commit();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GT(store.Checkpoints(), 0u);
    // 8 << 20 is 8,388,608 bytes, about a third of what was written.
    EXPECT_GT(FileSize(db.Path()), 8u << 20);  // the data reached the database file
    // 10 << 20 is 10,485,760 bytes, five times walSizeLimit.
    EXPECT_LT(largestLog, 10u << 20);
    // Every one of the rpt reports from both loops must load back.
    EXPECT_EQ(store.LoadReports(0, "private:u", 20250304).size(), size_t(rpt));
}

// The tables as the first layout of the file made them, with the rows a
// day of trading leaves: records and packets kept as they are.
constexpr const char* kLayoutOneTables = R"SQL(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE accounts(
    entry INTEGER NOT NULL, user TEXT NOT NULL, name TEXT NOT NULL DEFAULT '',
    salt BLOB NOT NULL, hash BLOB NOT NULL, iterations INTEGER NOT NULL, created TEXT NOT NULL,
    PRIMARY KEY(entry, user));
CREATE TABLE funds(
    entry INTEGER NOT NULL, user TEXT NOT NULL, trading_day INTEGER NOT NULL,
    pre_balance REAL NOT NULL, deposit REAL NOT NULL, withdraw REAL NOT NULL,
    close_profit REAL NOT NULL, commission REAL NOT NULL, pre_margin REAL NOT NULL,
    max_order_ref INTEGER NOT NULL, PRIMARY KEY(entry, user));
CREATE TABLE lots(
    entry INTEGER NOT NULL, user TEXT NOT NULL, lot_id INTEGER NOT NULL, instrument TEXT NOT NULL,
    exchange TEXT NOT NULL, direction TEXT NOT NULL, hedge TEXT NOT NULL, open_date INTEGER NOT NULL,
    trade_id TEXT NOT NULL, volume INTEGER NOT NULL, open_price REAL NOT NULL,
    close_volume INTEGER NOT NULL, close_amount REAL NOT NULL,
    close_profit_by_date REAL NOT NULL, close_profit_by_trade REAL NOT NULL,
    PRIMARY KEY(entry, user, lot_id));
CREATE TABLE orders(
    entry INTEGER NOT NULL, user TEXT NOT NULL, trading_day INTEGER NOT NULL, seq INTEGER NOT NULL,
    record BLOB NOT NULL, PRIMARY KEY(entry, user, trading_day, seq));
CREATE TABLE trades(
    entry INTEGER NOT NULL, user TEXT NOT NULL, trading_day INTEGER NOT NULL, seq INTEGER NOT NULL,
    record BLOB NOT NULL, commission REAL NOT NULL, close_profit_by_date REAL NOT NULL,
    close_profit_by_trade REAL NOT NULL, PRIMARY KEY(entry, user, trading_day, seq));
CREATE TABLE reports(
    entry INTEGER NOT NULL, flow TEXT NOT NULL, trading_day INTEGER NOT NULL, rpt_id INTEGER NOT NULL,
    packet BLOB NOT NULL, PRIMARY KEY(entry, flow, trading_day, rpt_id));
CREATE TABLE statements(
    entry INTEGER NOT NULL, user TEXT NOT NULL, trading_day INTEGER NOT NULL, text TEXT NOT NULL,
    PRIMARY KEY(entry, user, trading_day));
INSERT INTO meta VALUES('schema', '1');
INSERT INTO accounts VALUES(0, 'ann', 'Ann', x'0102', x'0304', 1000, '2025-03-03T09:00:00');
INSERT INTO funds VALUES(0, 'ann', 20250304, 1000000, 0, 0, 150, 12.5, 0, 42);
INSERT INTO lots VALUES(0, 'ann', 7, 'rb2505', 'SHFE', '0', '1', 20250303, '  1001', 3, 3500,
    1, 3510, 10, 10);
INSERT INTO statements VALUES(0, 'ann', 20250303, 'statement of the 3rd');
)SQL";

// Builds a schema-1 file straight through the SQLite C API, without SimStore. It keeps a copy of
// every order, trade and report it writes, so tests can compare byte for byte what SimStore loads
// after upgrading the file.
class LayoutOneFile {
  public:
    // Writes a day of `orders` orders, one trade for every second one, and
    // three reports for each order to a new file at `path`.
    LayoutOneFile(const std::string& path, int orders) {
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        EXPECT_EQ(sqlite3_exec(db, kLayoutOneTables, nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        // All generated rows go in one transaction, between this BEGIN and the COMMIT below.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int seq = 1; seq <= orders; ++seq) {
            // The record starts with every field zero. The loaded copy is compared with memcmp, so
            // the fields left unset must match as well.
            CThostFtdcOrderField o{};
            net::WriteRaw(o.InstrumentID, "rb2505");
            net::WriteRaw(o.OrderRef, std::to_string(seq));
            net::WriteText(o.StatusMsg, "全部成交");
            o.LimitPrice = 3500 + seq;
            // Volumes cycle from 1 to 7: seq 6 gives 7, and seq 7 gives 1.
            o.VolumeTotalOriginal = seq % 7 + 1;
            o.OrderStatus = '0';
            this->orders.push_back(o);
            Insert(db, "INSERT INTO orders VALUES(0, 'ann', 20250304, ?, ?)", seq, &o, sizeof o);
            // Every even order gets a trade, 20 for 40 orders. A trade's seq is trades.size()
            // after the push, so trades are numbered 1, 2, 3 apart from the order numbers. Each
            // trade row carries commission 1.5 and close profits of 2.5 by date and 3.5 by trade.
            if (seq % 2 == 0) {
                CThostFtdcTradeField t{};
                net::WriteRaw(t.InstrumentID, "rb2505");
                // TradeID is ten times the order's seq, e.g. "40" for order 4.
                net::WriteRaw(t.TradeID, std::to_string(seq * 10));
                t.Price = o.LimitPrice;
                t.Volume = o.VolumeTotalOriginal;
                trades.push_back(t);
                Insert(db, "INSERT INTO trades VALUES(0, 'ann', 20250304, ?, ?, 1.5, 2.5, 3.5)",
                       int(trades.size()), &t, sizeof t);
            }
            // Three reports for each order, 120 for 40 orders. rpt_id is reports.size() after the
            // push, so ids run from 1 to 120 across all orders.
            for (int k = 0; k < 3; ++k) {
                // A header and the order as the client got it; the last one
                // has no zero byte at all.
                std::vector<uint8_t> packet(21 + sizeof o);
                std::memcpy(packet.data() + 21, &o, sizeof o);
                // Byte 0 holds the order's seq cut to its low byte (300 becomes 44), and byte 20
                // holds the report's index k. So no two packets of one order are equal.
                packet[0] = uint8_t(seq);
                packet[20] = uint8_t(k);
                // The replacement is 300 bytes long rather than 21 + sizeof o, so the file holds
                // reports of two lengths.
                if (seq == orders && k == 2) packet.assign(300, 0x5a);
                reports.push_back(packet);
                Insert(db, "INSERT INTO reports VALUES(0, 'private:ann', 20250304, ?, ?)",
                       int(reports.size()), packet.data(), packet.size());
            }
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }

    // Copies kept in the order written: orders[i] has seq i + 1, trades[i] has seq i + 1, and
    // reports[i] has rpt_id i + 1.
    std::vector<CThostFtdcOrderField> orders;
    std::vector<CThostFtdcTradeField> trades;
    std::vector<std::vector<uint8_t>> reports;

  private:
    // Binds `key` to the first parameter and `blob` to the second. SQLITE_TRANSIENT makes SQLite
    // copy the bytes during the bind, so the caller's buffer may go away right after. A failed
    // step records a test failure but does not stop the run.
    static void Insert(sqlite3* db, const char* sql, int key, const void* blob, size_t size) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        sqlite3_bind_int(s, 1, key);
        sqlite3_bind_blob(s, 2, blob, int(size), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(s), SQLITE_DONE) << sqlite3_errmsg(db);
        sqlite3_finalize(s);
    }
};

// Opens its own connection and returns the first column of the first row, or -1 when the query
// yields no row. SUM over no rows yields NULL, which sqlite3_column_int64 reads as 0.
int64_t Scalar(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    const int64_t v = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
    sqlite3_finalize(s);
    sqlite3_close(db);
    return v;
}

// The whole file as bytes, used to show that a refused open left the file exactly as it was.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Upgrades a 40-order schema-1 file (40 orders, 20 trades, 120 reports) and checks each kind of
// row through SimStore's loaders. rawBytes is measured before SimStore first opens the file.
TEST(SimStoreTest, AFileOfTheFirstLayoutOpensWithEverythingItHeld) {
    TempDb db;
    const LayoutOneFile day(db.Path(), 40);
    const int64_t rawBytes = Scalar(db.Path(), "SELECT SUM(LENGTH(packet)) FROM reports");

    // Twice: the second open finds the new layout and changes nothing.
    for (int open = 0; open < 2; ++open) {
        SCOPED_TRACE(open);
        SimStore store(db.Path());
        // The schema "1" written by kLayoutOneTables reads back as "2" after the open.
        EXPECT_EQ(store.GetMeta("schema"), "2");
        const auto account = store.LoadAccount(0, "ann");
        ASSERT_TRUE(account);
        EXPECT_EQ(account->name, "Ann");
        // The account row's x'0304' blob comes back as the bytes {3, 4}.
        EXPECT_EQ(account->password.hash, (std::vector<uint8_t>{3, 4}));
        const auto funds = store.LoadFunds(0, "ann");
        ASSERT_TRUE(funds);
        EXPECT_EQ(funds->maxOrderRef, 42);
        EXPECT_EQ(funds->commission, 12.5);
        const auto lots = store.LoadLots(0, "ann");
        ASSERT_EQ(lots.size(), 1u);
        // The leading spaces of "  1001" are kept.
        EXPECT_EQ(lots[0].tradeId, "  1001");
        EXPECT_EQ(store.LoadStatement(0, "ann", 20250303), "statement of the 3rd");

        const auto orders = store.LoadOrders(0, "ann", 20250304);
        ASSERT_EQ(orders.size(), day.orders.size());
        for (size_t i = 0; i < orders.size(); ++i) {
            // LoadOrders pairs each record with its seq, which LayoutOneFile numbered from 1.
            EXPECT_EQ(orders[i].first, int32_t(i + 1));
            EXPECT_EQ(std::memcmp(&orders[i].second, &day.orders[i], sizeof day.orders[i]), 0) << i;
        }
        const auto trades = store.LoadTrades(0, "ann", 20250304);
        ASSERT_EQ(trades.size(), day.trades.size());
        for (size_t i = 0; i < trades.size(); ++i) {
            EXPECT_EQ(std::memcmp(&trades[i].record, &day.trades[i], sizeof day.trades[i]), 0) << i;
            // 3.5 is the close_profit_by_trade that every inserted trade row carried.
            EXPECT_EQ(trades[i].closeProfitByTrade, 3.5);
        }
        const auto reports = store.LoadReports(0, "private:ann", 20250304);
        ASSERT_EQ(reports.size(), day.reports.size());
        for (size_t i = 0; i < reports.size(); ++i) {
            EXPECT_EQ(reports[i].rptId, int32_t(i + 1));
            EXPECT_EQ(reports[i].packet, day.reports[i]) << i;
        }
    }
    // The rows are kept in their smaller form now.
    EXPECT_LT(Scalar(db.Path(), "SELECT SUM(LENGTH(packet)) FROM reports"), rawBytes / 2);
}

// Each case makes a file and snapshots its bytes. It then expects the SimStore constructor to
// throw a runtime_error that names the path and contains `says`. ADD_FAILURE marks a constructor
// that returned instead, and the last check shows the refused open changed no byte.
TEST(SimStoreTest, AFileThatCannotBeReadIsRefusedByNameAndLeftAsItWas) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> make;
        const char* says;  // part of the refusal
    };
    const Case cases[] = {
        {"not a database",
         [](const std::string& path) {
             std::ofstream out(path, std::ios::binary);
             // Writes 8192 bytes from a fixed formula: a non-empty file that SQLite cannot read as
             // a database.
             for (int i = 0; i < 8192; ++i) out.put(char(i * 7 + 3));
         },
         "not a database"},
        {"a first-layout file cut in half",
         [](const std::string& path) {
             { const LayoutOneFile day(path, 400); }
             // Builds a 400-order file, ten times the upgrade test's day, then truncates it to
             // half its length.
             std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
         },
         "malformed"},
        {"a layout of a later service",
         [](const std::string& path) {
             {
                 // A file the current SimStore made and then marked schema 3, above the "2" it
                 // writes.
                 SimStore store(path);
                 store.SetMeta("schema", "3");
             }
         },
         "has schema 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDb db;
        c.make(db.Path());
        const std::string before = FileBytes(db.Path());
        try {
            SimStore store(db.Path());
            ADD_FAILURE() << "opened";
        } catch (const std::runtime_error& e) {
            const std::string why = e.what();
            EXPECT_NE(why.find(db.Path()), std::string::npos) << why;
            EXPECT_NE(why.find(c.says), std::string::npos) << why;
        }
        EXPECT_EQ(FileBytes(db.Path()), before);
    }
}

}  // namespace
}  // namespace cl::sim::test
