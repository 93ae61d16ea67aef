// chengling-formula: runs a formula over bars from a CSV file and writes
// its outputs as CSV, so formulas can be tried and compared with other
// tools outside the chart.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace cl::indicator::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFormulaError = 1;  // compile or run error in the formula
inline constexpr int kExitUsage = 2;         // bad arguments, unreadable bars or definitions

// Runs the tool with `args` (without the program name). `program_dir` is
// where the default definition file is looked for. Output CSV goes to
// `out`, messages to `err`. Returns the exit status.
int RunFormulaTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   const std::string& program_dir);

}  // namespace cl::indicator::cli
