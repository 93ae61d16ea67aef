/*
 * Implements the expression and statement nodes of a tree-walking interpreter and the factories
 * the parser uses to build them. Expressions return a Value from Eval and statements return a Flow
 * from Exec. Both read and write variables through slot indexes into Runtime::slots. Two budgets
 * in Runtime bound a run: loop_budget counts loop passes, and work_budget counts statements plus
 * one unit per bar of each series produced. Each raises EScriptError at the node's position when
 * it runs out. Located tags errors from conversions, operators and callbacks with the nearest
 * node's position, and the binary and unary factories fold constant operands into literals.
 */
#include "indicator/script/nodes.h"

#include <array>
#include <memory>

namespace cl::indicator::script {

namespace {

// Gives an error raised below a node the node's position, unless a deeper
// node already located it.
template <typename Fn>
auto Located(SourcePos pos, Fn&& fn) -> decltype(fn()) {
    // The EScriptError clause must stay first, so an error that already has a position passes
    // through unchanged and keeps the innermost node's position.
    try {
        return fn();
    } catch (const EScriptError&) {
        throw;
    } catch (const std::exception& e) {
        // Any other standard exception is rethrown with its message and this node's position.
        throw EScriptError(e.what(), pos);
    }
}

bool Condition(const Value& v, SourcePos pos) {
    // A series has no single truth value, so it is refused here instead of being converted.
    if (v.IsSeries()) {
        throw EScriptError(
            "A condition must be a single value, not a series (IFTHEN chooses bar by bar)", pos);
    }
    return Located(pos, [&] { return ToBoolean(v); });
}

void SpendLoopStep(Runtime& rt, SourcePos pos) {
    // Each loop pass costs one loop step and also one statement's work, so a loop stops at
    // whichever budget runs out first.
    if (--rt.loop_budget < 0) {
        throw EScriptError("The formula runs too long: its loops exceeded the step limit", pos);
    }
    SpendWork(rt, kStatementWork, pos);
}

// A series result costs one unit per bar it holds.
void SpendOn(Runtime& rt, const Value& v, SourcePos pos) {
    // A 500-bar series result spends 500 units; a scalar result spends nothing.
    if (v.IsSeries()) SpendWork(rt, static_cast<std::int64_t>(v.AsSeries().size()), pos);
}

// Boolean 'and'/'or' stop early, so "(n > 0) and (x / n > 1)" is safe.
bool ShortCircuits(BinaryOp op, const Value& a) {
    // Only a Boolean left side can cut evaluation short; with any other kind the right side is
    // evaluated as usual.
    if (a.kind() != Value::Kind::kBoolean) return false;
    // 'false and ...' yields false and 'true or ...' yields true, and the right operand is never
    // evaluated.
    return (op == BinaryOp::kAnd && !a.boolean()) || (op == BinaryOp::kOr && a.boolean());
}

// An operand: read where it is held (a variable, a constant), else
// evaluated into a value of its own. Expressions assign nothing, so a
// variable read in place keeps its value while the other operands are
// evaluated.
struct Operand {
    // Held gives a pointer for literals and variables; any other node runs Eval into own. held is
    // declared first, so it is set before own's initializer reads it.
    Operand(const Expr& e, Runtime& rt) : held(e.Held(rt)), own(held ? Value() : e.Eval(rt)) {}
    const Value* held;
    Value own;
    // get returns the held value when there is one, otherwise the evaluated one in own.
    const Value& get() const { return held ? *held : own; }
    // The operand itself when it may be given up to take a result.
    Value* spare() { return held ? nullptr : &own; }
};

class LiteralExpr final : public Expr {
  public:
    LiteralExpr(Value v, SourcePos pos) : Expr(pos), value_(std::move(v)) {}
    Value Eval(Runtime&) const override { return value_; }
    // A non-null Constant lets the factories fold operators and lets CallExpr convert the argument
    // once.
    const Value* Constant() const override { return &value_; }
    const Value* Held(const Runtime&) const override { return &value_; }

  private:
    Value value_;
};

class VariableExpr final : public Expr {
  public:
    VariableExpr(int slot, SourcePos pos) : Expr(pos), slot_(static_cast<std::size_t>(slot)) {}
    // Eval copies the slot, while Held lets an operand read it in place without a copy.
    Value Eval(Runtime& rt) const override { return rt.slots[slot_]; }
    const Value* Held(const Runtime& rt) const override { return &rt.slots[slot_]; }

  private:
    std::size_t slot_;
};

std::size_t CheckedIndex(const Series& s, const Value& index) {
    std::int64_t i = ToInteger(index);
    // The negative check comes first, so the unsigned cast cannot wrap. Index 5 on a 5-bar series
    // fails with 'Index 5 out of range (0..4)'.
    if (i < 0 || static_cast<std::uint64_t>(i) >= s.size()) {
        std::string range =
            s.empty() ? std::string("the series is empty") : "0.." + std::to_string(s.size() - 1);
        throw EConversionError("Index " + std::to_string(i) + " out of range (" + range + ")");
    }
    return static_cast<std::size_t>(i);
}

class IndexExpr final : public Expr {
  public:
    IndexExpr(ExprPtr base, ExprPtr index, SourcePos pos)
        : Expr(pos), base_(std::move(base)), index_(std::move(index)) {}
    Value Eval(Runtime& rt) const override {
        // Both the base and the index are read before indexing; the result is one bar as a Real.
        const Operand base(*base_, rt), index(*index_, rt);
        const Value& b = base.get();
        const Value& i = index.get();
        return Located(pos(), [&] {
            const Series& s = b.AsSeries();
            return Value::Real(s[CheckedIndex(s, i)]);
        });
    }

  private:
    ExprPtr base_, index_;
};

class BinaryExpr final : public Expr {
  public:
    BinaryExpr(BinaryOp op, ExprPtr l, ExprPtr r, SourcePos pos)
        : Expr(pos), op_(op), left_(std::move(l)), right_(std::move(r)) {}
    Value Eval(Runtime& rt) const override {
        Operand a(*left_, rt);
        // Returns the left value itself, without evaluating the right operand.
        if (ShortCircuits(op_, a.get())) return a.get();
        Operand b(*right_, rt);
        // What the operands evaluated to is given up: a series result of a
        // call or an operator takes the result in its own bars.
        Value r =
            Located(pos(), [&] { return Apply(op_, a.get(), b.get(), a.spare(), b.spare()); });
        // Only the result is charged; the operands were charged by their own nodes.
        SpendOn(rt, r, pos());
        return r;
    }

  private:
    BinaryOp op_;
    ExprPtr left_, right_;
};

class ChainExpr final : public Expr {
  public:
    // The chain takes its position from its first operand, and each link keeps its own position
    // for errors.
    ChainExpr(ExprPtr first, std::vector<ChainLink> links)
        : Expr(first->pos()), first_(std::move(first)), links_(std::move(links)) {}
    // Links apply left to right to a running result. For first 1 with links (+ 2) and (* 3) the
    // result is (1 + 2) * 3 = 9.
    Value Eval(Runtime& rt) const override {
        Operand a(*first_, rt);
        for (const ChainLink& l : links_) {
            // A short-circuited operator leaves its left side as the result.
            if (ShortCircuits(l.op, a.get())) continue;
            Operand b(*l.operand, rt);
            a.own =
                Located(l.pos, [&] { return Apply(l.op, a.get(), b.get(), a.spare(), b.spare()); });
            // Once a link has produced a result, the accumulator owns it; without clearing held,
            // get would keep returning the first operand.
            a.held = nullptr;
            SpendOn(rt, a.own, l.pos);
        }
        // With no links, or only short-circuited ones, the first operand is returned as read.
        if (a.held) return *a.held;
        return std::move(a.own);
    }

  private:
    ExprPtr first_;
    std::vector<ChainLink> links_;
};

class UnaryExpr final : public Expr {
  public:
    UnaryExpr(UnaryOp op, ExprPtr e, SourcePos pos) : Expr(pos), op_(op), operand_(std::move(e)) {}
    Value Eval(Runtime& rt) const override {
        // A unary operand is always evaluated into its own value, never read in place.
        Value a = operand_->Eval(rt);
        Value r = Located(pos(), [&] { return Apply(op_, a); });
        SpendOn(rt, r, pos());
        return r;
    }

  private:
    UnaryOp op_;
    ExprPtr operand_;
};

class CallExpr final : public Expr {
  public:
    CallExpr(const Routine* r, std::vector<ExprPtr> args, SourcePos pos)
        : Expr(pos),
          routine_(r),
          args_(std::move(args)),
          known_(args_.size(), 0),
          values_(args_.size()) {
        // A constant argument ('DIF', $FFFFFFFF, LINE) is converted once,
        // here, and handed to every call as it is. One that does not convert
        // is left to fail when it runs, where it always failed.
        for (std::size_t i = 0; i < args_.size(); ++i) {
            // Only literal and folded arguments have a Constant; all others are evaluated at each
            // call.
            const Value* c = args_[i]->Constant();
            if (!c) continue;
            try {
                // A constant that fails to convert stays unmarked, so its conversion runs, and
                // fails, at each call with the argument's position.
                values_[i] = ConvertTo(routine_->decl.params[i], *c);
                known_[i] = 1;
            } catch (const std::exception&) {
            }
        }
    }
    Value Eval(Runtime& rt) const override {
        // The other arguments are let go after the call, however it ends,
        // so no series stays shared with a variable that writes to it later.
        struct Release {
            const CallExpr& call;
            // The destructor runs both on a normal return and while an exception unwinds. Constant
            // arguments are kept for the next call.
            ~Release() {
                for (std::size_t i = 0; i < call.values_.size(); ++i) {
                    if (!call.known_[i]) call.values_[i] = Value();
                }
            }
        } release{*this};
        for (std::size_t i = 0; i < args_.size(); ++i) {
            if (known_[i]) continue;
            Value& v = values_[i];
            v = args_[i]->Eval(rt);
            const ParamKind kind = routine_->decl.params[i];
            // Series and Variant arguments are handed on exactly as evaluated.
            if (kind != ParamKind::kSeries && kind != ParamKind::kVariant) {
                // The moving overload skips a copy when the value already has the declared kind.
                v = Located(args_[i]->pos(), [&] { return ConvertTo(kind, std::move(v)); });
            }
        }
        // The span covers every argument in declaration order, constant ones included.
        std::span<Value> args(values_);
        // The callback receives the upper-case name from the declaration, so one callback can
        // serve several routines.
        Value r = Located(pos(), [&] { return routine_->callback(routine_->decl.upper, args); });
        SpendOn(rt, r, pos());
        return r;
    }

  private:
    const Routine* routine_;
    std::vector<ExprPtr> args_;
    std::vector<std::uint8_t> known_;  // by argument: constant, converted once
    // The arguments of the call being made. A node is never evaluated
    // inside its own evaluation (calls do not recurse, routines do not call
    // back into the script), so one set serves every call.
    mutable std::vector<Value> values_;
};

class BuiltinCallExpr final : public Expr {
  public:
    BuiltinCallExpr(const Builtin* b, std::vector<ExprPtr> args, SourcePos pos)
        : Expr(pos), builtin_(b), args_(std::move(args)) {}
    Value Eval(Runtime& rt) const override {
        // Two slots cover the largest arity in the builtin table, POW's; a slot without an
        // argument stays Null.
        std::array<Value, 2> vals;
        for (std::size_t i = 0; i < args_.size(); ++i) vals[i] = args_[i]->Eval(rt);
        Value r = Located(pos(), [&] { return builtin_->fn(vals.data()); });
        SpendOn(rt, r, pos());
        return r;
    }

  private:
    const Builtin* builtin_;
    std::vector<ExprPtr> args_;
};

class AssignStmt final : public Stmt {
  public:
    AssignStmt(int slot, ExprPtr v, SourcePos pos)
        : Stmt(pos), slot_(static_cast<std::size_t>(slot)), value_(std::move(v)) {}
    Flow Exec(Runtime& rt) const override {
        // The value is fully evaluated before the slot is overwritten, so 'x := x + 1' reads the
        // old x.
        rt.slots[slot_] = value_->Eval(rt);
        return Flow::kNormal;
    }

  private:
    std::size_t slot_;
    ExprPtr value_;
};

class IndexAssignStmt final : public Stmt {
  public:
    IndexAssignStmt(int slot, ExprPtr index, ExprPtr v, SourcePos pos)
        : Stmt(pos),
          slot_(static_cast<std::size_t>(slot)),
          index_(std::move(index)),
          value_(std::move(v)) {}
    Flow Exec(Runtime& rt) const override {
        // The index and the value are both evaluated before the target slot is touched.
        Value i = index_->Eval(rt);
        Value v = value_->Eval(rt);
        // Unsharing copies the whole series: that is work like any other.
        if (rt.slots[slot_].SharedSeries()) SpendOn(rt, rt.slots[slot_], pos());
        Located(pos(), [&] {
            // The value is converted before the series is unshared, so a failed conversion leaves
            // the slot as it was.
            double d = ToDouble(v);
            // Unshares the series first: other variables holding it keep their bars.
            Series& s = rt.slots[slot_].MutableSeries();
            s[CheckedIndex(s, i)] = d;
        });
        return Flow::kNormal;
    }

  private:
    std::size_t slot_;
    ExprPtr index_, value_;
};

class CallStmt final : public Stmt {
  public:
    CallStmt(ExprPtr call, SourcePos pos) : Stmt(pos), call_(std::move(call)) {}
    Flow Exec(Runtime& rt) const override {
        call_->Eval(rt);
        return Flow::kNormal;
    }

  private:
    ExprPtr call_;
};

class BlockStmt final : public Stmt {
  public:
    BlockStmt(std::vector<StmtPtr> body, SourcePos pos) : Stmt(pos), body_(std::move(body)) {}
    Flow Exec(Runtime& rt) const override {
        for (const auto& s : body_) {
            // Every statement in a block costs statement work before it runs, nested blocks
            // included.
            SpendWork(rt, kStatementWork, s->pos());
            Flow f = s->Exec(rt);
            // Break and Exit stop the block and pass outward to the enclosing loop or routine.
            if (f != Flow::kNormal) return f;
        }
        return Flow::kNormal;
    }

  private:
    std::vector<StmtPtr> body_;
};

class IfStmt final : public Stmt {
  public:
    IfStmt(ExprPtr c, StmtPtr t, StmtPtr e, SourcePos pos)
        : Stmt(pos), cond_(std::move(c)), then_(std::move(t)), else_(std::move(e)) {}
    Flow Exec(Runtime& rt) const override {
        // A missing branch does nothing and yields a normal flow.
        if (Condition(cond_->Eval(rt), cond_->pos()))
            return then_ ? then_->Exec(rt) : Flow::kNormal;
        return else_ ? else_->Exec(rt) : Flow::kNormal;
    }

  private:
    ExprPtr cond_;
    StmtPtr then_, else_;
};

class ForStmt final : public Stmt {
  public:
    ForStmt(int slot, ExprPtr from, ExprPtr to, bool downto, StmtPtr body, SourcePos pos)
        : Stmt(pos),
          slot_(static_cast<std::size_t>(slot)),
          from_(std::move(from)),
          to_(std::move(to)),
          downto_(downto),
          body_(std::move(body)) {}
    Flow Exec(Runtime& rt) const override {
        // Both bounds are read once, before the first pass.
        Value fv = from_->Eval(rt);
        std::int64_t a = Located(from_->pos(), [&] { return ToInteger(fv); });
        Value tv = to_->Eval(rt);
        std::int64_t b = Located(to_->pos(), [&] { return ToInteger(tv); });
        // An empty range runs no pass, so 'for i := 5 to 3' and 'for i := 3 downto 5' return at
        // once.
        if (downto_ ? a < b : a > b) return Flow::kNormal;
        for (std::int64_t i = a;;) {
            // The counter is written at the start of each pass, so a body's change to the loop
            // variable is overwritten on the next pass.
            rt.slots[slot_] = Value::Integer(i);
            SpendLoopStep(rt, pos());
            Flow f = body_ ? body_->Exec(rt) : Flow::kNormal;
            if (f == Flow::kBreak) break;
            if (f == Flow::kExit) return f;
            // The loop stops when i equals b, before stepping, so 'for i := 1 to 3' ends with i =
            // 3. A bound at the int64 limit is never stepped past.
            if (i == b) break;
            i = downto_ ? i - 1 : i + 1;
        }
        return Flow::kNormal;
    }

  private:
    std::size_t slot_;
    ExprPtr from_, to_;
    bool downto_;
    StmtPtr body_;
};

class WhileStmt final : public Stmt {
  public:
    WhileStmt(ExprPtr c, StmtPtr body, SourcePos pos)
        : Stmt(pos), cond_(std::move(c)), body_(std::move(body)) {}
    Flow Exec(Runtime& rt) const override {
        // The condition is tested before each pass, and a loop step is spent only when the body is
        // about to run.
        while (Condition(cond_->Eval(rt), cond_->pos())) {
            SpendLoopStep(rt, pos());
            Flow f = body_ ? body_->Exec(rt) : Flow::kNormal;
            if (f == Flow::kBreak) break;
            if (f == Flow::kExit) return f;
        }
        return Flow::kNormal;
    }

  private:
    ExprPtr cond_;
    StmtPtr body_;
};

class RepeatStmt final : public Stmt {
  public:
    RepeatStmt(std::vector<StmtPtr> body, ExprPtr c, SourcePos pos)
        : Stmt(pos), body_(std::move(body)), cond_(std::move(c)) {}
    Flow Exec(Runtime& rt) const override {
        for (;;) {
            SpendLoopStep(rt, pos());
            Flow f = Flow::kNormal;
            for (const auto& s : body_) {
                // These statements run directly rather than through a block, so they spend no
                // per-statement work.
                f = s->Exec(rt);
                if (f != Flow::kNormal) break;
            }
            if (f == Flow::kBreak) break;
            if (f == Flow::kExit) return f;
            // The body always runs at least once, and the loop ends when the condition becomes
            // true.
            if (Condition(cond_->Eval(rt), cond_->pos())) break;
        }
        return Flow::kNormal;
    }

  private:
    std::vector<StmtPtr> body_;
    ExprPtr cond_;
};

class CaseStmt final : public Stmt {
  public:
    CaseStmt(ExprPtr sel, std::vector<CaseBranch> branches, StmtPtr else_branch, SourcePos pos)
        : Stmt(pos),
          selector_(std::move(sel)),
          branches_(std::move(branches)),
          else_(std::move(else_branch)) {}
    Flow Exec(Runtime& rt) const override {
        Value sel = selector_->Eval(rt);
        if (sel.IsSeries()) {
            throw EScriptError("A case selector must be a single value, not a series",
                               selector_->pos());
        }
        // Branches and labels are tried in order and the first hit wins, so overlapping labels go
        // to the earlier branch.
        for (const auto& br : branches_) {
            for (const auto& label : br.labels) {
                bool hit = Located(selector_->pos(), [&] {
                    // A label with a Null high is a single value compared with '='. Otherwise it
                    // is an inclusive range, so 1..3 matches 1, 2 and 3.
                    if (label.high.IsNull()) {
                        return ToBoolean(Apply(BinaryOp::kEq, sel, label.low));
                    }
                    return ToBoolean(Apply(BinaryOp::kGe, sel, label.low)) &&
                           ToBoolean(Apply(BinaryOp::kLe, sel, label.high));
                });
                if (hit) return br.body ? br.body->Exec(rt) : Flow::kNormal;
            }
        }
        return else_ ? else_->Exec(rt) : Flow::kNormal;
    }

  private:
    ExprPtr selector_;
    std::vector<CaseBranch> branches_;
    StmtPtr else_;
};

class FlowStmt final : public Stmt {
  public:
    FlowStmt(Flow f, SourcePos pos) : Stmt(pos), flow_(f) {}
    // Produces the flow it was built with, which the enclosing blocks and loops act on.
    Flow Exec(Runtime&) const override { return flow_; }

  private:
    Flow flow_;
};

}  // namespace

void SpendWork(Runtime& rt, std::int64_t units, SourcePos pos) {
    rt.work_budget -= units;
    // The charge is subtracted before the check, so the budget is left negative by the charge that
    // exceeded it.
    if (rt.work_budget < 0) throw EScriptError(kWorkBudgetMessage, pos);
}

ExprPtr MakeLiteral(Value v, SourcePos pos) {
    return std::make_unique<LiteralExpr>(std::move(v), pos);
}
ExprPtr MakeVariable(int slot, SourcePos pos) {
    return std::make_unique<VariableExpr>(slot, pos);
}
ExprPtr MakeIndex(ExprPtr base, ExprPtr index, SourcePos pos) {
    return std::make_unique<IndexExpr>(std::move(base), std::move(index), pos);
}
ExprPtr MakeBinary(BinaryOp op, ExprPtr left, ExprPtr right, SourcePos pos) {
    // Constant operands are combined while the tree is built, so '2 * 3' becomes the literal 6 and
    // costs no work at run time. An operator error between constants is raised then, at this
    // position.
    if (left->Constant() && right->Constant()) {
        Value v = Located(pos, [&] { return Apply(op, *left->Constant(), *right->Constant()); });
        return MakeLiteral(std::move(v), pos);
    }
    return std::make_unique<BinaryExpr>(op, std::move(left), std::move(right), pos);
}
ExprPtr MakeChain(ExprPtr first, std::vector<ChainLink> links) {
    return std::make_unique<ChainExpr>(std::move(first), std::move(links));
}
ExprPtr MakeUnary(UnaryOp op, ExprPtr operand, SourcePos pos) {
    // A constant operand is folded the same way, so '-5' becomes a literal.
    if (operand->Constant()) {
        Value v = Located(pos, [&] { return Apply(op, *operand->Constant()); });
        return MakeLiteral(std::move(v), pos);
    }
    return std::make_unique<UnaryExpr>(op, std::move(operand), pos);
}
ExprPtr MakeCall(const Routine* routine, std::vector<ExprPtr> args, SourcePos pos) {
    return std::make_unique<CallExpr>(routine, std::move(args), pos);
}
ExprPtr MakeBuiltinCall(const Builtin* builtin, std::vector<ExprPtr> args, SourcePos pos) {
    return std::make_unique<BuiltinCallExpr>(builtin, std::move(args), pos);
}
StmtPtr MakeAssign(int slot, ExprPtr value, SourcePos pos) {
    return std::make_unique<AssignStmt>(slot, std::move(value), pos);
}
StmtPtr MakeIndexAssign(int slot, ExprPtr index, ExprPtr value, SourcePos pos) {
    return std::make_unique<IndexAssignStmt>(slot, std::move(index), std::move(value), pos);
}
StmtPtr MakeCallStmt(ExprPtr call, SourcePos pos) {
    return std::make_unique<CallStmt>(std::move(call), pos);
}
StmtPtr MakeBlock(std::vector<StmtPtr> body, SourcePos pos) {
    return std::make_unique<BlockStmt>(std::move(body), pos);
}
StmtPtr MakeIf(ExprPtr cond, StmtPtr then_branch, StmtPtr else_branch, SourcePos pos) {
    return std::make_unique<IfStmt>(std::move(cond), std::move(then_branch), std::move(else_branch),
                                    pos);
}
StmtPtr MakeFor(int slot, ExprPtr from, ExprPtr to, bool downto, StmtPtr body, SourcePos pos) {
    return std::make_unique<ForStmt>(slot, std::move(from), std::move(to), downto, std::move(body),
                                     pos);
}
StmtPtr MakeWhile(ExprPtr cond, StmtPtr body, SourcePos pos) {
    return std::make_unique<WhileStmt>(std::move(cond), std::move(body), pos);
}
StmtPtr MakeRepeat(std::vector<StmtPtr> body, ExprPtr cond, SourcePos pos) {
    return std::make_unique<RepeatStmt>(std::move(body), std::move(cond), pos);
}
StmtPtr MakeCase(ExprPtr selector, std::vector<CaseBranch> branches, StmtPtr else_branch,
                 SourcePos pos) {
    return std::make_unique<CaseStmt>(std::move(selector), std::move(branches),
                                      std::move(else_branch), pos);
}
StmtPtr MakeFlow(Flow flow, SourcePos pos) {
    return std::make_unique<FlowStmt>(flow, pos);
}

}  // namespace cl::indicator::script
