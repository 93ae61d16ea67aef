/*
 * Implements the built-in routines and the fixed table that names them. Each one-argument numeric
 * routine pairs a per-bar kernel, a plain function on a double, with a shared wrapper.
 * RealFunction sends a series through MapSeries, where an empty or non-finite bar becomes the
 * empty marker. It checks a scalar instead and raises EArithmeticError when the kernel leaves its
 * domain. FindBuiltin finds a table entry by name ignoring ASCII case, and BuiltinBar gets back
 * the kernel of an entry by comparing its routine pointer.
 */
#include "indicator/script/builtins.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "indicator/script/operators.h"

namespace cl::indicator::script {

namespace {

double AbsBar(double x) {
    return std::fabs(x);
}
double SqrtBar(double x) {
    // A negative input gives NaN, not an exception, so the caller's finite check decides the
    // outcome: a series bar becomes the empty marker and a scalar raises.
    return x < 0 ? NAN : std::sqrt(x);
}
double Log10Bar(double x) {
    // Zero is excluded along with negatives, because log10(0) is minus infinity, which the finite
    // check would reject anyway.
    return x <= 0 ? NAN : std::log10(x);
}
double LnBar(double x) {
    return x <= 0 ? NAN : std::log(x);
}
double ExpBar(double x) {
    return std::exp(x);
}
double RoundBar(double x) {
    return std::round(x);
}

template <typename Fn>
Value MapSeries(const Series& x, Fn fn) {
    // The output has one bar per input bar, so bar i of the result always comes from bar i of x.
    Series out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (IsEmpty(x[i])) {
            out[i] = kEmptyMarker;
        } else {
            double r = fn(x[i]);
            // A NaN or infinite kernel result, for example SQRT of a bar holding -4, is stored as
            // the empty marker rather than raised, so one bad bar does not stop the series.
            out[i] = std::isfinite(r) ? r : kEmptyMarker;
        }
    }
    return Value::Array(std::move(out));
}

// A real-valued routine: bar by bar on a series, checked on a scalar.
template <typename Fn>
Value RealFunction(const Value& v, const char* name, Fn fn) {
    // Null gives Null without calling the kernel.
    if (v.IsNull()) return Value();
    if (v.IsSeries()) return MapSeries(v.AsSeries(), fn);
    double x = ToDouble(v);
    // One bar without a value (X[i] on a warm-up bar) stays without one.
    if (IsEmpty(x)) return Value::Real(kEmptyMarker);
    double r = fn(x);
    if (!std::isfinite(r)) {
        // Example: SQRT(-4) on a scalar gets NaN from SqrtBar and raises here, with a message
        // naming SQRT and the formatted -4.
        throw EArithmeticError(std::string(name) + " is not defined for " + FormatNumber(x));
    }
    return Value::Real(r);
}

Value Abs(const Value* a) {
    const Value& v = a[0];
    // Integers and Booleans stay integral, so ABS(-5) gives Integer 5 and not Real 5.0. The
    // negation is done in unsigned arithmetic, which keeps it free of signed overflow.
    if (v.kind() == Value::Kind::kInteger || v.kind() == Value::Kind::kBoolean) {
        std::int64_t i = ToInteger(v);
        return Value::Integer(i < 0 ? static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(i))
                                    : i);
    }
    if (v.IsString()) {
        std::int64_t i = 0;
        // A string that parses as an integer, such as '-7', goes through the integer path above by
        // a call on a one-element array and gives 7. Any other string falls through to the real
        // path.
        if (ParseInteger(v.text(), i)) return Abs(std::array{Value::Integer(i)}.data());
    }
    return RealFunction(v, "ABS", AbsBar);
}

Value Sqrt(const Value* a) {
    return RealFunction(a[0], "SQRT", SqrtBar);
}

Value Log10(const Value* a) {
    return RealFunction(a[0], "LOG", Log10Bar);
}

Value Ln(const Value* a) {
    return RealFunction(a[0], "LN", LnBar);
}

Value Exp(const Value* a) {
    return RealFunction(a[0], "EXP", ExpBar);
}

Value Round(const Value* a) {
    const Value& v = a[0];
    if (v.IsNull()) return Value();
    if (v.IsSeries()) return MapSeries(v.AsSeries(), RoundBar);
    // An empty-marker real is returned as it is instead of being converted to an integer.
    if (v.kind() == Value::Kind::kDouble && IsEmpty(v.real())) return v;
    // A scalar result is an Integer, while series bars stay doubles that std::round has rounded
    // half away from zero.
    return Value::Integer(ToInteger(Value::Real(ToDouble(v))));
}

Value Pow(const Value* a) {
    const Value& b = a[0];
    const Value& e = a[1];
    if (b.IsNull() || e.IsNull()) return Value();
    if (!b.IsSeries() && !e.IsSeries()) {
        double x = ToDouble(b), y = ToDouble(e);
        // An empty marker on either side makes the result empty without raising.
        if (IsEmpty(x) || IsEmpty(y)) return Value::Real(kEmptyMarker);
        double r = std::pow(x, y);
        if (!std::isfinite(r)) {
            throw EArithmeticError("POW is not defined for " + FormatNumber(x) + " and " +
                                   FormatNumber(y));
        }
        return Value::Real(r);
    }
    // Broadcast the scalar side exactly like the arithmetic operators do.
    double sb = b.IsSeries() ? 0 : ToDouble(b);
    double se = e.IsSeries() ? 0 : ToDouble(e);
    std::size_t n = b.IsSeries() ? b.AsSeries().size() : e.AsSeries().size();
    // With two series the result is as long as the shorter one: lengths 5 and 3 give 3 bars. With
    // one series, that series' length is used.
    if (b.IsSeries() && e.IsSeries()) n = std::min(n, e.AsSeries().size());
    Series out(n);
    for (std::size_t i = 0; i < n; ++i) {
        double x = b.IsSeries() ? b.AsSeries()[i] : sb;
        double y = e.IsSeries() ? e.AsSeries()[i] : se;
        double r = (IsEmpty(x) || IsEmpty(y)) ? kEmptyMarker : std::pow(x, y);
        // A non-finite power in a bar, such as a negative base with a fractional exponent, becomes
        // the empty marker and is not raised.
        out[i] = std::isfinite(r) ? r : kEmptyMarker;
    }
    return Value::Array(std::move(out));
}

Value Length(const Value* a) {
    const Value& v = a[0];
    // LENGTH of Null is 0 rather than Null, unlike the other routines.
    if (v.IsNull()) return Value::Integer(0);
    if (v.IsSeries()) return Value::Integer(static_cast<std::int64_t>(v.AsSeries().size()));
    if (v.IsString()) {
        std::int64_t chars = 0;
        for (char c : v.text()) {
            // Counts UTF-8 code points by skipping continuation bytes (10xxxxxx), so a two-byte
            // letter counts once.
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
        }
        return Value::Integer(chars);
    }
    throw EConversionError("LENGTH needs a series or a string, not " +
                           std::string(KindName(v.kind())));
}

// Names are stored in upper case; FindBuiltin folds its query to match them.
constexpr std::array<Builtin, 8> kBuiltins = {{
    {"ABS", 1, &Abs},
    {"SQRT", 1, &Sqrt},
    {"POW", 2, &Pow},
    {"LOG", 1, &Log10},
    {"LN", 1, &Ln},
    {"EXP", 1, &Exp},
    {"ROUND", 1, &Round},
    {"LENGTH", 1, &Length},
}};

}  // namespace

double BuiltinBar(const Builtin& b, double x) {
    // The routine is identified by its function pointer because the table stores no kernel. POW
    // and LENGTH have no one-argument kernel and reach NAN.
    if (b.fn == &Abs) return AbsBar(x);
    if (b.fn == &Sqrt) return SqrtBar(x);
    if (b.fn == &Log10) return Log10Bar(x);
    if (b.fn == &Ln) return LnBar(x);
    if (b.fn == &Exp) return ExpBar(x);
    if (b.fn == &Round) return RoundBar(x);
    return NAN;
}

const Builtin* FindBuiltin(std::string_view lower_name) {
    for (const Builtin& b : kBuiltins) {
        // A length mismatch rules out the entry before any characters are compared.
        if (b.name.size() != lower_name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < b.name.size() && same; ++i) {
            // Folds the query's ASCII letters to upper case before comparing, so 'sqrt', 'Sqrt'
            // and 'SQRT' all match. Bytes that are not ASCII letters must match exactly.
            same = b.name[i] == (lower_name[i] >= 'a' && lower_name[i] <= 'z'
                                     ? static_cast<char>(lower_name[i] - 'a' + 'A')
                                     : lower_name[i]);
        }
        if (same) return &b;
    }
    return nullptr;
}

}  // namespace cl::indicator::script
