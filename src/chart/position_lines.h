// The trader's holdings drawn over both price charts: a dashed line at the
// average price of each long (red) or short (green) holding, with
// "多N手,均价P" / "空N手,均价P" beside it.
//
// Threads: UI thread only.
#pragma once

#include <QPainter>
#include <QRectF>
#include <QString>

#include <vector>

#include "chart/chart_records.h"

namespace cl::chart {

// The holdings worth a line: an instrument and a positive amount. Their
// cached labels are cleared, so they are made again in the chart's digits.
std::vector<TDrawPosition> PositionLinesOf(const std::vector<TDrawPosition>& positions);

// One holding's line at height y across dataRect (only '0' long and '1'
// short are drawn). Its label goes above the line, or below it where above
// would cross `ceiling`; it is made once with priceText and kept in
// pos.ShowStr.
void DrawPositionLine(QPainter& p, TDrawPosition& pos, const QRectF& dataRect, double y,
                      double ceiling, const QString& priceText);

}  // namespace cl::chart
