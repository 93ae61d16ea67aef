// The compiled form of a program: a tree of nodes whose names are already
// resolved to variable slots, constants and routines, so running it does no
// lookups. Built by the parser, run by Script.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "indicator/script/builtins.h"
#include "indicator/script/declaration.h"
#include "indicator/script/operators.h"
#include "indicator/script/script_error.h"
#include "indicator/script/value.h"

namespace cl::indicator::script {

// Host routine callback: receives the routine name in upper case and the
// arguments by position (already converted to the declared scalar types);
// returns the result (ignored for procedures). Any exception it raises ends
// the run with its message at the call's position. The routine reads its
// arguments and leaves them as they are: a constant argument is converted
// once and handed to every call of that place in the program.
using ExternalCallback = std::function<Value(const std::string& name, std::span<Value> args)>;

struct Routine {
    RoutineDecl decl;
    ExternalCallback callback;
};

// State of one run: the variable slots, the loop budget (passes) and the
// work budget (statements run plus series elements produced).
struct Runtime {
    std::vector<Value> slots;
    std::int64_t loop_budget = 0;
    std::int64_t work_budget = 0;
    SourcePos statement;  // position of the statement running, for errors without one
};

// Work units of one statement run or one loop pass: about what producing
// ten bars of a series costs, so the budget bounds time whether a formula
// spends it on scalars or on series.
inline constexpr std::int64_t kStatementWork = 10;

// Takes `units` from the run's work budget; raises EScriptError with
// kWorkBudgetMessage at `pos` once it is spent.
void SpendWork(Runtime& rt, std::int64_t units, SourcePos pos);

enum class Flow { kNormal, kBreak, kContinue, kExit };

class Expr {
  public:
    explicit Expr(SourcePos pos) : pos_(pos) {}
    virtual ~Expr() = default;
    // Raises EScriptError located at the failing sub-expression.
    virtual Value Eval(Runtime& rt) const = 0;
    // The value of an expression made only of constants, else nullptr.
    virtual const Value* Constant() const { return nullptr; }
    // Where the value stands when it is held already (a variable, a
    // constant), to be read without a copy until the next statement; else
    // nullptr, and Eval makes it.
    virtual const Value* Held(const Runtime&) const { return nullptr; }
    SourcePos pos() const { return pos_; }

  private:
    SourcePos pos_;
};

class Stmt {
  public:
    explicit Stmt(SourcePos pos) : pos_(pos) {}
    virtual ~Stmt() = default;
    virtual Flow Exec(Runtime& rt) const = 0;
    SourcePos pos() const { return pos_; }

  private:
    SourcePos pos_;
};

using ExprPtr = std::unique_ptr<Expr>;
using StmtPtr = std::unique_ptr<Stmt>;

ExprPtr MakeLiteral(Value v, SourcePos pos);
ExprPtr MakeVariable(int slot, SourcePos pos);
ExprPtr MakeIndex(ExprPtr base, ExprPtr index, SourcePos pos);
// Folds to a literal when both operands are constant; a constant operation
// that fails raises EScriptError now, at compile time.
ExprPtr MakeBinary(BinaryOp op, ExprPtr left, ExprPtr right, SourcePos pos);
// A left-to-right chain of operators of one precedence level
// ("a + b - c + ..."): evaluated in a loop, so a formula of 50,000 terms
// neither recurses 50,000 deep when it runs nor when it is freed.
struct ChainLink {
    BinaryOp op;
    ExprPtr operand;
    SourcePos pos;
};
ExprPtr MakeChain(ExprPtr first, std::vector<ChainLink> links);
ExprPtr MakeUnary(UnaryOp op, ExprPtr operand, SourcePos pos);
ExprPtr MakeCall(const Routine* routine, std::vector<ExprPtr> args, SourcePos pos);
ExprPtr MakeBuiltinCall(const Builtin* builtin, std::vector<ExprPtr> args, SourcePos pos);

StmtPtr MakeAssign(int slot, ExprPtr value, SourcePos pos);
StmtPtr MakeIndexAssign(int slot, ExprPtr index, ExprPtr value, SourcePos pos);
StmtPtr MakeCallStmt(ExprPtr call, SourcePos pos);
StmtPtr MakeBlock(std::vector<StmtPtr> body, SourcePos pos);
StmtPtr MakeIf(ExprPtr cond, StmtPtr then_branch, StmtPtr else_branch, SourcePos pos);
StmtPtr MakeFor(int slot, ExprPtr from, ExprPtr to, bool downto, StmtPtr body, SourcePos pos);
StmtPtr MakeWhile(ExprPtr cond, StmtPtr body, SourcePos pos);
StmtPtr MakeRepeat(std::vector<StmtPtr> body, ExprPtr cond, SourcePos pos);

struct CaseLabel {
    Value low;
    Value high;  // Null for a single value
};
struct CaseBranch {
    std::vector<CaseLabel> labels;
    StmtPtr body;
};
StmtPtr MakeCase(ExprPtr selector, std::vector<CaseBranch> branches, StmtPtr else_branch,
                 SourcePos pos);
StmtPtr MakeFlow(Flow flow, SourcePos pos);

}  // namespace cl::indicator::script
