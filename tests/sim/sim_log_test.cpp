// Log lines: client text cannot forge a line or reach the terminal raw, and
// an event a client repeats at will collapses into a count.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "sim/sim_log.h"

namespace cl::sim {
namespace {

class SimLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetLogSink([this](const std::string& line) { lines.push_back(line); });
    }
    void TearDown() override { SetLogSink(nullptr); }
    // The text after "key=" in the last line.
    std::string Field(const std::string& key) const {
        const std::string& line = lines.back();
        const size_t at = line.find(" " + key + "=");
        return at == std::string::npos ? "" : line.substr(at + key.size() + 2);
    }
    std::vector<std::string> lines;
};

TEST_F(SimLogTest, ClientTextIsEscaped) {
    struct Case {
        std::string value;
        std::string logged;
    } cases[] = {
        {"alice", "alice"},
        {"two words", "\"two words\""},
        {"\x1b[2J\x1b[31mred", "\"\\x1b[2J\\x1b[31mred\""},
        {"forged\nlevel=error msg=x", "\"forged\\nlevel=error msg=x\""},
        {"cr\rbell\a", "\"cr\\x0dbell\\x07\""},
        {"q\"uote\\", "\"q\\\"uote\\\\\""},
        {"\xff\xfe", "\"\\xff\\xfe\""},        // not UTF-8 (GBK or noise)
        {"c1\xc2\x9b", "\"c1\\xc2\\x9b\""},    // a C1 control in UTF-8
        {"不合法的登录", "\"不合法的登录\""},  // real UTF-8 stays readable
        {"del\x7f", "\"del\\x7f\""},
    };
    for (const Case& c : cases) {
        Log(LogLevel::Warn, "test", "value", {{"v", c.value}});
        EXPECT_EQ(Field("v"), c.logged) << c.logged;
        EXPECT_EQ(lines.back().find('\n'), std::string::npos);
    }
}

TEST_F(SimLogTest, RepeatsCollapseIntoACount) {
    for (int k = 0; k < 1000; ++k)
        LogRepeated(LogLevel::Warn, "test", "flood", {{"k", std::to_string(k)}}, 1);
    // Within the window: one line for the first, the rest counted.
    ASSERT_GE(lines.size(), 1u);
    EXPECT_LT(lines.size(), 1000u);
    EXPECT_EQ(lines.front().find("repeated="), std::string::npos);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    lines.clear();
    LogRepeated(LogLevel::Warn, "test", "flood", {{"k", "last"}}, 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines.back().find(" repeated="), std::string::npos);
    EXPECT_NE(lines.back().find("k=last"), std::string::npos);
}

}  // namespace
}  // namespace cl::sim
