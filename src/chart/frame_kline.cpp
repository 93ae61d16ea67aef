/*
 * Paints the crosshair information box as a black, bordered column of title rows, each followed by
 * right-aligned value lines, in one of the two modes chosen by Inited. The Update methods only
 * store texts and schedule a repaint. paintEvent rebuilds the row list for the current mode on
 * every paint and shares the height evenly over all title and value lines. Pressing the left
 * button grabs the box, moving drags it sideways, and releasing that button ends the drag.
 */
#include "chart/frame_kline.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>

#include <utility>
#include <vector>

#include "chart/chart_style.h"

namespace cl::chart {
namespace {

constexpr QRgb kTitleColor = 0xFFC0C0C0;
constexpr QRgb kValueColor = 0xFFFFFFFF;
constexpr QRgb kBorderColor = 0xFF808080;

}  // namespace

TFrameKLine::TFrameKLine(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::SizeHorCursor);
    Inited(ftKLine);
}

void TFrameKLine::Inited(TFrameType iType) {
    FType = iType;
    // The mode sets the height: 236 for bars, 204 for time-sharing; the width is the same in both.
    setFixedSize(kWidth, iType == ftKLine ? kKLineHeight : kAcmHeight);
    DefaultText();
}

void TFrameKLine::DefaultText() {
    // Only the current mode's texts are reset; the other mode's texts keep whatever they held.
    if (FType == ftKLine) {
        TextDate = QStringLiteral("1900-01-01");
        TextTime = QStringLiteral("00:00:00");
        TextOpen = TextHigh = TextLow = TextClose = TextUpDown = QStringLiteral("0.00");
        TextAcc = QStringLiteral("0");
    } else {
        TextTime_Acm = QStringLiteral("00:00:00");
        TextPrice = TextAvg = TextAcc_Acm = TextHold_Acm = TextUpDown_Acm = QStringLiteral("0.00");
    }
    update();
}

void TFrameKLine::UpdateKLineText(const QString& kDay, const QString& kTime, const QString& kOpen,
                                  const QString& kHigh, const QString& kLow, const QString& kClose,
                                  const QString& kUpDown, const QString& kAcc) {
    TextDate = kDay;
    TextTime = kTime;
    TextOpen = kOpen;
    TextHigh = kHigh;
    TextLow = kLow;
    TextClose = kClose;
    TextUpDown = kUpDown;
    TextAcc = kAcc;
    update();
}

void TFrameKLine::UpdateAcmText(const QString& aTime, const QString& aPrice, const QString& aAvg,
                                const QString& aAcc, const QString& aHold, const QString& aUpDown) {
    TextTime_Acm = aTime;
    TextPrice = aPrice;
    TextAvg = aAvg;
    TextAcc_Acm = aAcc;
    TextHold_Acm = aHold;
    TextUpDown_Acm = aUpDown;
    update();
}

void TFrameKLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    p.setPen(QColor::fromRgba(kBorderColor));
    // The half-pixel inset puts the one-pixel border fully inside the widget instead of half
    // clipped at its edge.
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));

    // (title, value lines, colour of the values)
    struct Row {
        QString title;
        std::vector<QString> values;
        QRgb color;
    };
    std::vector<Row> rows;
    if (FType == ftKLine) {
        rows = {{QStringLiteral("  时间"), {TextDate, TextTime}, kValueColor},
                {QStringLiteral("  开盘"), {TextOpen}, kValueColor},
                {QStringLiteral("  最高"), {TextHigh}, kValueColor},
                {QStringLiteral("  最低"), {TextLow}, kValueColor},
                {QStringLiteral("  收盘"), {TextClose}, kValueColor},
                {QStringLiteral("  涨跌"), {TextUpDown}, UpDownColor(TextUpDown)},
                {QStringLiteral("  成交量"), {TextAcc}, 0xFFFFFF00}};
    } else {
        rows = {{QStringLiteral("  时间"), {TextTime_Acm}, kValueColor},
                {QStringLiteral("  价格"), {TextPrice}, kValueColor},
                {QStringLiteral("  均价"), {TextAvg}, 0xFFFFFF00},
                {QStringLiteral("  成交量"), {TextAcc_Acm}, 0xFFFFFF00},
                {QStringLiteral("  持仓量"), {TextHold_Acm}, kValueColor},
                {QStringLiteral("  涨跌"), {TextUpDown_Acm}, UpDownColor(TextUpDown_Acm)}};
    }
    int lines = 0;
    // Each row takes one line for its title plus one per value. Bar mode: 7 titles + 8 values (the
    // time row holds date and time) = 15 lines; time-sharing: 6 + 6 = 12.
    for (const Row& r : rows) lines += 1 + int(r.values.size());
    // Two pixels are kept free at top and bottom, e.g. bar mode (236 − 4) / 15 ≈ 15.5 pixels a
    // line.
    const double lineHeight = (height() - 4.0) / lines;
    double y = 2;
    for (const Row& r : rows) {
        p.setFont(ChartFont(11));
        p.setPen(QColor::fromRgba(kTitleColor));
        p.drawText(QRectF(0, y, width() - 2, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   r.title);
        y += lineHeight;
        p.setFont(ChartFont(11, true));
        p.setPen(QColor::fromRgba(r.color));
        for (const QString& v : r.values) {
            p.drawText(QRectF(1, y, width() - 4, lineHeight), Qt::AlignRight | Qt::AlignVCenter, v);
            y += lineHeight;
        }
    }
}

void TFrameKLine::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    FDragging = true;
    FDragX = e->position().x();
}

void TFrameKLine::mouseMoveEvent(QMouseEvent* e) {
    if (!FDragging) return;
    // FDragX is in widget coordinates, and the widget moves with the mouse, so the grab point
    // stays under the cursor.
    int x = pos().x() + int(e->position().x() - FDragX);
    // Keeps the whole box inside the parent horizontally; the max(0, …) keeps the clamp range
    // valid when the parent is narrower than the box, pinning it at 0.
    if (parentWidget()) x = std::clamp(x, 0, std::max(0, parentWidget()->width() - width()));
    move(x, pos().y());
}

void TFrameKLine::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) FDragging = false;
}

}  // namespace cl::chart
