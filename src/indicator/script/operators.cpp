/*
 * Carries out the script's binary and unary operators on Values. Apply sends any operation with a
 * series operand to SeriesOp, which walks the bars with a stride of 0 for a scalar side and may
 * write into a spare operand's storage. Without a series, comparisons go to Compare, logical
 * operators to Logical and the rest to Arithmetic. An empty bar, or a result that is not finite,
 * stays or becomes the empty marker, and a null operand gives null, except that Compare always
 * answers with a boolean. Integer +, -, * and negation wrap on overflow, and SeriesBar applies the
 * per-bar rule to one pair of bars.
 */
#include "indicator/script/operators.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace cl::indicator::script {

namespace {

// Every operator declared at or after kEq counts as a comparison, so the comparisons must stay
// last in BinaryOp's order, or Apply would send another operator to Compare.
bool IsComparison(BinaryOp op) {
    return op >= BinaryOp::kEq;
}

bool IsLogical(BinaryOp op) {
    return op == BinaryOp::kAnd || op == BinaryOp::kOr || op == BinaryOp::kXor;
}

// One bar of a series operation, both operands known to hold values.
double BarOp(BinaryOp op, double x, double y) {
    // Unlike scalar arithmetic, a zero divisor gives an empty bar instead of an error: 5 / 0 on a
    // bar is empty. Logical operators treat any nonzero bar as true and answer 1 or 0. Shifts
    // never reach here from SeriesOp, and they fall through to the empty marker.
    switch (op) {
        case BinaryOp::kAdd:
            return x + y;
        case BinaryOp::kSub:
            return x - y;
        case BinaryOp::kMul:
            return x * y;
        case BinaryOp::kDiv:
            return y == 0.0 ? kEmptyMarker : x / y;
        case BinaryOp::kIntDiv:
            return y == 0.0 ? kEmptyMarker : std::trunc(x / y);
        case BinaryOp::kMod:
            return y == 0.0 ? kEmptyMarker : std::fmod(x, y);
        case BinaryOp::kAnd:
            return (x != 0.0 && y != 0.0) ? 1.0 : 0.0;
        case BinaryOp::kOr:
            return (x != 0.0 || y != 0.0) ? 1.0 : 0.0;
        case BinaryOp::kXor:
            return ((x != 0.0) != (y != 0.0)) ? 1.0 : 0.0;
        case BinaryOp::kEq:
            return x == y ? 1.0 : 0.0;
        case BinaryOp::kNe:
            return x != y ? 1.0 : 0.0;
        case BinaryOp::kLt:
            return x < y ? 1.0 : 0.0;
        case BinaryOp::kLe:
            return x <= y ? 1.0 : 0.0;
        case BinaryOp::kGt:
            return x > y ? 1.0 : 0.0;
        case BinaryOp::kGe:
            return x >= y ? 1.0 : 0.0;
        case BinaryOp::kShl:
        case BinaryOp::kShr:
            break;
    }
    return kEmptyMarker;
}

// Infinity and NaN become the empty marker, so 1e308 * 10 yields an empty bar, not a huge one.
inline double Finite(double r) {
    return std::isfinite(r) ? r : kEmptyMarker;
}

// The loops are written out per operator so the compiler can vectorise the
// common arithmetic cases; these run for every bar of every indicator.
template <typename Fn>
void ZipInto(Series& out, const double* x, std::size_t xs, const double* y, std::size_t ys, Fn fn) {
    // A stride of 0 repeats a scalar on every bar. Series [1,2,3] + scalar 10 reads x at 0,1,2 and
    // y always at 0, giving [11,12,13]. Either side empty makes the bar empty.
    const std::size_t n = out.size();
    for (std::size_t i = 0; i < n; ++i) {
        const double a = x[i * xs];
        const double b = y[i * ys];
        out[i] = (IsEmpty(a) || IsEmpty(b)) ? kEmptyMarker : Finite(fn(a, b));
    }
}

// `spare`, when given, may take the result: an operand nobody else holds,
// whose bars are then overwritten (each bar is read before it is written).
Value SeriesOp(BinaryOp op, const Value& a, const Value& b, Value* spare_a = nullptr,
               Value* spare_b = nullptr) {
    // This check comes before the null test, so a shift with a series raises even when the other
    // operand is null.
    if (op == BinaryOp::kShl || op == BinaryOp::kShr) {
        throw EConversionError(std::string("Operator '") + std::string(OperatorText(op)) +
                               "' needs integers, not a series");
    }
    if (a.IsNull() || b.IsNull()) return Value();
    double sa = 0, sb = 0;
    const double* x = nullptr;
    const double* y = nullptr;
    std::size_t xs = 1, ys = 1, n = 0;
    if (a.IsSeries()) {
        x = a.AsSeries().data();
        n = a.AsSeries().size();
    } else {
        sa = ToDouble(a);
        x = &sa;
        xs = 0;
    }
    if (b.IsSeries()) {
        y = b.AsSeries().data();
        // Two series of different lengths give a result as long as the shorter: 100 bars and 80
        // bars make 80.
        n = a.IsSeries() ? std::min(n, b.AsSeries().size()) : b.AsSeries().size();
    } else {
        sb = ToDouble(b);
        y = &sb;
        ys = 0;
    }
    Value* into = nullptr;
    // spare_a is tried before spare_b. A spare is taken only when it holds a series no one else
    // shares and it has room for n bars. Writing into it works because bar i of each operand is
    // read before out[i] is written.
    for (Value* v : {spare_a, spare_b}) {
        if (v && v->IsSeries() && !v->SharedSeries() && v->AsSeries().size() >= n) {
            into = v;
            break;
        }
    }
    Series fresh;
    Series& out = into ? into->MutableSeries() : fresh;
    // Shortening keeps the bars read below where they are.
    out.resize(n);
    switch (op) {
        case BinaryOp::kAdd:
            ZipInto(out, x, xs, y, ys, [](double p, double q) { return p + q; });
            break;
        case BinaryOp::kSub:
            ZipInto(out, x, xs, y, ys, [](double p, double q) { return p - q; });
            break;
        case BinaryOp::kMul:
            ZipInto(out, x, xs, y, ys, [](double p, double q) { return p * q; });
            break;
        default:
            ZipInto(out, x, xs, y, ys, [op](double p, double q) { return BarOp(op, p, q); });
            break;
    }
    // Returning a spare moves its series out, so the caller must not use that spare afterwards.
    return into ? std::move(*into) : Value::Array(std::move(fresh));
}

bool IsIntegral(const Value& v) {
    return v.kind() == Value::Kind::kInteger || v.kind() == Value::Kind::kBoolean;
}

// A string operand meeting a number is read as the number it spells.
Value Numeric(const Value& v) {
    if (!v.IsString()) return v;
    std::int64_t i = 0;
    if (ParseInteger(v.text(), i)) return Value::Integer(i);
    return Value::Real(ToDouble(v));
}

// The sums go through uint64, so overflow wraps modulo 2^64 instead of being undefined: INT64_MAX
// + 1 gives INT64_MIN.
std::int64_t WrapAdd(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
std::int64_t WrapSub(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
std::int64_t WrapMul(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

// With a null operand only equality answers anything other than false: two nulls are equal, and
// null < 3 is false. Two strings compare by std::string::compare. Two integral operands compare as
// int64, keeping integers above 2^53 exact, and any other mix compares as double.
Value Compare(BinaryOp op, const Value& a, const Value& b) {
    int c = 0;
    if (a.IsNull() || b.IsNull()) {
        const bool same = a.IsNull() && b.IsNull();
        if (op == BinaryOp::kEq) return Value::Boolean(same);
        if (op == BinaryOp::kNe) return Value::Boolean(!same);
        return Value::Boolean(false);
    }
    if (a.IsString() && b.IsString()) {
        int r = a.text().compare(b.text());
        c = r < 0 ? -1 : (r > 0 ? 1 : 0);
    } else {
        Value x = Numeric(a), y = Numeric(b);
        if (IsIntegral(x) && IsIntegral(y)) {
            std::int64_t p = ToInteger(x), q = ToInteger(y);
            c = p < q ? -1 : (p > q ? 1 : 0);
        } else {
            double p = ToDouble(x), q = ToDouble(y);
            c = p < q ? -1 : (p > q ? 1 : 0);
        }
    }
    // The default case stands for kGe, since Apply sends only comparisons here.
    switch (op) {
        case BinaryOp::kEq:
            return Value::Boolean(c == 0);
        case BinaryOp::kNe:
            return Value::Boolean(c != 0);
        case BinaryOp::kLt:
            return Value::Boolean(c < 0);
        case BinaryOp::kLe:
            return Value::Boolean(c <= 0);
        case BinaryOp::kGt:
            return Value::Boolean(c > 0);
        default:
            return Value::Boolean(c >= 0);
    }
}

// Two Integers combine bitwise: 6 and 3 gives 2. Any other pair, such as a Boolean with an
// Integer, is reduced to booleans first.
Value Logical(BinaryOp op, const Value& a, const Value& b) {
    if (a.IsNull() || b.IsNull()) return Value();
    if (a.kind() == Value::Kind::kInteger && b.kind() == Value::Kind::kInteger) {
        std::int64_t p = a.integer(), q = b.integer();
        if (op == BinaryOp::kAnd) return Value::Integer(p & q);
        if (op == BinaryOp::kOr) return Value::Integer(p | q);
        return Value::Integer(p ^ q);
    }
    bool p = ToBoolean(a), q = ToBoolean(b);
    if (op == BinaryOp::kAnd) return Value::Boolean(p && q);
    if (op == BinaryOp::kOr) return Value::Boolean(p || q);
    return Value::Boolean(p != q);
}

// One bar read out of a series (X[i]) on a warm-up bar holds the empty
// marker; it must stay empty through arithmetic, or M[i] / 2 would draw as
// a huge number.
bool IsEmptyScalar(const Value& v) {
    return v.kind() == Value::Kind::kDouble && IsEmpty(v.real());
}

// A scalar result that is not a finite number has no value, like a bar of a
// series operation.
Value RealResult(double r) {
    return Value::Real(Finite(r));
}

// Only + joins two strings. Any other operator, or a string paired with a number, goes through
// Numeric. An empty scalar bar makes the result empty, except for shifts.
Value Arithmetic(BinaryOp op, const Value& a, const Value& b) {
    if (a.IsNull() || b.IsNull()) return Value();
    if (op == BinaryOp::kAdd && a.IsString() && b.IsString()) {
        return Value::Text(a.text() + b.text());
    }
    Value x = Numeric(a), y = Numeric(b);
    if (op != BinaryOp::kShl && op != BinaryOp::kShr && (IsEmptyScalar(x) || IsEmptyScalar(y))) {
        return Value::Real(kEmptyMarker);
    }
    const bool integral = IsIntegral(x) && IsIntegral(y);
    switch (op) {
        case BinaryOp::kAdd:
            return integral ? Value::Integer(WrapAdd(ToInteger(x), ToInteger(y)))
                            : RealResult(ToDouble(x) + ToDouble(y));
        case BinaryOp::kSub:
            return integral ? Value::Integer(WrapSub(ToInteger(x), ToInteger(y)))
                            : RealResult(ToDouble(x) - ToDouble(y));
        case BinaryOp::kMul:
            return integral ? Value::Integer(WrapMul(ToInteger(x), ToInteger(y)))
                            : RealResult(ToDouble(x) * ToDouble(y));
        // "/" always gives a real, so 7 / 2 is 3.5. A zero divisor raises here, while a series bar
        // would only become empty.
        case BinaryOp::kDiv: {
            double q = ToDouble(y);
            if (q == 0.0) throw EArithmeticError("Division by zero");
            return RealResult(ToDouble(x) / q);
        }
        case BinaryOp::kIntDiv:
        case BinaryOp::kMod: {
            // div and mod convert both operands with ToInteger even when they are reals.
            std::int64_t p = ToInteger(x), q = ToInteger(y);
            if (q == 0) throw EArithmeticError("Division by zero");
            // The one quotient that does not fit: wrap like the other integer operators.
            if (q == -1) return Value::Integer(op == BinaryOp::kIntDiv ? WrapSub(0, p) : 0);
            // C++ division truncates toward zero, so -7 div 2 is -3 and -7 mod 2 is -1. The q ==
            // -1 case above keeps INT64_MIN div -1 from trapping: it wraps to INT64_MIN, and mod
            // gives 0.
            return Value::Integer(op == BinaryOp::kIntDiv ? p / q : p % q);
        }
        case BinaryOp::kShl:
        case BinaryOp::kShr: {
            // Only the low six bits of the count are used, so shl 65 shifts by 1. shr shifts the
            // unsigned value, so -1 shr 60 gives 15.
            auto p = static_cast<std::uint64_t>(ToInteger(x));
            auto q = static_cast<unsigned>(ToInteger(y) & 63);
            return Value::Integer(
                static_cast<std::int64_t>(op == BinaryOp::kShl ? p << q : p >> q));
        }
        // Comparisons and logical operators reach Arithmetic only through a wrong route, and they
        // yield null here.
        default:
            return Value();
    }
}

}  // namespace

// The series check comes first, so comparing a series yields a series of 1/0 bars, not a boolean.
Value Apply(BinaryOp op, const Value& a, const Value& b) {
    if (a.IsSeries() || b.IsSeries()) return SeriesOp(op, a, b);
    if (IsComparison(op)) return Compare(op, a, b);
    if (IsLogical(op)) return Logical(op, a, b);
    return Arithmetic(op, a, b);
}

// Spares matter only for series operations; scalar operations ignore them.
Value Apply(BinaryOp op, const Value& a, const Value& b, Value* spare_a, Value* spare_b) {
    if (a.IsSeries() || b.IsSeries()) return SeriesOp(op, a, b, spare_a, spare_b);
    return Apply(op, a, b);
}

// On a series, + returns the operand as it is, - negates each bar, and not gives 1 where a bar is
// 0 and 0 elsewhere, with empty bars kept. On a scalar, not complements an Integer bitwise (5
// gives -6) and negates anything else as a boolean.
Value Apply(UnaryOp op, const Value& a) {
    if (a.IsNull()) return Value();
    if (a.IsSeries()) {
        const Series& x = a.AsSeries();
        if (op == UnaryOp::kPlus) return a;
        Series out(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (IsEmpty(x[i])) {
                out[i] = kEmptyMarker;
            } else if (op == UnaryOp::kNeg) {
                out[i] = -x[i];
            } else {
                out[i] = x[i] == 0.0 ? 1.0 : 0.0;
            }
        }
        return Value::Array(std::move(out));
    }
    if (op == UnaryOp::kNot) {
        if (a.kind() == Value::Kind::kInteger) return Value::Integer(~a.integer());
        return Value::Boolean(!ToBoolean(a));
    }
    Value x = Numeric(a);
    if (IsEmptyScalar(x)) return x;
    // Unary + turns a Boolean into an Integer. Negating an integral value wraps, so -INT64_MIN
    // stays INT64_MIN.
    if (op == UnaryOp::kPlus)
        return x.kind() == Value::Kind::kBoolean ? Value::Integer(ToInteger(x)) : x;
    if (IsIntegral(x)) return Value::Integer(WrapSub(0, ToInteger(x)));
    return Value::Real(-ToDouble(x));
}

// Gives the same result as one bar of SeriesOp for a single pair of values, except that shifts are
// not rejected and just give an empty bar.
double SeriesBar(BinaryOp op, double x, double y) {
    if (IsEmpty(x) || IsEmpty(y)) return kEmptyMarker;
    switch (op) {
        case BinaryOp::kAdd:
            return Finite(x + y);
        case BinaryOp::kSub:
            return Finite(x - y);
        case BinaryOp::kMul:
            return Finite(x * y);
        default:
            return Finite(BarOp(op, x, y));
    }
}

// Supplies operator spellings for messages such as SeriesOp's shift error. "?" covers a value
// outside the enum.
std::string_view OperatorText(BinaryOp op) {
    switch (op) {
        case BinaryOp::kAdd:
            return "+";
        case BinaryOp::kSub:
            return "-";
        case BinaryOp::kMul:
            return "*";
        case BinaryOp::kDiv:
            return "/";
        case BinaryOp::kIntDiv:
            return "div";
        case BinaryOp::kMod:
            return "mod";
        case BinaryOp::kAnd:
            return "and";
        case BinaryOp::kOr:
            return "or";
        case BinaryOp::kXor:
            return "xor";
        case BinaryOp::kShl:
            return "shl";
        case BinaryOp::kShr:
            return "shr";
        case BinaryOp::kEq:
            return "=";
        case BinaryOp::kNe:
            return "<>";
        case BinaryOp::kLt:
            return "<";
        case BinaryOp::kLe:
            return "<=";
        case BinaryOp::kGt:
            return ">";
        case BinaryOp::kGe:
            return ">=";
    }
    return "?";
}

}  // namespace cl::indicator::script
