// Fonts, colours and number texts the chart controls share.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include "chart/chart_records.h"

namespace cl::chart {

// "Arial" at `pixelSize` pixels, falling back to a CJK font for the Chinese
// texts and on machines without Arial. Call on the UI thread.
QFont ChartFont(int pixelSize, bool bold = false);

// `f` made smaller (down to 8 pixels) until `sample` fits in `width`: the
// price margin is sized for Arial's narrow digits, and fallback fonts run
// wider.
QFont FitFont(QFont f, const QString& sample, double width);

// A fixed-pitch font for the tick list ("Courier New" with fallbacks).
QFont ChartMonoFont(int pixelSize, bool bold = false);

inline QColor ToQColor(TAlphaColor c) {
    return QColor::fromRgba(c);
}

// The background's inverse: the colour of axis texts, crosshair and frames
// drawn over a background. Alpha is kept.
inline TAlphaColor InverseColor(TAlphaColor c) {
    return (c & 0xFF000000u) | (~c & 0x00FFFFFFu);
}

// `v` with exactly `decimals` digits after the point ("%0.<d>f").
QString FormatDecimals(double v, int decimals);

// `v` with two to four digits after the point ("0.00##").
QString FormatFloat00(double v);

}  // namespace cl::chart
