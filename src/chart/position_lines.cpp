/*
 * Picks the holdings to draw and draws each one as a dashed horizontal line with a label coloured
 * by its side. PositionLinesOf copies the holdings that have a code and a positive amount and
 * empties their labels, so DrawPositionLine rebuilds each label once from the price text and
 * caches it in ShowStr.
 */
#include "chart/position_lines.h"

#include <QPen>

#include "chart/chart_style.h"

namespace cl::chart {

std::vector<TDrawPosition> PositionLinesOf(const std::vector<TDrawPosition>& positions) {
    std::vector<TDrawPosition> lines;
    for (const TDrawPosition& p : positions) {
        if (p.Code.empty() || p.Amount <= 0) continue;
        TDrawPosition copy = p;
        copy.ShowStr.clear();
        lines.push_back(std::move(copy));
    }
    return lines;
}

void DrawPositionLine(QPainter& p, TDrawPosition& pos, const QRectF& dataRect, double y,
                      double ceiling, const QString& priceText) {
    if (pos.BuySell != '0' && pos.BuySell != '1') return;
    const bool isLong = pos.BuySell == '0';
    if (pos.ShowStr.isEmpty())
        pos.ShowStr = (isLong ? QString::asprintf("多%d手,均价", pos.Amount)
                              : QString::asprintf("空%d手,均价", pos.Amount)) +
                      priceText;
    const QColor color = ToQColor(isLong ? 0xFFFF0000 : 0xFF00FF00);
    p.setPen(QPen(color, 1, Qt::DashDotLine, Qt::SquareCap, Qt::MiterJoin));
    p.drawLine(QPointF(dataRect.left(), y), QPointF(dataRect.right(), y));
    // The label box is 16 high. At y 100 it spans 84 to 100, but when 84 lies above ceiling it
    // moves to 101 to 117, below the line.
    double top = y - 16;
    if (top < ceiling) top = y + 1;
    p.setPen(color);
    p.drawText(QRectF(dataRect.left() + 4, top, dataRect.width() - 8, 16),
               (isLong ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter, pos.ShowStr);
}

}  // namespace cl::chart
