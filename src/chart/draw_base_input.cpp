// Mouse, wheel and keyboard of a chart pane: scrolling, zooming, the
// crosshair with its information box, the quick order corner and resizing
// by the top edge.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QWheelEvent>

#include "chart/chart_style.h"
#include "chart/draw_base.h"
#include "chart/frame_kline.h"
#include "chart/target_window.h"

namespace cl::chart {

// --- interaction --------------------------------------------------------------

void TDrawBase::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Qt also sends resize events of the same size (rendering a hidden
    // widget does); only a real change needs a new layout and picture.
    if (size() != FLaidOutSize) RecalcSized();
}

// Compares the column before and after, so the parent is told only when SetCurrentCol really moved
// the view; if it leaves the column where it was, no sync goes out. A larger FCurrentCol shows
// older bars, and 0 shows the newest.
void TDrawBase::ScrollBy(int bars) {
    const int old = FCurrentCol;
    SetCurrentCol(FCurrentCol + bars);
    if (FCurrentCol != old && ParentWnd) ParentWnd->SetTargetCurrentCol(FCurrentCol, FParentIndex);
}

// With a parent window, the zoom goes through it. A pane without one zooms itself with RectToBig.
void TDrawBase::ZoomIn() {
    if (ParentWnd)
        ParentWnd->SetToBig();
    else
        RectToBig();
}

void TDrawBase::ZoomOut() {
    if (ParentWnd)
        ParentWnd->SetToSmall();
    else
        RectToSmall();
}

// Flips the crosshair and info box, tells the parent window with this pane's index, then refills
// the box for the current hint bar.
void TDrawBase::ToggleHint() {
    SetShowHint(!isShowHintRect);
    if (ParentWnd) ParentWnd->SetShowHint(isShowHintRect, FParentIndex);
    UpdateInfoBox();
}

// Shows the info box at the left edge, level with the buy/sell frame, and moves that frame one
// pixel right of it. Hiding the box puts the frame back at kPanelX.
void TDrawBase::PlaceInfoBox() {
    if (!KLineFrame) return;
    if (isShowHintRect) {
        // move() takes parent coordinates, so a box that shares this pane's parent is offset by
        // the pane's own position.
        const QPoint at = parentWidget() && KLineFrame->parentWidget() == parentWidget()
                              ? pos() + QPoint(1, FBuySellFrame->y())
                              : QPoint(1, FBuySellFrame->y());
        KLineFrame->move(at);
        KLineFrame->show();
        KLineFrame->raise();
        FBuySellFrame->move(1 + KLineFrame->width() + 1, FBuySellFrame->y());
    } else {
        KLineFrame->hide();
        FBuySellFrame->move(kPanelX, FBuySellFrame->y());
    }
    // Resets the cached bar so the next UpdateInfoBox refills the text rather than skipping it as
    // unchanged.
    FCurrentHintCol = -1;
}

void TDrawBase::UpdateInfoBox() {
    // Only the main pane with a visible box, and only when its first target is candles, has values
    // to show.
    if (!isMainWindow || !KLineFrame || !isShowHintRect || KLineFrame->isHidden()) return;
    if (FTargetCount < 1 || FTargetArr[0].DrawType != dtDrawRect) return;
    const int idx = HintBarIndex();
    if (idx == FCurrentHintCol) return;
    // The index is cached before the range check, so repeated calls on the same out-of-range bar
    // also return at the check above.
    FCurrentHintCol = idx;
    const auto& bars = FTargetArr[0].RectValues;
    if (idx < 0 || idx >= int(bars.size())) return;
    const TDrawRect& b = bars[size_t(idx)];
    const int d = Dot();
    // The change is measured against the previous bar's close. For example, a close of 10.50 after
    // 10.20 with two decimals gives "0.30". The first bar has no predecessor and shows "0.00".
    const QString upDown = idx == 0 ? QStringLiteral("0.00")
                                    : FormatDecimals(b.Close - bars[size_t(idx - 1)].Close, d);
    // Date and Time are fixed-size char arrays. strnlen stops at the array end even when no
    // terminator is present. Volume is rounded to a whole number.
    KLineFrame->UpdateKLineText(QString::fromLatin1(b.Date, int(strnlen(b.Date, sizeof b.Date))),
                                QString::fromLatin1(b.Time, int(strnlen(b.Time, sizeof b.Time))),
                                FormatDecimals(b.Open, d), FormatDecimals(b.High, d),
                                FormatDecimals(b.Low, d), FormatDecimals(b.Close, d), upDown,
                                QString::number(qint64(std::llround(b.Vol))));
}

int TDrawBase::HintBarIndex() {
    // Before the mouse has given a position, the hint follows the newest bar. With no bars this is
    // -1, which the callers treat as out of range.
    if (!FHintKnown) return BarCount() - 1;
    return BarIndexAt(HintRectPos.x());
}

void TDrawBase::MoveHint(QPointF p) {
    HintRectPos = p;
    // FHintOwnY marks the point as this pane's own mouse position. Only then does the crosshair
    // draw its horizontal line and price box.
    FHintKnown = true;
    FHintOwnY = true;
    UpdateInfoBox();
    // With the crosshair shown, the whole pane changes. Otherwise only the title band does, since
    // the title shows the values at the hint bar.
    if (isShowHintRect)
        update();
    else
        update(QRectF(DataRect.left(), DataRect.top(), DataRect.width(), kTitleBand + 1)
                   .toAlignedRect());
    // The parent relays the point, with this pane's index, so the other panes can follow the same
    // bar.
    if (ParentWnd) ParentWnd->SetHintPoint(p, FParentIndex);
}

void TDrawBase::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    setFocus(Qt::MouseFocusReason);
    const QPointF p = e->position();
    FMouseDownPoint = p;
    // DataRect and the buy/sell frame position must be current before the press is classified.
    EnsureLayout();
    // The checks run in order: the top 5-pixel strip of a sub pane starts a resize, the main
    // pane's top-left corner toggles the buy/sell frame, and anything else activates the pane and
    // may start a drag.
    if (!isMainWindow && p.y() <= 5) {
        FPressed = true;
        // Global y is used because the pane changes height, and so its local coordinates, while
        // the resize drags.
        FResizeY = e->globalPosition().y();
        return;
    }
    if (isMainWindow && p.x() >= 2 && p.x() < 100 && p.y() < FBuySellFrame->y()) {
        FBuySellFrame->setVisible(FBuySellFrame->isHidden());
        update();
        return;
    }
    if (ParentWnd) ParentWnd->SetActiveIndex(FParentIndex);
    if (DataRect.contains(p)) {
        setCursor(Qt::SizeHorCursor);
        FDragging = true;
        FDragX = p.x();
    }
}

void TDrawBase::mouseMoveEvent(QMouseEvent* e) {
    const QPointF p = e->position();
    if (FPressed) {
        const double gy = e->globalPosition().y();
        // Moving up grows the pane. With height 100, FResizeY 500 and the mouse at 480, the new
        // height is 120 and FResizeY becomes 480. Below the minimum of 30, for example height 40
        // dragged to 520, the pane takes 30 and FResizeY becomes 510.
        const int newHeight = std::max(30, int(std::lround(height() - (gy - FResizeY))));
        // The pane grows upwards; what it could not take stays in FResizeY.
        FResizeY += height() - newHeight;
        setFixedHeight(newHeight);
        return;
    }
    if (FDragging && (e->buttons() & Qt::LeftButton)) {
        // One bar per pixel. FDragX advances only by the whole-pixel part, so fractions of a pixel
        // add up over later moves. Dragging right shows older bars.
        const int delta = int(p.x() - FDragX);
        if (delta != 0) {
            FDragX += delta;
            ScrollBy(delta);
        }
        return;
    }
    EnsureLayout();
    if (!isMainWindow && p.y() <= 5)
        setCursor(Qt::SplitVCursor);
    else if (DataRect.contains(p))
        setCursor(Qt::CrossCursor);
    else
        unsetCursor();
    // The hint moves only left of the newest column and below the title band. Elsewhere the
    // crosshair stays on its last bar.
    if (p.x() < FFirstLinePos && p.y() > DataRect.top() + kTitleBand && DataRect.contains(p))
        MoveHint(p);
}

void TDrawBase::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    FPressed = false;
    FDragging = false;
    unsetCursor();
}

void TDrawBase::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    // The press of a double click may have started a drag. It is cancelled so the next move does
    // not scroll.
    FDragging = false;
    ToggleHint();
}

void TDrawBase::wheelEvent(QWheelEvent* e) {
    const int dy = e->angleDelta().y();
    if (dy == 0) return;
    if (e->modifiers() & Qt::ControlModifier) {
        if (dy > 0)
            ZoomIn();
        else
            ZoomOut();
    } else {
        // Wheel down scrolls back in time, the same way as the Left key and a drag to the right.
        ScrollBy(dy < 0 ? FDoScrollCount : -int(FDoScrollCount));
    }
    e->accept();
}

void TDrawBase::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Left:
            ScrollBy(1);
            break;
        case Qt::Key_Right:
            ScrollBy(-1);
            break;
        case Qt::Key_Up:
            ZoomIn();
            break;
        case Qt::Key_Down:
            ZoomOut();
            break;
        default:
            // Unhandled keys go to QWidget, so they can reach the parent. Only the four keys
            // handled here are accepted.
            QWidget::keyPressEvent(e);
            return;
    }
    e->accept();
}

void TDrawBase::leaveEvent(QEvent* e) {
    QWidget::leaveEvent(e);
    // Outside the pane the title returns to the newest values.
    if (!isShowHintRect && FHintKnown) {
        FHintKnown = false;
        update();
    }
}

}  // namespace cl::chart
