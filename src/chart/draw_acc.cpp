/*
 * Shows the newest ticks of one instrument as a five-column list while it collects ticks for
 * instruments shown earlier. FAccDirectory holds one deque of at most 100 converted ticks per
 * instrument ever shown, and FAccList points at the shown one. AddAcc turns a TTickRec's text
 * times into numbers and appends under FCritical from any thread. RepaintRows then hops to the UI
 * thread and compares the rows now shown with FOnScreen: it either scrolls the pixels and paints
 * only the new rows, or repaints all rows. paintEvent copies the list under the lock and draws
 * just the rows the paint region touches, using column widths that CalcColumns recomputes lazily
 * whenever the size changes.
 */
#include "chart/draw_acc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QThread>

#include "chart/chart_style.h"
#include "chart/thread_handover.h"
#include "state/store_records.h"

namespace cl::chart {
namespace {

// The tick list's colours. Price is red above the pre-settlement price and kPriceDown below it,
// the open-interest change is kPriceDown when negative, and kCloseSide marks one group of tick
// natures.
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kYellow = 0xFFFFFF00;
constexpr QRgb kPriceDown = 0xFF2FFF2F;
constexpr QRgb kCloseSide = 0xFF008000;

// hhmmss of a "hh:mm:ss" text with the colons removed; 0 when what is left
// is not a number.
int32_t TimeNumber(const char* text, size_t size) {
    // "09:30:15" gives 93015. Reading stops at the field's size or at the first NUL, and an empty
    // field gives 0.
    int32_t v = 0;
    bool any = false;
    for (size_t i = 0; i < size && text[i]; ++i) {
        if (text[i] == ':') continue;
        if (text[i] < '0' || text[i] > '9') return 0;
        v = v * 10 + (text[i] - '0');
        any = true;
    }
    return any ? v : 0;
}

int32_t DayNumber(const char* text, size_t size) {
    // Only digits are accepted, with no separators skipped. Any other character gives 0, and so
    // does an empty field.
    int32_t v = 0;
    for (size_t i = 0; i < size && text[i]; ++i) {
        if (text[i] < '0' || text[i] > '9') return 0;
        v = v * 10 + (text[i] - '0');
    }
    return v;
}

int MinuteOf(int32_t hhmmss) {
    // 93015 gives 930. The hour stays in the value, so 09:30 and 10:30 compare as different
    // minutes.
    return hhmmss / 100;
}

}  // namespace

TDrawAcc::TDrawAcc(QWidget* AOwner)
    : QWidget(AOwner), FHeadGlyphs(ChartFont(12, true)), FRowGlyphs(ChartFont(12)) {
    // paintEvent fills its own region black, so Qt need not clear the background before each
    // paint, including after a scroll.
    setAttribute(Qt::WA_OpaquePaintEvent);
    CalcColumns();
}

TDrawAcc::~TDrawAcc() = default;

int TDrawAcc::RowCount() const {
    // CalcColumns runs first because a hidden widget gets no resize events, so the cached layout
    // may be stale.
    CalcColumns();
    return FRowCount;
}

const std::array<double, TDrawAcc::FColCount>& TDrawAcc::ColWidths() const {
    CalcColumns();
    return FColWidths;
}

void TDrawAcc::CalcColumns() const {
    // FLaidOutSize starts at -1 by -1, which no real size equals, so the first call always lays
    // out.
    if (FLaidOutSize == size()) return;
    FLaidOutSize = size();
    const QFontMetricsF fm(ChartMonoFont(12));
    FColWidths[0] = fm.horizontalAdvance(QStringLiteral("00:00:00")) + 2;
    FColWidths[4] = fm.horizontalAdvance(QStringLiteral("双开 ")) + 3;
    // The time column and the last column are as wide as their texts. What is left, minus 5
    // pixels, is split into quarters: two for price, one for volume and one for the open-interest
    // change. For example, a width of 250 with those two columns at 60 and 30 gives a quarter of
    // 38.75 and a price column of 77.5.
    const double quarter = std::max(0.0, (width() - FColWidths[0] - FColWidths[4] - 5) / 4);
    FColWidths[1] = 2 * quarter;
    FColWidths[2] = quarter;
    FColWidths[3] = quarter;
    // The row count is rounded, not floored, so the last row may be cut off. A height of 900 gives
    // (900 - 19) / 17 = 51.8, that is 52 rows.
    FRowCount = std::max(0, int(std::lround((height() - FHeadHeight) / double(FRowHeight))));
}

void TDrawAcc::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    CalcColumns();
    RepaintAll();
}

void TDrawAcc::SetCode(const std::string& Value) {
    {
        std::lock_guard lock(FCritical);
        // std::map keeps element addresses stable on insertion, so FAccList stays valid as other
        // codes are added. operator[] creates the empty list the first time a code is shown.
        if (Value == FCode && FAccList) return;
        FCode = Value;
        // An empty code shows no list, and AddAcc then drops ticks because no map entry matches
        // them.
        FAccList = Value.empty() ? nullptr : &FAccDirectory[Value];
        // The counter starts at the ticks the list already holds, so RowsShown's top numbers stay
        // consistent with the list's size.
        FShownAppended = FAccList ? FAccList->size() : 0;
    }
    RepaintAll();
}

void TDrawAcc::SetDot(int v) {
    // The number of decimals is kept between 0 and 10.
    FDot = std::clamp(v, 0, 10);
    RepaintAll();
}

void TDrawAcc::SetYesSettle(double v) {
    FYesSettle = v;
    RepaintAll();
}

void TDrawAcc::RepaintAll() {
    FOnScreenValid = false;
    update();
}

TDrawAcc::TRowsShown TDrawAcc::RowsShown() const {
    CalcColumns();
    std::lock_guard lock(FCritical);
    // The top row's number is the count of ticks appended since showing, minus those still held,
    // plus the rows skipped. For example, 150 appended, 100 held and 40 rows give first 60 and top
    // 150 - 100 + 60 = 110.
    const int n = FAccList ? int(FAccList->size()) : 0;
    const int first = n < FRowCount ? 0 : n - FRowCount;
    return {FShownAppended - uint64_t(n) + uint64_t(first), std::min(n, FRowCount)};
}

QRect TDrawAcc::RowsRect() const {
    return QRect(0, FHeadHeight, width(), std::max(0, height() - FHeadHeight));
}

void TDrawAcc::Append(std::deque<TLX_Price_Tick>& list, const TLX_Price_Tick& tick) {
    list.push_back(tick);
    while (list.size() > size_t(kMaxTicks)) list.pop_front();
}

void TDrawAcc::AddAcc(const std::string& Code, const cl::state::TTickRec& Tick, bool RepaintNow) {
    TLX_Price_Tick t{};
    t.Last_Price = Tick.Last_Price;
    t.Vol = Tick.Vol;
    t.PosDiff = Tick.PosDiff;
    t.TickDirect = Tick.TickDirect;
    t.Position = Tick.Position;
    t.Volume = Tick.Volume;
    t.AvgPrice = Tick.AvgPrice;
    t.UpdateTime = TimeNumber(Tick.UpdateTime, sizeof Tick.UpdateTime);
    t.TradingDay = DayNumber(Tick.TradingDay, sizeof Tick.TradingDay);
    // The tick record carries no action day to convert, so ActionDay is set to 0.
    t.ActionDay = 0;
    bool shown = false;
    {
        std::lock_guard lock(FCritical);
        // A tick for the shown instrument also advances FShownAppended, which RepaintRows uses to
        // scroll. A tick for an instrument shown earlier is only stored, and one for an instrument
        // never shown is dropped.
        if (FAccList && Code == FCode) {
            Append(*FAccList, t);
            ++FShownAppended;
            shown = true;
        } else {
            const auto it = FAccDirectory.find(Code);
            if (it != FAccDirectory.end()) Append(it->second, t);
        }
    }
    // The repaint is requested outside the lock, since RowsShown takes FCritical again.
    if (shown && RepaintNow) RepaintRows();
}

void TDrawAcc::AddAcc(const TLX_Price_Tick& Acc, bool RepaintNow) {
    {
        std::lock_guard lock(FCritical);
        // This overload checks no code: the tick goes to whichever list is shown.
        if (!FAccList) return;
        Append(*FAccList, Acc);
        ++FShownAppended;
    }
    if (RepaintNow) RepaintRows();
}

void TDrawAcc::RepaintRows() {
    // Widget calls are allowed only on the widget's thread, so a call from another thread is
    // posted there and repeated.
    if (QThread::currentThread() != thread()) {
        PostTo(this, [this] { RepaintRows(); });
        return;
    }
    const TRowsShown now = RowsShown();
    const TRowsShown before = FOnScreen;
    FOnScreen = now;
    const QRect rows = RowsRect();
    // With nothing appended, top is unchanged and shift is 0. Two new ticks under a full list move
    // top from 110 to 112, so shift is 2 and the rows scroll up 34 pixels.
    const uint64_t shift = now.top - before.top;
    // A hidden widget scrolls nothing; it is painted whole when shown.
    if (!FOnScreenValid || !isVisible() || now.top < before.top || shift >= uint64_t(FRowCount)) {
        FOnScreenValid = true;
        update(rows);
        return;
    }
    // The rows still shown move up; the rows below them and the top row
    // (a row at the top has no minute separator) are painted afresh. Qt
    // moves any area waiting for a paint along with the pixels.
    if (shift > 0) scroll(0, -int(shift) * FRowHeight, rows);
    // Rows that were shown and remain after the shift. While the list is still filling, shift
    // stays 0, so going from 5 to 6 ticks paints only row 5.
    const int kept = std::max(0, before.rows - int(shift));
    if (now.rows > kept)
        update(QRect(0, FHeadHeight + kept * FRowHeight, width(), (now.rows - kept) * FRowHeight));
    if (shift > 0) update(QRect(0, FHeadHeight, width(), FRowHeight));
}

std::deque<TLX_Price_Tick> TDrawAcc::Ticks() const {
    std::lock_guard lock(FCritical);
    // A copy is returned so paintEvent can draw without holding FCritical while AddAcc runs on
    // another thread.
    return FAccList ? *FAccList : std::deque<TLX_Price_Tick>{};
}

std::deque<TLX_Price_Tick> TDrawAcc::TicksOf(const std::string& code) const {
    std::lock_guard lock(FCritical);
    const auto it = FAccDirectory.find(code);
    return it == FAccDirectory.end() ? std::deque<TLX_Price_Tick>{} : it->second;
}

int TDrawAcc::RowOf(int tickIndex) const {
    CalcColumns();
    std::lock_guard lock(FCritical);
    const int n = FAccList ? int(FAccList->size()) : 0;
    if (tickIndex < 0 || tickIndex >= n || FRowCount <= 0) return -1;
    // Fewer ticks than rows: from the top, oldest first. Otherwise the
    // newest sits in the bottom row.
    if (n < FRowCount) return tickIndex;
    const int row = FRowCount - (n - tickIndex);
    return row >= 0 ? row : -1;
}

QString TDrawAcc::TimeCellText(const std::deque<TLX_Price_Tick>& ticks, int tickIndex) {
    const int32_t t = ticks[size_t(tickIndex)].UpdateTime;
    const QString full =
        QString::asprintf("%02d:%02d:%02d", (t / 10000) % 100, (t / 100) % 100, t % 100);
    if (tickIndex > 0 && MinuteOf(ticks[size_t(tickIndex - 1)].UpdateTime) == MinuteOf(t))
        return full.right(3);
    return full;
}

void TDrawAcc::paintEvent(QPaintEvent* e) {
    CalcColumns();
    QPainter p(this);
    const QRegion& area = e->region();
    // Only the region's bounding rectangle is cleared, so rows outside it keep their scrolled
    // pixels.
    p.fillRect(area.boundingRect(), Qt::black);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(QColor::fromRgba(kWhite));
    // The half-pixel offsets put the one-pixel lines on whole pixels, which keeps them sharp.
    p.drawLine(QPointF(0.5, 0), QPointF(0.5, height()));

    // Header.
    const QString heads[FColCount] = {QStringLiteral("时间"), QStringLiteral("价格"),
                                      QStringLiteral("数量"), QStringLiteral("仓差"),
                                      QStringLiteral("开平")};
    double x = 2.5;
    // The header is drawn only when the paint region reaches the header strip.
    for (int c = 0; c < FColCount && area.intersects(QRect(0, 0, width(), FHeadHeight)); ++c) {
        const QRectF cell(x, 0.5, FColWidths[size_t(c)], FHeadHeight - 1);
        p.setPen(QColor::fromRgba(kRed));
        p.drawRect(cell);
        p.setPen(QColor::fromRgba(kYellow));
        FHeadGlyphs.Draw(p, cell.adjusted(0, 0, -2, 0), Qt::AlignRight | Qt::AlignVCenter,
                         heads[c]);
        x += FColWidths[size_t(c)];
    }

    const std::deque<TLX_Price_Tick> ticks = Ticks();
    const int n = int(ticks.size());
    if (n == 0 || FRowCount <= 0) return;
    // The first row is chosen as in RowsShown, so the painted rows match the ones RepaintRows
    // scrolled.
    const int first = n < FRowCount ? 0 : n - FRowCount;
    for (int i = first; i < n; ++i) {
        const TLX_Price_Tick& t = ticks[size_t(i)];
        const int row = i - first;
        const double top = FHeadHeight + row * FRowHeight;
        // Only the rows the paint asks for (after a scroll, the new ones).
        if (!area.intersects(QRect(0, int(top), width(), FRowHeight))) continue;
        // A new minute (also across midnight) gets a separator.
        if (i > 0 && MinuteOf(t.UpdateTime) != MinuteOf(ticks[size_t(i - 1)].UpdateTime) &&
            row > 0) {
            p.setPen(QPen(QColor::fromRgba(kWhite), 1, Qt::DashLine));
            p.drawLine(QPointF(2, std::floor(top) + 0.5), QPointF(width(), std::floor(top) + 0.5));
        }
        const QString texts[FColCount] = {
            TimeCellText(ticks, i), FormatDecimals(t.Last_Price, FDot), QString::number(t.Vol),
            QString::number(t.PosDiff), QString::fromUtf8(t.GetTickDirectName()) + " "};
        // A price equal to the pre-settlement price stays white, and a zero open-interest change
        // is red. A TickDirect above 4 uses kCloseSide, and any other uses red.
        const QRgb colors[FColCount] = {kWhite,
                                        t.Last_Price > FYesSettle   ? kRed
                                        : t.Last_Price < FYesSettle ? kPriceDown
                                                                    : kWhite,
                                        kYellow, t.PosDiff < 0 ? kPriceDown : kRed,
                                        t.TickDirect > 4 ? kCloseSide : kRed};
        x = 2.5;
        for (int c = 0; c < FColCount; ++c) {
            p.setPen(QColor::fromRgba(colors[c]));
            // Each cell is 2 pixels narrower than its column, so right-aligned texts keep a gap
            // from the next column.
            FRowGlyphs.Draw(p, QRectF(x, top, FColWidths[size_t(c)] - 2, FRowHeight),
                            Qt::AlignRight | Qt::AlignVCenter, texts[c]);
            x += FColWidths[size_t(c)];
        }
    }
}

}  // namespace cl::chart
