// Variant values of the formula interpreter and their conversions.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace cl::indicator {

// A bar without a value in an indicator series: the largest finite double.
// Charts skip such bars; every series routine propagates it.
inline constexpr double kEmptyMarker = std::numeric_limits<double>::max();

inline bool IsEmpty(double v) {
    return v == kEmptyMarker;
}

}  // namespace cl::indicator

namespace cl::indicator::script {

using Series = std::vector<double>;

// Raised when a value cannot be read as the kind an operation needs (a text
// that is not a number, a scalar where a series is required, Null as a
// condition). Ends the run that raised it.
class EConversionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A script value: Null, Integer, Double, Boolean, String or a series of
// doubles (lower bound 0). Series are shared copy-on-write, so handing a
// series from the memory list to a script variable costs no copy until one
// side writes to it. Not thread-safe: a value and its copies belong to one
// thread at a time.
class Value {
  public:
    enum class Kind : std::uint8_t { kNull, kInteger, kDouble, kBoolean, kString, kSeries };

    Value() = default;

    static Value Integer(std::int64_t v) { return Value(Storage(std::in_place_index<1>, v)); }
    static Value Real(double v) { return Value(Storage(std::in_place_index<2>, v)); }
    static Value Boolean(bool v) { return Value(Storage(std::in_place_index<3>, v)); }
    static Value Text(std::string v) {
        return Value(Storage(std::in_place_index<4>, std::move(v)));
    }
    static Value Array(Series v) {
        return Value(Storage(std::in_place_index<5>, std::make_shared<Series>(std::move(v))));
    }
    // A series of `count` bars, all holding `fill`.
    static Value Filled(std::size_t count, double fill) { return Array(Series(count, fill)); }

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool IsNull() const { return kind() == Kind::kNull; }
    bool IsSeries() const { return kind() == Kind::kSeries; }
    bool IsString() const { return kind() == Kind::kString; }
    // Integer, Double or Boolean.
    bool IsNumber() const {
        auto k = kind();
        return k == Kind::kInteger || k == Kind::kDouble || k == Kind::kBoolean;
    }

    // Direct access; the caller has checked the kind.
    std::int64_t integer() const { return std::get<1>(v_); }
    double real() const { return std::get<2>(v_); }
    bool boolean() const { return std::get<3>(v_); }
    const std::string& text() const { return std::get<4>(v_); }

    // The bars of a series value; EConversionError for any other kind.
    const Series& AsSeries() const;
    // Writable bars of a series value, unshared first so that other holders
    // of the same series keep their bars. EConversionError for other kinds.
    Series& MutableSeries();
    // True for a series another value also holds (MutableSeries would copy it).
    bool SharedSeries() const { return IsSeries() && std::get<5>(v_).use_count() > 1; }

  private:
    using Storage = std::variant<std::monostate, std::int64_t, double, bool, std::string,
                                 std::shared_ptr<Series>>;
    explicit Value(Storage s) : v_(std::move(s)) {}
    Storage v_;
};

// Name of a kind as it appears in error messages ("Integer", "Series", ...).
std::string_view KindName(Value::Kind kind);

// Conversions with the variant rules the engine relies on. Each raises
// EConversionError when the value cannot be read as the requested type:
// Null and series never convert to scalars; a string converts when its
// trimmed text is a number ("$FF" hexadecimal allowed for integers); a
// double converts to an integer by rounding to nearest, halves away from
// zero; booleans read as 1 and 0.
std::int64_t ToInteger(const Value& v);
double ToDouble(const Value& v);
bool ToBoolean(const Value& v);
std::string ToText(const Value& v);

// Parses a whole, trimmed text as a number; false when it is not one.
// Locale-independent: the decimal separator is always '.'.
bool ParseNumber(std::string_view text, double& out);
bool ParseInteger(std::string_view text, std::int64_t& out);

// Shortest text that reads back as the same double; locale-independent.
std::string FormatNumber(double v);

}  // namespace cl::indicator::script
