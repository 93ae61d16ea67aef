// The command line of chengling-sim: serving options and the account
// management sub-commands.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "sim/sim_log.h"
#include "sim/simulator.h"

namespace cl::sim {

struct CliOptions {
    SimulatorConfig config;
    bool help = false;
    bool version = false;
    LogLevel logLevel = LogLevel::Info;
    // Account management: "add", "list", "passwd", "rename", "remove";
    // "report" for the assessment report; empty to serve.
    std::string command;
    std::vector<std::string> args;
    Entry entry = Entry::Domestic;
    double balance = 0;  // "add": opening balance (0: the service's default)
    // "report": the range of trading days (0: open end) and the output form.
    int32_t fromDay = 0, toDay = 0;
    bool csv = false;
};

// Parses argv (without the program name). False with a message for the user
// when an option is unknown or its value is not valid.
bool ParseCommandLine(const std::vector<std::string>& argv, CliOptions& out, std::string& error);

const char* UsageText();

// Runs an account sub-command or the assessment report against the database;
// writes what it did to `out`. Returns the process exit code.
int RunAccountCommand(const CliOptions& options, std::ostream& out, std::ostream& err);

// What a running service listens on, for the start-up banner.
std::string ServingSummary(const Simulator& sim);

}  // namespace cl::sim
