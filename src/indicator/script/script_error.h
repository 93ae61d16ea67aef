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

}  // namespace cl::indicator::script
