/*
 * Converts between text, integers and date-times for record fields and display. Dates are checked
 * with ValidDate before civil days are turned into the 1899-12-30 day count. Every time-of-day
 * conversion takes the fraction through TimeFraction, so a date-time before the origin still gives
 * a positive time. Price decimals are found by printing the fraction with eight decimals and
 * measuring to its last nonzero digit.
 */
#include "state/text_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "net/ctp_text.h"
#include "quote/quote_records.h"

namespace cl::state {
namespace {

// Days between 1899-12-30 (the date-time origin) and 1970-01-01.
constexpr int32_t kUnixEpochAsDateTime = 25569;

// Gregorian leap rule: 1900 fails (divisible by 100, not by 400), 2000 and 2024 pass, so 29
// February is accepted only in those years.
bool ValidDate(int32_t y, int32_t m, int32_t d) {
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
    static constexpr int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

double TimeFraction(double t) {
    // Date-times before the origin keep a positive time of day.
    double whole = 0;
    // modf keeps the sign of t, so -1.25 gives -0.25 and fabs turns it into 0.25 (06:00).
    return std::fabs(std::modf(t, &whole));
}

}  // namespace

void StrToCharArray(std::string_view utf8, char* dest, size_t destSize, size_t len) {
    if (destSize == 0) return;
    std::memset(dest, 0, destSize);
    // Passing keep + 1 as the field size makes WriteTextField store at most keep bytes plus the
    // terminator; with destSize 31 and len 10 the field size is 11.
    size_t keep = std::min(len, destSize - 1);
    // WriteTextField cuts at a character boundary to fit n - 1 bytes.
    cl::net::WriteTextField(dest, keep + 1, utf8);
}

int32_t PriceDecimals(double x) {
    if (!std::isfinite(x)) return 0;
    double whole = 0;
    double frac = std::fabs(std::modf(x, &whole));
    char buf[32];
    // For 0.01 this prints "0.01000000"; the last nonzero digit is at index 3 and the point at 1,
    // giving 2. For 0 the text is "0.00000000", so last equals point and the result is 0.
    std::snprintf(buf, sizeof buf, "%.8f", frac);
    std::string_view s(buf);
    size_t point = s.find('.');
    if (point == std::string_view::npos) return 0;
    size_t last = s.find_last_not_of('0');
    // "1.00000000": a fraction that rounds up to a whole shows no decimals.
    if (last == point || s[0] != '0') return 0;
    return int32_t(last - point);
}

std::string DecimalFormat(int32_t n) {
    return n > 0 ? "0." + std::string(size_t(n), '0') : "0";
}

std::string FormatDecimals(double x, int32_t n) {
    char buf[64];
    // The clamp keeps the printed width inside the 64-byte buffer for any n.
    std::snprintf(buf, sizeof buf, "%.*f", std::clamp(n, 0, 20), x);
    return buf;
}

std::string FloatText(double x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", x);
    return buf;
}

int32_t MinuteOfDay(double t) {
    // Rounding to the nearest minute lets 23:59:40 give 1440.
    return int32_t(std::nearbyint(TimeFraction(t) * 1440.0));
}

std::optional<double> DateTextToDate(std::string_view text) {
    if (text.size() != 8) return std::nullopt;
    int32_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // Eight digits reach at most 99999999, which fits in int32_t.
        v = v * 10 + (c - '0');
    }
    return DateIntToDate(v);
}

std::string TimeIntToText(int32_t t, int32_t len) {
    bool shortForm = len == 4;
    if (t < 0 || t > (shortForm ? 9999 : 999999)) return {};
    char buf[16];
    if (shortForm) {
        std::snprintf(buf, sizeof buf, "%02d:%02d", t / 100, t % 100);
    } else {
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t / 10000, t / 100 % 100, t % 100);
    }
    return buf;
}

std::optional<double> TimeIntToTime(int32_t t, int32_t len) {
    if (t < 0) return std::nullopt;
    int32_t h = 0, m = 0, s = 0;
    if (len == 4) {
        h = t / 100;
        m = t % 100;
    } else {
        h = t / 10000;
        m = t / 100 % 100;
        s = t % 100;
    }
    // With len 4, 930 gives 9:30, while 2400 is rejected because the hour is 24.
    if (h > 23 || m > 59 || s > 59) return std::nullopt;
    return cl::quote::EncodeTimeOfDay(h, m, s);
}

std::optional<double> DateIntToDate(int32_t d) {
    int32_t y = d / 10000, m = d / 100 % 100, day = d % 100;
    // The d < 0 test must run here: for a negative d, the divisions and remainders give negative
    // parts, and these never reach DaysFromCivil.
    if (d < 0 || !ValidDate(y, m, day)) return std::nullopt;
    // Adding 25569 moves a count of days since 1970-01-01 to the 1899-12-30 origin, so 19700101
    // gives 25569.
    return double(cl::net::DaysFromCivil(y, uint32_t(m), uint32_t(day)) + kUnixEpochAsDateTime);
}

int32_t TimeToTimeInt(double t) {
    int64_t ms = int64_t(std::nearbyint(TimeFraction(t) * cl::quote::kMSecsPerDay));
    // A fraction that rounds up to a whole day (86400000 ms) is held at 86399 s, giving 235959
    // rather than 240000.
    int64_t secs = std::min<int64_t>(ms / 1000, 86399);
    return int32_t(secs / 3600 * 10000 + secs / 60 % 60 * 100 + secs % 60);
}

}  // namespace cl::state
