/*
 * Compiles an indicator formula into a graph of series nodes and then evaluates that graph bar by
 * bar as bars arrive. Builder parses the formula by recursive descent. It folds parts that hold
 * the same value for every bar into scalars and creates a Node for each part that varies per bar.
 * It throws NotFollowed at anything it does not support, and Build then returns nullptr. Nodes sit
 * in nodes_ in creation order, and a node's operands are always created before it, so Append and
 * UpdateLast can compute each node in list order. Each node keeps its running state in two copies,
 * one from before the newest bar and one after it, so the newest bar can be recomputed many times
 * without the state building up.
 */
#include "indicator/tick_formula.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>

#include "indicator/formula_text.h"
#include "indicator/indicator_functions.h"
#include "indicator/parse_script.h"
#include "indicator/script/builtins.h"
#include "indicator/script/lexer.h"
#include "indicator/script/operators.h"
#include "indicator/script/parser.h"

namespace cl::indicator {

namespace {

using script::BinaryOp;
using script::Keyword;
using script::Series;
using script::Symbol;
using script::Token;
using script::TokenKind;
using script::UnaryOp;

// Thrown while building for anything the class does not follow; Build turns
// it into nullptr and the chart keeps the interpreter for that formula.
struct NotFollowed {};

// Selects the case of Node::Compute that runs and which operand fields that case reads.
enum class Kind {
    kInput,
    kBinary,
    kUnary,
    kWindow,
    kRef,
    kSmooth,
    kSar,
    kIfThen,
    kBetween,
    kMax,
    kMin,
    kRange,
    kCross,
    kEvery,
    kExist,
    kMap,
    kPow,
};

// The running values a recursive node carries from bar to bar.
struct State {
    bool seeded = false;  // SMA: a first value was seen; SAR: the trend started
    double y = 0;         // SMA's running value; SAR's stop
    // SAR only. These hold the trend direction, whether the next bar starts a fresh trend (its
    // stop is then reset from the window's extreme), and the acceleration factor, which starts at
    // step and grows by step up to limit.
    bool rising = false;
    bool new_trend = true;
    double af = 0;
};

}  // namespace

// One series of the formula. Its operands come earlier in evaluation order,
// so their newest bar is ready when this one computes its own.
struct TTickFormula::Node {
    Kind kind = Kind::kInput;
    // The node's value for each bar, indexed by bar number, with kEmptyMarker where it has none.
    Series v;
    // For kInput, the position of this series within each bar record.
    std::size_t input = 0;
    BinaryOp op = BinaryOp::kAdd;
    UnaryOp uop = UnaryOp::kNeg;
    // Operands: a node, or a number standing for every bar.
    const Node* a = nullptr;
    const Node* b = nullptr;
    const Node* c = nullptr;
    // The constant operands, read in place of a, b or c when that pointer is null.
    double sa = 0, sb = 0, sc = 0;
    TWindowKind window = TWindowKind::kMA;
    // The window length for kWindow, the lag for kRef, the bar count for kEvery and kExist, the
    // period for kSmooth, and the look-back for kSar.
    std::int64_t count = 0;
    double m = 0;     // SMA's weight
    double step = 0;  // SAR
    double limit = 0;
    // For kMap, the builtin applied to each bar of a.
    const script::Builtin* builtin = nullptr;
    // Append copies cur into prev before each new bar, and UpdateLast leaves prev alone.
    // Recomputing the newest bar therefore always starts from the state of the bar before it.
    State prev;  // before the newest bar
    State cur;   // after it

    // The operand's value at bar k, or its constant when it is not a node.
    double A(std::size_t k) const { return a ? a->v[k] : sa; }
    double B(std::size_t k) const { return b ? b->v[k] : sb; }
    double C(std::size_t k) const { return c ? c->v[k] : sc; }

    // Restoring cur from prev first makes repeated calls for the same bar give the same result
    // instead of advancing the state twice. The caller stores the returned value in v[k].
    double Compute(std::size_t k, const double* bar) {
        cur = prev;
        switch (kind) {
            case Kind::kInput:
                return bar[input];
            case Kind::kBinary:
                return script::SeriesBar(op, A(k), B(k));
            case Kind::kUnary: {
                const double x = A(k);
                if (IsEmpty(x)) return kEmptyMarker;
                // Unary plus never gets here, because Unary returns the series unchanged. "not"
                // gives 1 for a value of 0 and 0 for anything else.
                return uop == UnaryOp::kNeg ? -x : (x == 0.0 ? 1.0 : 0.0);
            }
            case Kind::kWindow: {
                // The first bar of the window that ends at k. With count 5, bar 3 gives -1, which
                // is empty, and bar 4 covers bars 0 to 4. Builder only creates this node with
                // count of at least 1.
                const auto first = static_cast<std::int64_t>(k) - count + 1;
                if (first < 0) return kEmptyMarker;
                const double* w = &a->v[static_cast<std::size_t>(first)];
                const auto n = static_cast<std::size_t>(count);
                for (std::size_t i = 0; i < n; ++i)
                    if (IsEmpty(w[i])) return kEmptyMarker;
                // A non-finite statistic, such as one from a division by zero, is drawn as empty.
                const double r = WindowValue(window, w, n);
                return std::isfinite(r) ? r : kEmptyMarker;
            }
            case Kind::kRef:
                // The value count bars back; for example, with count 3, bars 0 to 2 are empty and
                // bar 5 reads bar 2.
                return static_cast<std::int64_t>(k) >= count
                           ? a->v[k - static_cast<std::size_t>(count)]
                           : kEmptyMarker;
            case Kind::kSmooth: {
                // An empty input leaves the state as it was. The first non-empty value seeds y,
                // and each later one is blended with the previous y by SmoothWeights.
                const double x = a->v[k];
                if (IsEmpty(x)) return kEmptyMarker;
                cur.y =
                    prev.seeded ? SmoothWeights(static_cast<double>(count), m).Next(x, prev.y) : x;
                cur.seeded = true;
                return cur.y;
            }
            case Kind::kSar:
                return SarBar(k);
            case Kind::kIfThen:
            case Kind::kBetween: {
                const double v = A(k), up = B(k), down = C(k);
                if (IsEmpty(v) || IsEmpty(up) || IsEmpty(down)) return kEmptyMarker;
                // IFTHEN picks the second argument when the condition is at least 1 and the third
                // otherwise. BETWEEN gives 1 when v lies between the bounds in either order, so
                // both (5,3,7) and (5,7,3) give 1.
                if (kind == Kind::kIfThen) return v >= 1 ? up : down;
                return ((up <= v && v <= down) || (up >= v && v >= down)) ? 1.0 : 0.0;
            }
            case Kind::kMax:
            case Kind::kMin:
            case Kind::kRange: {
                const double p = A(k), q = B(k);
                if (IsEmpty(p) || IsEmpty(q)) return kEmptyMarker;
                if (kind == Kind::kMax) return std::max(p, q);
                if (kind == Kind::kMin) return std::min(p, q);
                // RANGE is the relative difference (p-q)/p; for example, 10 and 8 give 0.2, and p
                // of 0 gives empty.
                return p == 0 ? kEmptyMarker : (p - q) / p;
            }
            case Kind::kCross: {
                // Gives 1 only on a bar where A moves from at or below B on the previous bar to
                // above B on this one, so the first bar has no value.
                if (k == 0) return kEmptyMarker;
                const double a0 = A(k - 1), b0 = B(k - 1), a1 = A(k), b1 = B(k);
                if (IsEmpty(a0) || IsEmpty(b0) || IsEmpty(a1) || IsEmpty(b1)) return kEmptyMarker;
                return (a0 <= b0 && a1 > b1) ? 1.0 : 0.0;
            }
            case Kind::kEvery:
            case Kind::kExist: {
                // Empty until count bars exist; a count of 0 or less skips the loop. Scanning from
                // bar k backwards, EVERY returns 0 at the first value below 1 and EXIST returns 1
                // at the first value of at least 1. Reaching an empty value, or the end of the
                // scan, returns 1 for EVERY and 0 for EXIST; for example, EVERY over 1,1,0 gives
                // 0.
                if (count > 0 && static_cast<std::int64_t>(k) < count - 1) return kEmptyMarker;
                const double none_seen = kind == Kind::kEvery ? 1.0 : 0.0;
                for (std::int64_t i = 0; i < count; ++i) {
                    const double x = a->v[k - static_cast<std::size_t>(i)];
                    if (IsEmpty(x)) break;
                    if (kind == Kind::kEvery ? x < 1 : x >= 1) return 1 - none_seen;
                }
                return none_seen;
            }
            case Kind::kMap: {
                const double x = a->v[k];
                if (IsEmpty(x)) return kEmptyMarker;
                // A non-finite result, such as a logarithm of 0, becomes empty.
                const double r = script::BuiltinBar(*builtin, x);
                return std::isfinite(r) ? r : kEmptyMarker;
            }
            case Kind::kPow: {
                const double x = A(k), y = B(k);
                // Empty operands or a non-finite power, for instance 0 raised to -1, give empty.
                const double r = (IsEmpty(x) || IsEmpty(y)) ? kEmptyMarker : std::pow(x, y);
                return std::isfinite(r) ? r : kEmptyMarker;
            }
        }
        return kEmptyMarker;
    }

    // One bar of stop-and-reverse over the high (a) and low (b) inputs.
    double SarBar(std::size_t k) {
        // Bars before the look-back are empty. Builder requires count of at least 2, so bars 0 and
        // 1 exist when the state is seeded from their high and low changes.
        const auto back = static_cast<std::size_t>(count);
        if (k < back) return kEmptyMarker;
        const Series& h = a->v;
        const Series& l = b->v;
        if (!cur.seeded) {
            cur.rising = (h[1] - h[0]) + (l[1] - l[0]) <= 0;
            cur.new_trend = true;
            cur.af = step;
            cur.y = 0;
            cur.seeded = true;
        }
        // The window holds the back bars before k and excludes bar k itself, because the end
        // iterators point at k.
        const std::size_t from = k - back;
        const auto first = h.begin() + static_cast<std::ptrdiff_t>(from);
        const auto last = h.begin() + static_cast<std::ptrdiff_t>(k);
        const auto lfirst = l.begin() + static_cast<std::ptrdiff_t>(from);
        const auto llast = l.begin() + static_cast<std::ptrdiff_t>(k);
        bool flip = false;
        double& sar = cur.y;
        if (cur.rising) {
            // A fresh trend puts the stop at the window's lowest low. Later bars move the stop
            // toward the window's highest high by af: a stop of 10, a high of 12 and af of 0.02
            // give 10.04. af grows when the current high reaches that extreme, up to limit.
            if (cur.new_trend) {
                sar = *std::min_element(lfirst, llast);
                cur.new_trend = false;
            } else {
                const double ep = *std::max_element(first, last);
                sar += cur.af * (ep - sar);
                if (h[k] >= ep) cur.af += step;
                cur.af = std::min(cur.af, limit);
            }
            // The trend flips when the current low touches or crosses the stop.
            flip = sar >= l[k];
        } else {
            if (cur.new_trend) {
                sar = *std::max_element(first, last);
                cur.new_trend = false;
            } else {
                const double ep = *std::min_element(lfirst, llast);
                sar += cur.af * (ep - sar);
                if (ep >= l[k]) cur.af += step;
                cur.af = std::min(cur.af, limit);
            }
            flip = h[k] >= sar;
        }
        // The published stop is the one computed before any flip. A flip only resets the
        // direction, the trend start and af for the next bar.
        const double out = sar;
        if (flip) {
            cur.rising = !cur.rising;
            cur.new_trend = true;
            cur.af = step;
        }
        return out;
    }
};

namespace {

using Node = TTickFormula::Node;

// What an expression stands for while building: Null, one value for every
// bar, or a series node.
struct Operand {
    // Null is the script's null and makes most operations that touch it null as well. A scalar is
    // one script value standing for every bar.
    enum class Type { kNull, kScalar, kSeries } type = Type::kNull;
    script::Value scalar;
    Node* node = nullptr;

    static Operand Null() { return {}; }
    static Operand Scalar(script::Value v) {
        // A series value from the script has no per-bar node here, so it is not followed.
        if (v.IsNull()) return Null();
        if (v.IsSeries()) throw NotFollowed{};
        Operand o;
        o.type = Type::kScalar;
        o.scalar = std::move(v);
        return o;
    }
    static Operand Of(Node* n) {
        Operand o;
        o.type = Type::kSeries;
        o.node = n;
        return o;
    }
    bool IsNull() const { return type == Type::kNull; }
    bool IsSeries() const { return type == Type::kSeries; }
    bool IsScalar() const { return type == Type::kScalar; }
    // The scalar as the number a series operation reads it as.
    double Number() const {
        try {
            return script::ToDouble(scalar);
        } catch (const std::exception&) {
            throw NotFollowed{};
        }
    }
    // Counts, styles and periods must be scalars that convert to integers. A series or Null here
    // is not followed.
    std::int64_t Integer() const {
        if (!IsScalar()) throw NotFollowed{};
        try {
            return script::ToInteger(scalar);
        } catch (const std::exception&) {
            throw NotFollowed{};
        }
    }
};

// An output as the formula publishes it.
struct Published {
    // The lowercased output name, with a null node when the name is published without data.
    std::string name;
    const Node* node = nullptr;
};

// The series an alias of the translator names.
const std::map<std::string, std::string>& Aliases() {
    // Short aliases share the node of their full name; for example, "c" and "close" read the same
    // input.
    static const std::map<std::string, std::string> kAliases = {
        {"open", "open"},       {"o", "open"},
        {"high", "high"},       {"h", "high"},
        {"close", "close"},     {"c", "close"},
        {"low", "low"},         {"l", "low"},
        {"accept", "accept"},   {"acceptmoney", "acceptmoney"},
        {"vol", "vol"},         {"hold", "hold"},
        {"avprice", "avprice"}, {"avg", "avg"}};
    return kAliases;
}

// Names that read as fixed integers. Assigning to one of them is rejected in Statement.
const std::map<std::string, std::int64_t>& StyleConstants() {
    static const std::map<std::string, std::int64_t> kConstants = {{"line", kStyleLine},
                                                                   {"volstick", kStyleVolStick},
                                                                   {"colorstick", kStyleColorStick},
                                                                   {"linestick", kStyleLineStick},
                                                                   {"dashed", kStyleDashed},
                                                                   {"pointdot", kStylePointDot},
                                                                   {"kline", kStyleKLine},
                                                                   {"usakline", kStyleUsaKLine},
                                                                   {"doubley", 200}};
    return kConstants;
}

// Parses the formula from its tokens: Expression (relational operators), then Simple (adding),
// Term (multiplying), Factor and Primary. It appends nodes to the caller's nodes_ and published
// names to outputs_. On any construct outside this subset it throws NotFollowed.
class Builder {
  public:
    Builder(std::string_view formula, const NameValueList& params,
            const std::vector<std::string>& inputs, std::vector<std::unique_ptr<Node>>& nodes,
            std::vector<Published>& outputs)
        : nodes_(nodes), outputs_(outputs) {
        // Comments are blanked before tokenizing, and a lexer error makes the formula not
        // followed.
        try {
            toks_ = script::Tokenize(BlankComments(formula));
        } catch (const std::exception&) {
            throw NotFollowed{};
        }
        // Creates one input node per input index, only for aliases whose series appears in inputs;
        // the other aliases read as Null.
        for (const auto& [alias, series] : Aliases()) {
            const auto it = std::find(inputs.begin(), inputs.end(), series);
            if (it == inputs.end()) {
                vars_[alias] = Operand::Null();
                continue;
            }
            const auto index = static_cast<std::size_t>(it - inputs.begin());
            Node*& in = input_nodes_[index];
            if (!in) {
                in = Add(Kind::kInput);
                in->input = index;
            }
            vars_[alias] = Operand::Of(in);
        }
        // Each parameter becomes an integer variable under its lowercased name and replaces any
        // alias of that name. Its text must be a whole integer once blanks are trimmed: " 12 "
        // gives 12, while "1.5" is not followed.
        for (const auto& [name, value] : params) {
            if (name.empty()) continue;
            const std::string key = script::AsciiLower(name);
            const std::string* text = params.Find(name);
            std::int64_t v = 0;
            const std::string_view digits = TrimBlanks(text ? *text : value);
            auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
            if (digits.empty() || ec != std::errc() || p != digits.data() + digits.size())
                throw NotFollowed{};  // the interpreter's run fails on it
            vars_[key] = Operand::Scalar(script::Value::Integer(v));
        }
    }

    // Statements are separated by semicolons, and empty statements are skipped. Anything other
    // than ";" or the end after a statement makes the formula not followed.
    void Run() {
        for (;;) {
            if (Cur().kind == TokenKind::kEnd) return;
            if (IsSymbol(Symbol::kSemicolon)) {
                Next();
                continue;
            }
            Statement();
            if (IsSymbol(Symbol::kSemicolon)) {
                Next();
            } else if (Cur().kind != TokenKind::kEnd) {
                throw NotFollowed{};
            }
        }
    }

  private:
    const Token& Cur() const { return toks_[i_]; }
    // Does not advance past the kEnd token, so reading past the end keeps returning it.
    void Next() {
        if (Cur().kind != TokenKind::kEnd) ++i_;
    }
    bool IsSymbol(Symbol s) const { return Cur().kind == TokenKind::kSymbol && Cur().symbol == s; }
    bool IsKeyword(Keyword k) const {
        return Cur().kind == TokenKind::kKeyword && Cur().keyword == k;
    }
    void Expect(Symbol s) {
        if (!IsSymbol(s)) throw NotFollowed{};
        Next();
    }

    // Nodes are kept in creation order. Because operands are always built before their user, this
    // is a valid evaluation order for Append. The unique_ptr ownership keeps node addresses stable
    // as the list grows.
    Node* Add(Kind kind) {
        nodes_.push_back(std::make_unique<Node>());
        nodes_.back()->kind = kind;
        return nodes_.back().get();
    }

    // A statement is either "name := expression" or a drawing call. Reassigning a name affects
    // only later reads; nodes already built keep the operand they had.
    void Statement() {
        if (Cur().kind != TokenKind::kIdentifier) throw NotFollowed{};
        const std::string name = Cur().lower;
        Next();
        if (IsSymbol(Symbol::kAssign)) {
            if (StyleConstants().count(name)) throw NotFollowed{};
            Next();
            vars_[name] = Expression();
            return;
        }
        std::vector<Operand> args = Arguments();
        // DRAWLINE takes the data, the name and three integers, which are only checked for being
        // convertible. Data that is not a series publishes the name without data.
        if (name == "drawline") {
            if (args.size() != 5) throw NotFollowed{};
            for (std::size_t i = 1; i < 5; ++i)
                if (!args[i].IsScalar()) throw NotFollowed{};
            args[2].Integer();
            args[3].Integer();
            args[4].Integer();
            Publish(args[1], args[0].IsSeries() ? args[0].node : nullptr);
        } else if (name == "drawkline") {
            if (args.size() != 2 || !args[0].IsScalar()) throw NotFollowed{};
            // Only the low 16 bits of the style are compared, and other styles are ignored without
            // publishing anything.
            const std::int64_t style = args[1].Integer() & 0xFFFF;
            if (style == kStyleKLine || style == kStyleUsaKLine) Publish(args[0], nullptr);
        } else {
            throw NotFollowed{};
        }
    }

    // Names are compared in lowercase, so "MA5" and "ma5" count as the same name.
    void Publish(const Operand& name, const Node* data) {
        std::string text;
        try {
            text = script::ToText(name.scalar);
        } catch (const std::exception&) {
            throw NotFollowed{};
        }
        const std::string key = script::AsciiLower(text);
        // A name published twice shares one output item in the interpreter.
        for (const Published& o : outputs_)
            if (o.name == key) throw NotFollowed{};
        outputs_.push_back(Published{key, data});
    }

    // Without "(", the result is an empty list, so a function named without parentheses is called
    // with no arguments.
    std::vector<Operand> Arguments() {
        std::vector<Operand> args;
        if (!IsSymbol(Symbol::kLParen)) return args;
        Next();
        if (IsSymbol(Symbol::kRParen)) {
            Next();
            return args;
        }
        for (;;) {
            args.push_back(Expression());
            if (!IsSymbol(Symbol::kComma)) break;
            Next();
        }
        Expect(Symbol::kRParen);
        return args;
    }

    // shl and shr refuse series: a formula using them is not followed.
    static bool Multiplying(const Token& t, BinaryOp& op) {
        return script::MultiplyingOp(t, op) && op != BinaryOp::kShl && op != BinaryOp::kShr;
    }

    template <typename IsOp, typename Sub>
    Operand Level(IsOp is_op, Sub sub) {
        Operand left = sub();
        BinaryOp op;
        while (is_op(Cur(), op)) {
            Next();
            // The interpreter does not evaluate the right side of a boolean
            // that decides alone, but it must still be a formula we follow.
            Operand right = sub();
            left = Binary(op, left, right);
        }
        return left;
    }

    Operand Expression() {
        // Expression and Factor share this depth counter, which limits recursion over nested
        // parentheses and chains of unary operators to 200 levels.
        if (++depth_ > 200) throw NotFollowed{};
        Operand e = Level(script::RelationalOp, [this] { return Simple(); });
        --depth_;
        return e;
    }
    Operand Simple() {
        return Level(script::AddingOp, [this] { return Term(); });
    }
    Operand Term() {
        return Level(Multiplying, [this] { return Factor(); });
    }

    Operand Factor() {
        if (++depth_ > 200) throw NotFollowed{};
        Operand e = Primary();
        // Indexing with "[" is not supported.
        if (IsSymbol(Symbol::kLBracket)) throw NotFollowed{};
        --depth_;
        return e;
    }

    // Unary operators apply to a Factor, so -a*b parses as (-a)*b.
    Operand Primary() {
        const Token& t = Cur();
        switch (t.kind) {
            case TokenKind::kInteger:
                Next();
                return Operand::Scalar(script::Value::Integer(t.integer));
            case TokenKind::kReal:
                Next();
                return Operand::Scalar(script::Value::Real(t.real));
            case TokenKind::kString:
                Next();
                return Operand::Scalar(script::Value::Text(t.text));
            case TokenKind::kIdentifier:
                return Name();
            case TokenKind::kKeyword:
                if (t.keyword == Keyword::kNot) {
                    Next();
                    return Unary(UnaryOp::kNot, Factor());
                }
                break;
            case TokenKind::kSymbol:
                if (t.symbol == Symbol::kLParen) {
                    Next();
                    Operand e = Expression();
                    Expect(Symbol::kRParen);
                    return e;
                }
                if (t.symbol == Symbol::kMinus) {
                    Next();
                    return Unary(UnaryOp::kNeg, Factor());
                }
                if (t.symbol == Symbol::kPlus) {
                    Next();
                    return Unary(UnaryOp::kPlus, Factor());
                }
                break;
            default:
                break;
        }
        throw NotFollowed{};
    }

    // Variables and aliases are looked up first, so they shadow style constants and function
    // names. Calling a variable like a function is not followed.
    Operand Name() {
        const std::string name = Cur().lower;
        Next();
        if (auto it = vars_.find(name); it != vars_.end()) {
            if (IsSymbol(Symbol::kLParen)) throw NotFollowed{};
            return it->second;
        }
        if (auto it = StyleConstants().find(name); it != StyleConstants().end())
            return Operand::Scalar(script::Value::Integer(it->second));
        if (name == "true") return Operand::Scalar(script::Value::Boolean(true));
        if (name == "false") return Operand::Scalar(script::Value::Boolean(false));
        if (name == "null") return Operand::Null();
        return Call(name, Arguments());
    }

    // Two operands that are not series fold to a scalar. A false left side of AND, or a true left
    // side of OR, returns that left value even when the right side is a series, so no node is
    // built.
    Operand Binary(BinaryOp op, const Operand& a, const Operand& b) {
        if (!a.IsSeries() && !b.IsSeries()) {
            // Numbers: exactly what the interpreter computes, including its
            // early stop on a boolean that decides alone.
            if (a.IsScalar() && a.scalar.kind() == script::Value::Kind::kBoolean &&
                ((op == BinaryOp::kAnd && !a.scalar.boolean()) ||
                 (op == BinaryOp::kOr && a.scalar.boolean())))
                return a;
            try {
                return Operand::Scalar(script::Apply(op, a.scalar, b.scalar));
            } catch (const std::exception&) {
                throw NotFollowed{};
            }
        }
        if (a.IsScalar() && a.scalar.kind() == script::Value::Kind::kBoolean &&
            ((op == BinaryOp::kAnd && !a.scalar.boolean()) ||
             (op == BinaryOp::kOr && a.scalar.boolean())))
            return a;
        // Null combined with a series makes the whole result Null.
        if (a.IsNull() || b.IsNull()) return Operand::Null();
        Node* n = Add(Kind::kBinary);
        n->op = op;
        Bind(n, a, b);
        return Operand::Of(n);
    }

    // Folds scalars through the script. Unary plus on a series returns the same node without
    // creating a new one.
    Operand Unary(UnaryOp op, const Operand& a) {
        if (!a.IsSeries()) {
            if (a.IsNull()) return a;
            try {
                return Operand::Scalar(script::Apply(op, a.scalar));
            } catch (const std::exception&) {
                throw NotFollowed{};
            }
        }
        if (op == UnaryOp::kPlus) return a;
        Node* n = Add(Kind::kUnary);
        n->uop = op;
        n->a = a.node;
        return Operand::Of(n);
    }

    // A scalar operand is converted to a double once, here, and stored as the node's constant.
    static void Bind(Node* n, const Operand& a, const Operand& b) {
        if (a.IsSeries())
            n->a = a.node;
        else
            n->sa = a.Number();
        if (b.IsSeries())
            n->b = b.node;
        else
            n->sb = b.Number();
    }

    // A series argument ("array of Double"): Null stays Null, a number fails
    // the interpreter's run.
    static Node* SeriesArg(const Operand& o) {
        if (o.IsScalar()) throw NotFollowed{};
        return o.node;
    }

    // Builtins take precedence over the names below. In kWindows, the integer is the smallest
    // window count that gives a series.
    Operand Call(const std::string& name, std::vector<Operand> args) {
        if (const script::Builtin* b = script::FindBuiltin(name)) return CallBuiltin(*b, args);
        static const std::map<std::string, std::pair<TWindowKind, int>> kWindows = {
            {"ma", {TWindowKind::kMA, 1}},         {"sum", {TWindowKind::kSUM, 1}},
            {"wma", {TWindowKind::kWMA, 1}},       {"devsq", {TWindowKind::kDEVSQ, 1}},
            {"varp", {TWindowKind::kVARP, 1}},     {"varex", {TWindowKind::kVAREX, 2}},
            {"stdp", {TWindowKind::kSTDP, 1}},     {"std", {TWindowKind::kSTD, 2}},
            {"avedev", {TWindowKind::kAVEDEV, 1}}, {"forcast", {TWindowKind::kFORCAST, 1}},
            {"slope", {TWindowKind::kSLOPE, 1}},   {"hhv", {TWindowKind::kHHV, 1}},
            {"llv", {TWindowKind::kLLV, 1}}};
        auto arity = [&](std::size_t n) {
            if (args.size() != n) throw NotFollowed{};
        };
        if (auto it = kWindows.find(name); it != kWindows.end()) {
            arity(2);
            Node* item = SeriesArg(args[0]);
            const std::int64_t count = args[1].Integer();
            // A Null series or a count below the minimum gives Null; for example, STD(c,1) is Null
            // because STD needs 2.
            if (!item || count < it->second.second) return Operand::Null();
            // Too few bars give Null for most of these, which draws like
            // bars without a window: empty.
            Node* n = Add(Kind::kWindow);
            n->window = it->second.first;
            n->a = item;
            n->count = count;
            return Operand::Of(n);
        }
        if (name == "ref" || name == "every" || name == "exist") {
            arity(2);
            Node* item = SeriesArg(args[0]);
            const std::int64_t count = args[1].Integer();
            // REF needs a lag of at least 1, while EVERY and EXIST accept any count.
            if (!item || (name == "ref" && count < 1)) return Operand::Null();
            Node* n = Add(name == "ref"     ? Kind::kRef
                          : name == "every" ? Kind::kEvery
                                            : Kind::kExist);
            n->a = item;
            n->count = count;
            return Operand::Of(n);
        }
        // SMA(x,n,m) needs 1 <= m < n. EMA(x,n) runs with period n+1 and weight 2, so EMA(c,12)
        // uses period 13 and n must be at least 2. DMA needs a period of at least 1 and uses
        // weight 1.
        if (name == "sma" || name == "ema" || name == "dma") {
            arity(name == "sma" ? 3 : 2);
            Node* item = SeriesArg(args[0]);
            std::int64_t count = args[1].Integer();
            double m = 0;
            if (name == "sma") {
                const std::int64_t weight = args[2].Integer();
                if (!item || weight < 1 || weight >= count) return Operand::Null();
                m = static_cast<double>(weight);
            } else if (name == "ema") {
                // Keeps the increment to period n+1 from overflowing.
                if (count >= std::numeric_limits<std::int64_t>::max()) return Operand::Null();
                ++count;
                if (!item || 2 >= count) return Operand::Null();
                m = 2;
            } else {
                if (!item || count < 1) return Operand::Null();
                m = 1;
            }
            Node* n = Add(Kind::kSmooth);
            n->a = item;
            n->count = count;
            n->m = m;
            return Operand::Of(n);
        }
        if (name == "sar") {
            arity(3);
            const std::int64_t count = args[0].Integer(), s = args[1].Integer(),
                               m = args[2].Integer();
            // Reads the current meaning of "h" and "l", including any reassignment earlier in the
            // formula. Step and limit are percentages: SAR(10,2,20) gives a step of 0.02 and a
            // limit of 0.2.
            const Operand high = vars_at("h"), low = vars_at("l");
            if (!high.IsSeries() || !low.IsSeries() || s > m || count < 2) return Operand::Null();
            Node* n = Add(Kind::kSar);
            n->a = high.node;
            n->b = low.node;
            n->count = count;
            n->step = static_cast<double>(s) / 100;
            n->limit = static_cast<double>(m) / 100;
            return Operand::Of(n);
        }
        if (name == "ifthen" || name == "between") {
            arity(3);
            if (args[0].IsNull() || args[1].IsNull() || args[2].IsNull()) return Operand::Null();
            Node* n = Add(name == "ifthen" ? Kind::kIfThen : Kind::kBetween);
            // The condition must be a series: SeriesArg rejects a number, and Null was already
            // handled above.
            n->a = SeriesArg(args[0]);
            Bind(n, args[0], args[1]);
            if (args[2].IsSeries())
                n->c = args[2].node;
            else
                n->sc = args[2].Number();
            return Operand::Of(n);
        }
        if (name == "max" || name == "min" || name == "range" || name == "cross") {
            arity(2);
            if (args[0].IsNull() || args[1].IsNull()) return Operand::Null();
            // MAX and MIN of two numbers fold to a real, while RANGE and CROSS of two numbers give
            // Null.
            if (!args[0].IsSeries() && !args[1].IsSeries()) {
                if (name == "range" || name == "cross") return Operand::Null();
                const double x = args[0].Number(), y = args[1].Number();
                return Operand::Scalar(
                    script::Value::Real(name == "max" ? std::max(x, y) : std::min(x, y)));
            }
            Node* n = Add(name == "max"     ? Kind::kMax
                          : name == "min"   ? Kind::kMin
                          : name == "range" ? Kind::kRange
                                            : Kind::kCross);
            Bind(n, args[0], args[1]);
            return Operand::Of(n);
        }
        throw NotFollowed{};
    }

    Operand vars_at(const std::string& alias) const {
        auto it = vars_.find(alias);
        return it == vars_.end() ? Operand::Null() : it->second;
    }

    // LENGTH is refused, and all-scalar calls are evaluated once. Once any argument is a series,
    // any Null argument makes the result Null. POW combines its two operands per bar, and any
    // other builtin becomes a per-bar map of its first argument.
    Operand CallBuiltin(const script::Builtin& b, std::vector<Operand>& args) {
        if (args.size() != static_cast<std::size_t>(b.arity)) throw NotFollowed{};
        const std::string upper(b.name);
        if (upper == "LENGTH") throw NotFollowed{};  // changes with the bar count
        bool any_series = false;
        for (const Operand& a : args) any_series = any_series || a.IsSeries();
        if (!any_series) {
            std::array<script::Value, 2> vals;
            for (std::size_t i = 0; i < args.size(); ++i) vals[i] = args[i].scalar;
            try {
                return Operand::Scalar(b.fn(vals.data()));
            } catch (const std::exception&) {
                throw NotFollowed{};
            }
        }
        for (const Operand& a : args)
            if (a.IsNull()) return Operand::Null();
        if (upper == "POW") {
            Node* n = Add(Kind::kPow);
            Bind(n, args[0], args[1]);
            return Operand::Of(n);
        }
        Node* n = Add(Kind::kMap);
        n->builtin = &b;
        n->a = args[0].node;
        return Operand::Of(n);
    }

    std::vector<Token> toks_;
    // The position of the current token in toks_.
    std::size_t i_ = 0;
    int depth_ = 0;
    // Lowercased names mapped to what they currently stand for: aliases, parameters and assigned
    // variables.
    std::map<std::string, Operand> vars_;
    // The node created for each input index, so that aliases of the same series share it.
    std::map<std::size_t, Node*> input_nodes_;
    std::vector<std::unique_ptr<Node>>& nodes_;
    std::vector<Published>& outputs_;
};

}  // namespace

// Defined here because Node is a complete type only in this file, and destroying nodes_ needs
// that.
TTickFormula::TTickFormula() = default;
TTickFormula::~TTickFormula() = default;

// When building stops with NotFollowed, the partly built formula is discarded and nullptr is
// returned. Output nodes point into nodes_, which f owns, so they stay valid for as long as f
// lives.
std::unique_ptr<TTickFormula> TTickFormula::Build(std::string_view formula,
                                                  const NameValueList& params,
                                                  const std::vector<std::string>& inputs) {
    std::unique_ptr<TTickFormula> f(new TTickFormula());
    std::vector<Published> outputs;
    try {
        Builder(formula, params, inputs, f->nodes_, outputs).Run();
    } catch (const NotFollowed&) {
        return nullptr;
    }
    for (const Published& o : outputs) f->outputs_.push_back(Output{o.name, o.node});
    f->input_count_ = inputs.size();
    return f;
}

// Clears every value and running state but keeps the graph, so the same formula can be evaluated
// again from bar 0.
void TTickFormula::Reset() {
    for (auto& n : nodes_) {
        n->v.clear();
        n->prev = n->cur = State{};
    }
    bars_ = 0;
}

// Record i starts at records + i*stride. The reserve leaves room for 64 more live bars before the
// series grow again.
void TTickFormula::Load(const double* records, std::size_t count, std::size_t stride) {
    Reset();
    for (auto& n : nodes_) n->v.reserve(count + 64);
    for (std::size_t i = 0; i < count; ++i) Append(records + i * stride);
}

// Copying cur into prev commits the last result for the previous bar. All nodes then compute the
// new bar in creation order, so every operand's bar k is ready before its user reads it.
void TTickFormula::Append(const double* bar) {
    for (auto& n : nodes_) {
        n->prev = n->cur;
        n->v.push_back(0);
    }
    ++bars_;
    const std::size_t k = bars_ - 1;
    for (auto& n : nodes_) n->v[k] = n->Compute(k, bar);
}

// Recomputes the newest bar from the state before it, which suits a bar that is still changing.
// With no bars yet, it appends instead.
void TTickFormula::UpdateLast(const double* bar) {
    if (bars_ == 0) {
        Append(bar);
        return;
    }
    const std::size_t k = bars_ - 1;
    for (auto& n : nodes_) n->v[k] = n->Compute(k, bar);
}

// at() throws std::out_of_range for an index outside the outputs.
const std::string& TTickFormula::OutputName(int i) const {
    return outputs_.at(static_cast<std::size_t>(i)).name;
}

// An output published without data, or a formula with no bars yet, gives kEmptyMarker.
double TTickFormula::Newest(int i) const {
    const Node* n = outputs_.at(static_cast<std::size_t>(i)).node;
    return n && bars_ > 0 ? n->v[bars_ - 1] : kEmptyMarker;
}

// An output without data returns a shared empty series instead of a dangling reference.
const Series& TTickFormula::Bars(int i) const {
    static const Series kNone;
    const Node* n = outputs_.at(static_cast<std::size_t>(i)).node;
    return n ? n->v : kNone;
}

}  // namespace cl::indicator
