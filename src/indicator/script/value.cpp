/*
 * Implements the reading side of Value: series access with copy-on-write, kind names for messages,
 * locale-independent number parsing and formatting, and the conversions to Integer, Double,
 * Boolean and String. Each conversion switches on the value's kind, reads strings through
 * ParseInteger and ParseNumber, and ends in Fail for any kind or text it cannot read. Fail builds
 * one message format and throws EConversionError, which the script run reports as its error.
 */
#include "indicator/script/value.h"

#include <charconv>
#include <cmath>

namespace cl::indicator::script {

namespace {

// Drops every byte up to and including space at both ends, so tabs and line breaks go too, while
// bytes of 0x80 and above, as in UTF-8 text, are kept.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

// Strings are quoted and other kinds named: converting the text abc to Integer gives "Conversion
// error: could not convert 'abc' (String) to Integer".
[[noreturn]] void Fail(const Value& v, std::string_view target) {
    std::string msg = "Conversion error: could not convert ";
    if (v.IsString()) {
        msg += "'" + v.text() + "' (String)";
    } else {
        msg += KindName(v.kind());
    }
    msg += " to ";
    msg += target;
    throw EConversionError(msg);
}

}  // namespace

const Series& Value::AsSeries() const {
    if (!IsSeries()) Fail(*this, "a series");
    // Index 5 of the variant is the shared pointer to the bars.
    return *std::get<5>(v_);
}

Series& Value::MutableSeries() {
    if (!IsSeries()) Fail(*this, "a series");
    auto& ptr = std::get<5>(v_);
    // Copies only when another Value shares the bars; a sole owner is written in place with no
    // copy.
    if (ptr.use_count() > 1) ptr = std::make_shared<Series>(*ptr);
    return *ptr;
}

std::string_view KindName(Value::Kind kind) {
    switch (kind) {
        case Value::Kind::kNull:
            return "Null";
        case Value::Kind::kInteger:
            return "Integer";
        case Value::Kind::kDouble:
            return "Double";
        case Value::Kind::kBoolean:
            return "Boolean";
        case Value::Kind::kString:
            return "String";
        case Value::Kind::kSeries:
            return "Series";
    }
    // Reached only for a kind value outside the enumerators.
    return "?";
}

bool ParseInteger(std::string_view text, std::int64_t& out) {
    text = Trim(text);
    bool negative = false;
    // The sign is taken before the '$' hexadecimal prefix, so "-$FF" reads as -255; from_chars
    // then sees only the digits.
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (!text.empty() && text.front() == '$') {
        base = 16;
        text.remove_prefix(1);
    }
    if (text.empty()) return false;
    std::uint64_t magnitude = 0;
    // The whole remaining text must be digits of the base, so "12a" fails, and so does a magnitude
    // too large for 64 bits.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    // A magnitude of 2^63 is allowed only with a minus sign: "-9223372036854775808" is the
    // smallest Integer, while the same digits unsigned fail below.
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
        return false;
    }
    if (negative) {
        // Negating in unsigned arithmetic avoids signed overflow when the magnitude is 2^63.
        out = static_cast<std::int64_t>(0 - magnitude);
    } else {
        if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return false;
        }
        out = static_cast<std::int64_t>(magnitude);
    }
    return true;
}

bool ParseNumber(std::string_view text, double& out) {
    text = Trim(text);
    std::int64_t i = 0;
    // Any '$' sends the text to ParseInteger, so a hexadecimal number becomes a double through its
    // integer value; ParseInteger still needs the '$' right after an optional sign.
    if (!text.empty() && text.find('$') != std::string_view::npos) {
        if (!ParseInteger(text, i)) return false;
        out = static_cast<double>(i);
        return true;
    }
    // from_chars does not accept a leading '+', so it is stripped here; a '-' is left for
    // from_chars to read.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    // An exponent too large, such as "1e999", makes from_chars report out of range, so that text
    // fails too.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    // from_chars also reads "inf" and "nan"; no user writes those as numbers.
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(out);
}

std::string FormatNumber(double v) {
    char buf[64];
    // to_chars with no format gives the shortest text that reads back exactly; 64 bytes hold any
    // double.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    if (ec != std::errc()) return "?";
    return std::string(buf, end);
}

std::int64_t ToInteger(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::kInteger:
            return v.integer();
        case Value::Kind::kBoolean:
            return v.boolean() ? 1 : 0;
        case Value::Kind::kDouble: {
            // std::round takes halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3; NaN
            // fails the range test below and raises.
            double r = std::round(v.real());
            // 2^63 itself is out of range; everything below converts exactly.
            if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) Fail(v, "Integer");
            return static_cast<std::int64_t>(r);
        }
        case Value::Kind::kString: {
            std::int64_t i = 0;
            // Integer parsing comes first so a text with more digits than a double holds exactly
            // keeps every one; "2.5" then falls through to ParseNumber and rounds to 3.
            if (ParseInteger(v.text(), i)) return i;
            double d = 0;
            if (ParseNumber(v.text(), d)) return ToInteger(Value::Real(d));
            Fail(v, "Integer");
        }
        default:
            Fail(v, "Integer");
    }
}

double ToDouble(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::kInteger:
            return static_cast<double>(v.integer());
        case Value::Kind::kDouble:
            return v.real();
        case Value::Kind::kBoolean:
            return v.boolean() ? 1.0 : 0.0;
        case Value::Kind::kString: {
            double d = 0;
            if (ParseNumber(v.text(), d)) return d;
            Fail(v, "Double");
        }
        default:
            Fail(v, "Double");
    }
}

bool ToBoolean(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::kBoolean:
            return v.boolean();
        case Value::Kind::kInteger:
            return v.integer() != 0;
        case Value::Kind::kDouble:
            return v.real() != 0.0;
        case Value::Kind::kString: {
            // Words match without regard to ASCII case after trimming, so " TRUE " is true; other
            // texts are read as numbers, where "0.0" is false and "2" true, and anything else,
            // such as "yes", raises.
            std::string_view t = Trim(v.text());
            auto eq = [t](std::string_view word) {
                if (t.size() != word.size()) return false;
                for (std::size_t i = 0; i < t.size(); ++i) {
                    char c = t[i];
                    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
                    if (c != word[i]) return false;
                }
                return true;
            };
            if (eq("true")) return true;
            if (eq("false")) return false;
            double d = 0;
            if (ParseNumber(t, d)) return d != 0.0;
            Fail(v, "Boolean");
        }
        default:
            Fail(v, "Boolean");
    }
}

std::string ToText(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::kString:
            return v.text();
        case Value::Kind::kInteger:
            return std::to_string(v.integer());
        case Value::Kind::kDouble:
            return FormatNumber(v.real());
        case Value::Kind::kBoolean:
            // Booleans print as "True" and "False", which ToBoolean reads back; Null and series
            // cannot become text and raise.
            return v.boolean() ? "True" : "False";
        default:
            Fail(v, "String");
    }
}

}  // namespace cl::indicator::script
