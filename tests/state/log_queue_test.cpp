/*
 * Tests the log queue. Taking from an empty queue returns false and leaves the output alone. Lines
 * come out in the order they were added, with a time prefix only when asked for.
 */
#include "state/log_queue.h"

#include <gtest/gtest.h>

namespace cl::state {
namespace {

TEST(LogQueueTest, EmptyTakeLeavesOutUnchanged) {
    TLogQueue log;
    std::string out = "kept";
    EXPECT_FALSE(log.TakeLog(out));
    EXPECT_EQ(out, "kept");
}

TEST(LogQueueTest, LinesComeOutInOrderWithOptionalTimeStamp) {
    TLogQueue log;
    // A fixed clock makes the prefix exact: 9, 5, 7 prints zero-padded as 09:05:07.
    log.SetTimeSource([] { return TLogQueue::LocalTime{9, 5, 7}; });
    log.AddLog("行情查询链接成功!", true);
    log.AddLog("成交: rb2410", false);
    std::string out;
    ASSERT_TRUE(log.TakeLog(out));
    EXPECT_EQ(out, "09:05:07 行情查询链接成功!");
    ASSERT_TRUE(log.TakeLog(out));
    EXPECT_EQ(out, "成交: rb2410");
    EXPECT_FALSE(log.TakeLog(out));
    EXPECT_EQ(log.Count(), 0u);
}

}  // namespace
}  // namespace cl::state
