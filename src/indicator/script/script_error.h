// Positions in a program text and the errors that carry them.
#pragma once

#include <stdexcept>
#include <string>

namespace cl::indicator::script {

// 1-based line and column; columns count characters, not bytes, so a
// position reads the same in an editor showing Chinese text.
struct SourcePos {
    int line = 0;
    int column = 0;
};

// A compile or run error located in the program text.
class EScriptError : public std::runtime_error {
  public:
    EScriptError(const std::string& message, SourcePos pos)
        : std::runtime_error(message), pos_(pos) {}
    SourcePos pos() const { return pos_; }

  private:
    SourcePos pos_;
};

// What a run that used up its work budget reports: the chart shows it in
// the indicator's pane.
inline constexpr const char* kWorkBudgetMessage = "公式运行超时";

// Raised by a host routine that charges more work than the run has left
// (Script::ChargeWork); the call that made it reports kWorkBudgetMessage at
// its position.
class EWorkBudgetExceeded : public std::runtime_error {
  public:
    EWorkBudgetExceeded() : std::runtime_error(kWorkBudgetMessage) {}
};

}  // namespace cl::indicator::script
