// The price detail of the selected instrument: name and code, last price and
// its change, bid and ask, open, high and low, volume, open interest and the
// last tick, the limit prices and the previous settlement, and the
// five-level book below them.
//
// What the main window calls: ResetPriceText(instrument, -1) when an
// instrument is selected (ChangeSelCode, and the set-up at login), and
// ResetPriceText(instrument, flags) on 1125 for the selected instrument. Only
// the texts the flags name are rewritten; the limit prices and the previous
// settlement change with -1 only.
//
// Threads: UI thread only; reads one copy of the quote per call.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <QLabel>
#include <QWidget>

namespace cl::state {
class TTradeStore;
}

namespace cl::ui {

class TPriceDetail : public QWidget {
    Q_OBJECT
  public:
    explicit TPriceDetail(state::TTradeStore& store, QWidget* parent = nullptr);

    // Rewrites the texts the change flags name (-1: all of them) from the
    // instrument's quote. An index the store does not know empties every text.
    void ResetPriceText(int32_t instrumentIndex, int32_t flags);

    // The two panels: the detail texts, and the five-level book below them.
    // The main window may move Book into a page of its own ("5挡行情"); the
    // texts keep being written wherever it is.
    QWidget* Detail = nullptr;
    QWidget* Book = nullptr;

    QLabel* Text_Detail_Name = nullptr;
    QLabel* Text_Detail_Code = nullptr;
    QLabel* Text_Detail_New = nullptr;
    QLabel* Text_Detail_Updown = nullptr;
    QLabel* Text_Detail_UpdownRate = nullptr;
    QLabel* Text_Detail_Bid = nullptr;
    QLabel* Text_Detail_Ask = nullptr;
    QLabel* Text_Detail_OpenPrice = nullptr;
    QLabel* Text_Detail_Highest = nullptr;
    QLabel* Text_Detail_Lowest = nullptr;
    QLabel* Text_Detail_Volume = nullptr;
    QLabel* Text_Detail_Position = nullptr;
    QLabel* Text_Detail_CurVol = nullptr;
    QLabel* Text_Detail_UpperLimitPrice = nullptr;
    QLabel* Text_Detail_LowerLimitPrice = nullptr;
    QLabel* Text_Detail_PreSettle = nullptr;
    // Level n (1..5) at [n - 1]: Text_5D_BidPrice<n>, Text_5D_Volume<n>,
    // Text_5D_AskPrice<n>, Text_5D_AskVolume<n>.
    std::array<QLabel*, 5> Text_5D_BidPrice{};
    std::array<QLabel*, 5> Text_5D_Volume{};
    std::array<QLabel*, 5> Text_5D_AskPrice{};
    std::array<QLabel*, 5> Text_5D_AskVolume{};

  private:
    void Clear();
    // Widens each fixed-size value to fit its text; narrowAgain also lets
    // those wider than they need shrink back.
    void FitWidths(bool narrowAgain);

    state::TTradeStore& store_;
    std::vector<QLabel*> texts_;  // every value text, for Clear
    std::vector<QLabel*> fixed_;  // the values of fixed size (all but name and code)
};

// Sets a label's text and text colour (ARGB), touching the palette only when
// the colour changes.
void SetLabel(QLabel* label, const QString& text, uint32_t argb);

}  // namespace cl::ui
