// Text and number helpers shared by the client: copying text into record
// fields, price display formats and the integer/text/date-time encodings of
// times and dates.
//
// A date-time here is a double counting days since 1899-12-30 with the time
// of day as its fraction. Integer times are hhmm or hhmmss, integer dates
// yyyymmdd. Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cl::state {

// Copies at most len bytes of the code-page-936 form of utf8 into dest and
// terminates it with a zero byte; never writes past destSize bytes (the copy
// is cut to destSize - 1) and never splits a double-byte character. The rest
// of dest is zeroed. An empty text leaves dest[0] zero.
void StrToCharArray(std::string_view utf8, char* dest, size_t destSize, size_t len);
template <size_t N>
void StrToCharArray(std::string_view utf8, char (&dest)[N], size_t len = N - 1) {
    StrToCharArray(utf8, dest, N, len);
}

// Digits after the point of x's fractional part printed with up to 8
// decimals and trailing zeros dropped: 0.01 -> 2, 0.2 -> 1, 5 -> 0.
int32_t PriceDecimals(double x);
// "0." followed by n zeros for n > 0, else "0".
std::string DecimalFormat(int32_t n);
// x printed with n decimals (n below 0 counts as 0), as DecimalFormat(n) shows it.
std::string FormatDecimals(double x, int32_t n);
// The shortest general form a price is logged in: up to 15 significant
// digits, no trailing zeros ("3500", "3500.5").
std::string FloatText(double x);

// Minutes since midnight of a date-time's time of day, rounded (0..1440).
int32_t MinuteOfDay(double t);
// Eight characters yyyymmdd to a date; nullopt unless they are digits naming a
// real calendar date.
std::optional<double> DateTextToDate(std::string_view text);
// The integer time zero-padded as "hh:mm" (len 4, from hhmm) or "hh:mm:ss"
// (any other len, from hhmmss). Empty for a negative time or one with more
// digits than the form holds.
std::string TimeIntToText(int32_t t, int32_t len);
// hhmm (len 4) or hhmmss to a time of day; nullopt when a part is out of range.
std::optional<double> TimeIntToTime(int32_t t, int32_t len);
// yyyymmdd to a date; nullopt unless it names a real calendar date.
std::optional<double> DateIntToDate(int32_t d);
// A date-time's time of day as hhmmss (seconds truncated).
int32_t TimeToTimeInt(double t);

}  // namespace cl::state
