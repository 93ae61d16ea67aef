// The formula interpreter's host interface: register constants, variables
// and routines, set the program text, compile once, run many times.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "indicator/script/nodes.h"
#include "indicator/script/parser.h"
#include "indicator/script/value.h"

namespace cl::indicator::script {

// One program and the names its host provides.
//
// Threads: an instance is used by one thread at a time; nothing is locked.
// Callbacks run on the thread that calls Execute and must not call back into
// the same instance.
class Script {
  public:
    // A run stops with an error after this many loop passes, so a formula
    // that never ends cannot hang the chart that recomputes it on every tick.
    static constexpr std::int64_t kDefaultLoopLimit = 10'000'000;
    // Loop passes alone do not bound a run: one pass over a 2,048-bar series
    // does 2,048 times the work of a scalar one. Every run may spend this
    // many units - kStatementWork per statement run or loop pass, one per bar
    // of every series an operator, built-in or routine produces, plus what
    // host routines charge - and then stops with kWorkBudgetMessage. The
    // shipped indicators spend at most about 200,000 on 2,048 bars; a
    // formula that would run for minutes stops after tens of milliseconds.
    static constexpr std::int64_t kDefaultWorkBudget = 5'000'000;

    Script() = default;
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;

    // Forgets every registration, the program text, the compiled program and
    // the last error; the syntax goes back to "PascalScript".
    void Clear();

    // Chooses the language; only "PascalScript" (any case) is known, and
    // Compile fails for another name.
    void SetSyntaxType(std::string_view name);

    // Registers a constant under `name` (case-insensitive). `type_name` is a
    // type of the language ("Integer", "Double", "String", "Boolean",
    // "Variant", ...) and `value` is converted to it. A name already
    // registered as something else keeps its first meaning. Raises
    // std::invalid_argument for an unknown type and EConversionError when the
    // value does not convert.
    void AddConst(std::string_view name, std::string_view type_name, const Value& value);

    // Registers a variable; it starts every run holding `value` converted to
    // the type, or Null when `value` is Null. Registering the same variable
    // again only replaces its start value. Raises like AddConst.
    void AddVariable(std::string_view name, std::string_view type_name,
                     const Value& value = Value());

    // Registers a host routine from its declaration text, e.g.
    // "function MA(Item: array of Double; count: Integer): array of Double;".
    // Raises std::invalid_argument for a declaration it cannot read.
    void AddMethod(std::string_view declaration, ExternalCallback callback);

    // Replaces the program text; lines are numbered from 1.
    void SetLines(std::vector<std::string> lines);
    // Splits `text` at "\r\n", "\n" or "\r" and sets those lines.
    void SetText(std::string_view text);
    const std::vector<std::string>& Lines() const { return lines_; }

    // Compiles the lines. False on an error; ErrorMsg and ErrorPos tell what
    // and where.
    bool Compile();

    // Runs the compiled program once from fresh variables. False when there
    // is no compiled program or the run failed (ErrorMsg, ErrorPos).
    bool Execute();

    bool Compiled() const { return compiled_; }
    const std::string& ErrorMsg() const { return error_msg_; }
    // "line:column" of the last error, or empty when it has no position.
    const std::string& ErrorPos() const { return error_pos_; }

    // The value a host variable holds after the last run; Null when unknown.
    Value GetVariable(std::string_view name) const;

    void SetLoopLimit(std::int64_t limit) { loop_limit_ = limit; }
    void SetWorkBudget(std::int64_t units) { work_budget_ = units; }
    std::int64_t WorkBudget() const { return work_budget_; }
    // Units the last run spent (so far, while it runs).
    std::int64_t WorkSpent() const { return work_budget_ - runtime_.work_budget; }

    // For host routines, during a run: takes `units` of work the routine is
    // about to do (beyond the series it returns, which is charged anyway)
    // from the run's budget; raises EWorkBudgetExceeded when that spends it,
    // which ends the run at the call. The one call back into the instance a
    // routine may make.
    void ChargeWork(std::int64_t units);

  private:
    void Invalidate();
    void SetError(const std::string& msg, SourcePos pos);

    std::string syntax_ = "PascalScript";
    SymbolTable globals_;
    std::vector<Value> global_slots_;
    std::deque<Routine> routines_;
    std::vector<std::string> lines_;
    Program program_;
    Runtime runtime_;
    bool compiled_ = false;
    std::string error_msg_;
    std::string error_pos_;
    std::int64_t loop_limit_ = kDefaultLoopLimit;
    std::int64_t work_budget_ = kDefaultWorkBudget;
};

}  // namespace cl::indicator::script
