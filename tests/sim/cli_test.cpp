// The command line: options into the simulator's configuration, and the
// account commands against a database.
#include "sim/cli.h"

#include <gtest/gtest.h>

#include <sstream>

#include "sim_fixture.h"

namespace cl::sim {
namespace {

// Runs ParseCommandLine into fresh options and hands them back even when parsing fails. The error
// text is written only when a pointer is given: an empty string on success and the parser's
// message on failure. Callers therefore treat an empty error as success.
CliOptions Parse(std::vector<std::string> args, std::string* error = nullptr) {
    CliOptions o;
    std::string e;
    const bool ok = ParseCommandLine(args, o, e);
    if (error) *error = ok ? "" : e;
    return o;
}

// With no arguments the configuration keeps its built-in front addresses and ports. Sessions
// default to always open, and registration is open.
TEST(CommandLine, DefaultsAreTheBuiltInAddresses) {
    const CliOptions o = Parse({});
    EXPECT_EQ(o.config.domestic.trade.host, "127.0.0.1");
    EXPECT_EQ(o.config.domestic.trade.port, 41205);
    EXPECT_EQ(o.config.foreign.trade.host, "127.0.0.2");
    EXPECT_EQ(o.config.domestic.mdSubscribe.port, 4450);
    EXPECT_EQ(o.config.domestic.mdQuery.port, 4451);
    EXPECT_EQ(o.config.foreign.mdSubscribe.port, 4460);
    EXPECT_EQ(o.config.foreign.mdQuery.port, 4461);
    EXPECT_EQ(o.config.sessions, SessionMode::AlwaysOpen);
    EXPECT_TRUE(o.config.engine.openRegistration);
}

TEST(CommandLine, ServingOptions) {
    const CliOptions o =
        Parse({"--seed", "42", "--tick-rate", "5", "--sessions", "real", "--closed", "--db", "x.db",
               "--roll-time", "16:30", "--foreign-trade", "off", "--domestic-md-query",
               "0.0.0.0:9000", "--initial-balance", "50000", "--quote-rate", "20000"});
    EXPECT_EQ(o.config.market.seed, 42u);
    EXPECT_DOUBLE_EQ(o.config.quoteRate, 20000);
    EXPECT_DOUBLE_EQ(o.config.market.ticksPerSecond, 5);
    EXPECT_EQ(o.config.sessions, SessionMode::Real);
    EXPECT_FALSE(o.config.engine.openRegistration);
    EXPECT_EQ(o.config.databasePath, "x.db");
    EXPECT_EQ(o.config.domesticRollSecond, 16 * 3600 + 30 * 60);
    EXPECT_FALSE(o.config.foreign.trade.enabled);
    EXPECT_EQ(o.config.domestic.mdQuery.host, "0.0.0.0");
    EXPECT_EQ(o.config.domestic.mdQuery.port, 9000);
    EXPECT_DOUBLE_EQ(o.config.engine.initialBalance, 50000);
}

// Every case must leave a non-empty reason: an unknown flag, a missing value, a non-number, a zero
// or negative rate, an unknown session mode, hour 25, an address without a port, a port above
// 65535, an account command that is incomplete or unknown, and a stray word.
TEST(CommandLine, BadInputIsRefusedWithAReason) {
    const std::vector<std::vector<std::string>> bad = {
        {"--bogus"},
        {"--seed"},
        {"--seed", "x"},
        {"--tick-rate", "0"},
        {"--quote-rate", "-5"},
        {"--quote-rate", "lots"},
        {"--sessions", "x"},
        {"--roll-time", "25:00"},
        {"--domestic-trade", "nohost"},
        {"--domestic-trade", "h:99999"},
        {"account"},
        {"account", "add", "u"},
        {"account", "frob"},
        {"stray"},
    };
    for (const auto& args : bad) {
        std::string error;
        Parse(args, &error);
        // Printing the argument list names the case that was wrongly accepted.
        EXPECT_FALSE(error.empty()) << ::testing::PrintToString(args);
    }
}

TEST(CommandLine, AccountCommandsManageTheDatabase) {
    test::TempDb db;
    // Appends the same temporary database to every command so that they all act on one store. It
    // returns the command's exit code and, when asked, stdout followed by stderr.
    auto run = [&](std::vector<std::string> args, std::string* out = nullptr) {
        args.push_back("--db");
        args.push_back(db.Path());
        std::string error;
        CliOptions o = Parse(args, &error);
        EXPECT_TRUE(error.empty()) << error;
        // Set after parsing so that password hashing stays cheap in the test.
        o.config.engine.hashIterations = 1000;
        std::ostringstream so, se;
        const int rc = RunAccountCommand(o, so, se);
        if (out) *out = so.str() + se.str();
        return rc;
    };
    std::string text;
    // Exit codes seen here: 0 for success, 1 for a duplicate or unknown account (the text names
    // "exists"), and 2 for an id the command refuses.
    EXPECT_EQ(run({"account", "add", "zoe", "pw1", "--name", "佐伊", "--balance", "250000"}), 0);
    EXPECT_EQ(run({"account", "add", "zoe", "pw2"}, &text), 1);
    EXPECT_NE(text.find("exists"), std::string::npos);
    EXPECT_EQ(run({"account", "add", "bad id!", "pw"}), 2);
    EXPECT_EQ(run({"account", "passwd", "zoe", "pw9"}), 0);
    EXPECT_EQ(run({"account", "passwd", "nobody", "pw9"}), 1);
    // The listing shows the display name and the balance with two decimals, so 250000 is printed
    // as "250000.00".
    EXPECT_EQ(run({"account", "list"}, &text), 0);
    EXPECT_NE(text.find("佐伊"), std::string::npos);
    EXPECT_NE(text.find("250000.00"), std::string::npos);
    // "--entry foreign" lists the other entry, which holds no accounts.
    EXPECT_EQ(run({"account", "list", "--entry", "foreign"}, &text), 0);
    EXPECT_NE(text.find("0 foreign"), std::string::npos);
    EXPECT_EQ(run({"account", "remove", "zoe"}), 0);
    EXPECT_EQ(run({"account", "list"}, &text), 0);
    // After the removal the domestic listing reports zero accounts.
    EXPECT_NE(text.find("0 domestic"), std::string::npos);
}

}  // namespace
}  // namespace cl::sim
