// The series functions formulas call. A series is a vector of doubles, bar
// 0 the oldest; Null stands for no data; a bar equal to kEmptyMarker has no
// value and every function passes that on. Results are new series; the
// arguments are never modified. Where a function needs a series and gets a
// scalar (or a text that is not a number) it raises
// script::EConversionError, which ends the run that called it.
//
// All functions are pure and may be called from any thread.
#pragma once

#include <cstdint>

#include "indicator/script/value.h"

namespace cl::indicator {

using script::Value;

// Window functions. Null for a Null Item or a count below the minimum (1;
// 2 for VAREX and STD); all but HHV and LLV are also Null when Item has
// fewer bars than count. Bars without a full window, or whose window holds
// an empty bar, are empty.
// The window functions by kind, and the value of one full window of n bars
// free of empty bars (before the finite check), oldest bar first: what each
// of them computes for every bar, for code that computes one bar at a time.
enum class TWindowKind {
    kMA,
    kSUM,
    kWMA,
    kDEVSQ,
    kVARP,
    kVAREX,
    kSTDP,
    kSTD,
    kAVEDEV,
    kFORCAST,
    kSLOPE,
    kHHV,
    kLLV,
};
double WindowValue(TWindowKind kind, const double* w, std::size_t n);

// One step of SMA's recursion Y = (M*X + (count-M)*Y) / count as SMA, EMA and
// DMA compute it: both weights divided by count beforehand. The bar-by-bar
// path uses the same step, so both agree to the bit.
struct SmoothWeights {
    double x;  // M / count
    double y;  // (count - M) / count
    SmoothWeights(double count, double m) : x(m / count), y((count - m) / count) {}
    double Next(double value, double previous) const { return x * value + y * previous; }
};

Value MA(const Value& Item, std::int64_t count);
Value SUM(const Value& Item, std::int64_t count);
Value WMA(const Value& Item, std::int64_t count);
Value DEVSQ(const Value& Item, std::int64_t count);
Value VARP(const Value& Item, std::int64_t count);
Value VAREX(const Value& Item, std::int64_t count);
Value STDP(const Value& Item, std::int64_t count);
Value STD(const Value& Item, std::int64_t count);
Value AVEDEV(const Value& Item, std::int64_t count);
// Least-squares line through the window (abscissa 1 for the oldest bar);
// FORCAST is its value at the current bar, SLOPE its slope. A window of one
// bar has no line: those bars are empty.
Value FORCAST(const Value& Item, std::int64_t count);
Value SLOPE(const Value& Item, std::int64_t count);
Value HHV(const Value& Item, std::int64_t count);
Value LLV(const Value& Item, std::int64_t count);

// Bar k is Item[k - count]; Null when count < 1.
Value REF(const Value& Item, std::int64_t count);
// Y = (M*X + (count-M)*Y) / count from the oldest bar, seeded with the first
// bar that has a value; Null unless 1 <= M < count.
Value SMA(const Value& Item, std::int64_t count, std::int64_t M);
// SMA(Item, count + 1, 2): Null for count < 2.
Value EMA(const Value& Item, std::int64_t count);
// Moving average with weight 1/count: Y = X/count + (1 - 1/count)*Y from the
// oldest bar, seeded like SMA; Null for count < 1.
Value DMA(const Value& Item, std::int64_t count);
// Number of bars, counted back from the current one, whose sum first
// reaches count; empty when it is never reached. Null when count < 1 or
// Item has fewer bars than count.
Value SUMBARS(const Value& Item, std::int64_t count);

// Stop-and-reverse over high and low; S and M are the step and the limit of
// the acceleration factor in hundredths. Null when either series is Null,
// S > M or Count < 2.
Value SAR(const Value& High, const Value& Low, std::int64_t Count, std::int64_t S, std::int64_t M);

// Two-operand functions: each operand a series or a scalar (the same value
// on every bar); see the definitions for which must be a series.
Value RANGE(const Value& Item, const Value& Item2);
Value BETWEEN(const Value& Item, const Value& UpPos, const Value& DownPos);
Value CROSS(const Value& Item1, const Value& Item2);
Value EVERY(const Value& Item, std::int64_t count);
Value EXIST(const Value& Item, std::int64_t count);
Value IFTHEN(const Value& Item, const Value& UpPos, const Value& DownPos);
Value MAX(const Value& Item1, const Value& Item2);
Value MIN(const Value& Item1, const Value& Item2);

// Data of an icon output: Price where Cond >= 1, else empty. `publish` is
// false only when neither operand is a series and Cond is below 1.
Value IconData(const Value& Cond, const Value& Price, bool& publish);

// Data and second data of a stick output: pData1 and pData2 where Cond >= 1,
// else empty in both.
struct StickData {
    Value data;
    Value second;
};
StickData StickLineData(const Value& Cond, const Value& pData1, const Value& pData2);

}  // namespace cl::indicator
