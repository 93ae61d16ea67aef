// The store's transactions and checkpoints against a real database file,
// with a second connection playing the other process.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "sim/sim_store.h"
#include "sim_fixture.h"

namespace cl::sim::test {
namespace {

uintmax_t FileSize(const std::string& path) {
    std::error_code ec;
    const uintmax_t n = std::filesystem::file_size(path, ec);
    return ec ? 0 : n;
}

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
    EXPECT_FALSE(store.GetMeta("outer"));
    EXPECT_FALSE(store.GetMeta("inner"));
}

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
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    ASSERT_TRUE(other.Exec("ROLLBACK"));

    // The refused BEGIN left no count behind: the next transaction is real
    // and rolls back as a whole.
    {
        SimStore::Transaction tx(store);
        store.SetMeta("a", "2");
    }
    EXPECT_EQ(store.GetMeta("a"), "0");
    {
        SimStore::Transaction tx(store);
        store.SetMeta("a", "3");
        tx.Commit();
    }
    EXPECT_EQ(store.GetMeta("a"), "3");
}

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
        store.AppendReport(0, "private:u", 20250304, ++rpt, packet);
        tx.Commit();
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
    EXPECT_GT(FileSize(db.Path()), 8u << 20);  // the data reached the database file
    EXPECT_LT(largestLog, 10u << 20);
    EXPECT_EQ(store.LoadReports(0, "private:u", 20250304).size(), size_t(rpt));
}

}  // namespace
}  // namespace cl::sim::test
