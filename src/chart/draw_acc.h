// The tick list (time and sales) beside the charts: the newest ticks of the
// instrument shown with time, price, volume, open-interest change and tick
// nature, one row each, and a dashed separator where a new minute begins.
// Ticks of instruments shown earlier keep being collected in the background.
//
// A new tick moves the rows up (the widget's pixels are scrolled) and only
// the rows it brings are painted, rather than the whole list per tick.
//
// Threads: painting and the setters run on the UI thread; the tick lists
// are guarded by FCritical, so AddAcc may be called from another thread
// (it then only schedules the repaint).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include <QWidget>

#include "chart/glyph_text.h"
#include "quote/quote_records.h"

namespace cl::state {
struct TTickRec;
}

namespace cl::chart {

class TDrawAcc : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kMaxTicks = 100;
    static constexpr int FColCount = 5;
    static constexpr int FRowHeight = 17;
    static constexpr int FHeadHeight = 19;

    explicit TDrawAcc(QWidget* AOwner = nullptr);
    ~TDrawAcc() override;

    const std::string& Code() const { return FCode; }
    // Shows instrument Value's ticks, starting an empty list for it the
    // first time.
    void SetCode(const std::string& Value);
    int Dot() const { return FDot; }
    void SetDot(int v);
    double YesSettle() const { return FYesSettle; }
    void SetYesSettle(double v);

    // Stores a tick of instrument Code: in the list shown, or in that
    // instrument's list when it was shown before (otherwise it is dropped).
    // Each list keeps the newest 100.
    void AddAcc(const std::string& Code, const cl::state::TTickRec& Tick, bool RepaintNow);
    // Appends an already converted tick to the list shown (none shown: no-op).
    void AddAcc(const TLX_Price_Tick& Acc, bool RepaintNow);

    // The ticks shown and those kept for `code`, oldest first (copies).
    std::deque<TLX_Price_Tick> Ticks() const;
    std::deque<TLX_Price_Tick> TicksOf(const std::string& code) const;
    int RowCount() const;
    const std::array<double, FColCount>& ColWidths() const;
    // The row a tick of the list shown is painted in (-1 when not shown),
    // and the text of its time cell.
    int RowOf(int tickIndex) const;
    static QString TimeCellText(const std::deque<TLX_Price_Tick>& ticks, int tickIndex);

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

  private:
    // Brings column widths and row count up to the control's size (a hidden
    // control gets no resize events).
    void CalcColumns() const;
    void Append(std::deque<TLX_Price_Tick>& list, const TLX_Price_Tick& tick);
    void RepaintRows();
    // The next paint draws every row again (a new list, format or size).
    void RepaintAll();
    // Where the rows of the list shown stand: the number of the tick in
    // the top row (counted from the first tick the list got) and how many
    // rows hold a tick.
    struct TRowsShown {
        uint64_t top = 0;
        int rows = 0;
    };
    TRowsShown RowsShown() const;
    QRect RowsRect() const;

    std::deque<TLX_Price_Tick>* FAccList = nullptr;
    std::map<std::string, std::deque<TLX_Price_Tick>> FAccDirectory;
    mutable int FRowCount = 0;
    mutable std::array<double, FColCount> FColWidths{};
    mutable QSize FLaidOutSize{-1, -1};
    bool FNeedDrawHead = true;
    std::string FCode;
    uint64_t FShownAppended = 0;  // ticks the list shown got since it was shown
    // What the widget's rows show now (painted, or scrolled and waiting for
    // the new rows' paint); not valid after RepaintAll.
    TRowsShown FOnScreen;
    bool FOnScreenValid = false;
    int FDot = 0;
    double FYesSettle = 0;
    mutable std::mutex FCritical;
    // The header's and the rows' fonts, drawn without a layout per text.
    GlyphText FHeadGlyphs;
    GlyphText FRowGlyphs;
};

}  // namespace cl::chart
