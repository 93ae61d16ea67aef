// Records the chart panes share: the bar record (also the bar stream the
// indicator engine reads), line values, drawing attributes of a series, the
// per-series store of a pane and the positions a pane marks.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <QString>

namespace cl::chart {

// 32-bit ARGB colour, the form every colour setting of the charts takes.
using TAlphaColor = uint32_t;

#pragma pack(push, 1)

// One bar. Packed to 88 bytes: the K-line window streams arrays of these to
// the indicator engine, which reads the first seven doubles by position, so
// the layout may never change. Read and write members by value (packed).
struct TDrawRect {
    double Open;
    double High;
    double Low;
    double Close;
    double Pos;       // open interest
    double Vol;       // volume
    double AvgPrice;  // average price
    char Time[9];     // "hh:mm:ss", zero-terminated
    char Date[9];     // trading day "yyyymmdd", zero-terminated
    double DateTime;  // days since 1899-12-30, time of day as the fraction
    int32_t Ser;      // bar number within the trading day
    uint8_t unused2[2];
};

#pragma pack(pop)

static_assert(sizeof(TDrawRect) == 88);
static_assert(offsetof(TDrawRect, Open) == 0);
static_assert(offsetof(TDrawRect, High) == 8);
static_assert(offsetof(TDrawRect, Low) == 16);
static_assert(offsetof(TDrawRect, Close) == 24);
static_assert(offsetof(TDrawRect, Pos) == 32);
static_assert(offsetof(TDrawRect, Vol) == 40);
static_assert(offsetof(TDrawRect, AvgPrice) == 48);
static_assert(offsetof(TDrawRect, Time) == 56);
static_assert(offsetof(TDrawRect, Date) == 65);
static_assert(offsetof(TDrawRect, DateTime) == 74);
static_assert(offsetof(TDrawRect, Ser) == 82);
static_assert(offsetof(TDrawRect, unused2) == 86);

// One value of a line or stick series.
struct TDrawLine {
    double Value = 0;
};

// Stroke dash of a line series.
enum class TLineDash : uint8_t { Solid, Dash, Dot, DashDot, DashDotDot, Custom };

// Drawing attributes of one series.
struct TDrawSet {
    TAlphaColor LineColor = 0;
    TAlphaColor UpLineColor = 0;
    TAlphaColor UpRectColor = 0;
    TAlphaColor DownLineColor = 0;
    TAlphaColor DownRectColor = 0;
    TLineDash LineDash = TLineDash::Solid;
    float LineWith = 0;  // pen width
    float LineBase = 0;  // base value of stick series
    // Icon series: which mark (TDrawIconKind) stands at each bar with a value.
    uint32_t IconKind = 0;
    // Price-to-price sticks: width in tenths of a candle body (1..10), and
    // whether they are outlined only.
    float StickWidth = 10;
    bool StickHollow = false;

    bool operator==(const TDrawSet&) const = default;
};

// How a series is drawn.
enum TDrawType : uint8_t {
    dtDrawLine,       // a polyline through the values
    dtDrawRect,       // candlesticks from TDrawRect bars
    dtDrawLineAsVol,  // vertical sticks from LineBase to each value
    dtDrawIcon,       // a mark at each value (a signal where a condition held)
    dtDrawStick,      // a bar-wide stick from each value to its second value
};

// The marks an icon series can draw; any other kind draws a yellow diamond.
// The arrows put their tip on the value, so an arrow at a low points up at
// it from below and one at a high points down at it from above.
enum TDrawIconKind : uint32_t {
    ikUpArrow = 1,    // red, pointing up: a buy signal
    ikDownArrow = 2,  // green, pointing down: a sell signal
    ikRedDot = 3,
    ikGreenDot = 4,
};

// One series of a pane. Line, stick and icon series keep LineValues,
// candlestick series RectValues; the other vector stays empty. Price-to-price
// sticks (dtDrawStick) also keep the other end of each stick in SecValues,
// always as many as LineValues (an end without a value is the empty marker).
struct TTargetInfo {
    QString Caption;
    TDrawType DrawType = dtDrawLine;
    TDrawSet DrawSet;
    int ValueDot = 0;  // decimals for display
    std::vector<TDrawLine> LineValues;
    std::vector<TDrawRect> RectValues;
    std::vector<TDrawLine> SecValues;

    // Number of stored values of the series' kind.
    int Count() const {
        return DrawType == dtDrawRect ? int(RectValues.size()) : int(LineValues.size());
    }
};

// An open position to mark with a line at its average price.
struct TDrawPosition {
    std::string Code;  // instrument
    char BuySell = 0;  // '0' long, '1' short
    int Amount = 0;    // lots
    double Price = 0;  // average price
    QString ShowStr;   // cached label text
};

// Which grid lines a pane draws.
enum TBackGridSet : uint8_t { bgHorLine = 1, bgVerLine = 2 };
using TBackGridSets = uint8_t;

// The value indicator series carry for a bar without a value (the largest
// finite double); panes skip such values, and non-finite ones too, which
// would otherwise poison a pane's range.
inline bool IsEmptyValue(double v) {
    return !std::isfinite(v) || v >= std::numeric_limits<double>::max();
}

}  // namespace cl::chart
