// The quotes board: one row of live quotes per instrument of the list shown
// (main contracts, favourites or one exchange), 24 columns the trader can
// move and resize, short highlights on changed prices, the favourites
// commands of its popup menu, and a double click that asks for the chart.
//
// What the main window calls, and on which message:
//   - SetCount(list, favourites): a quotes-board tab was selected, the set-up
//     after login (1724) showed the first tab, or the favourites changed (1142);
//   - UpdatePrice(instrument, flags): a quote changed (1125) while the quotes
//     page is shown. It only marks the row; the cells the flags name are
//     repainted together at most once per frame (about 16 ms), so a storm of
//     quotes costs one repaint per row and frame;
//   - GetActiveIndex / GetActiveCodeIndex: the selected row and its instrument;
//   - it connects ChartRequested (double click: select the instrument and show
//     the chart page, as for 1141 with mode 1), PickFavouritesRequested
//     ("选择自选合约": open the picker in favourites mode) and
//     FavouritesChanged (the favourites list and its file were changed here).
//
// The column order and widths live in "PriceTableInfo.dat" in the program
// folder: read at construction, written (to a temporary file renamed into
// place) by SaveColumnLayout and at destruction when the trader moved or
// resized a column. A missing, short or garbled file leaves the default
// layout.
//
// Each row keeps a copy of its instrument's quote, refreshed when the row is
// marked, so painting takes no store lock, and the texts of its cells, made
// again only for cells painted after their quote changed. The board paints
// its cells itself (PaintCell): one lookup of the row, and the texts drawn
// from glyphs looked up once (chart::GlyphText), not laid out per cell.
//
// Threads: UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "chart/glyph_text.h"
#include "net/clock.h"
#include "net/ctp_records.h"
#include "state/custom_codes.h"
#include "state/store_records.h"

class QTableView;
class QMenu;
class QPainter;
class QStyleOptionViewItem;

namespace cl::state {
class TTradeStore;
}

namespace cl::ui {

class IDialogs;
class TPriceTableModel;

class TFramePriceTable : public QWidget {
    Q_OBJECT
  public:
    // Column tags: the tag, not the position, says what a column shows.
    enum TColumnTag : int {
        sCol_Code = 0,
        sCol_Name,
        sCol_LastPrice,
        sCol_Updown,
        sCol_UpdownRate,
        sCol_BidPrice,
        sCol_BidVol,
        sCol_AskPrice,
        sCol_AskVol,
        sCol_Volume,
        sCol_Position,
        sCol_CurVol,
        sCol_OpenPrice,
        sCol_Highest,
        sCol_Lowest,
        sCol_PreSettle,
        sCol_PreClose,
        sCol_Settle,
        sCol_Close,
        sCol_UpperLmt,
        sCol_LowerLmt,
        sCol_Avg,
        sCol_Amount,
        sCol_UpdateTime,
    };
    static constexpr int kColumnCount = 24;
    static constexpr int64_t kHighlightMs = 500;   // a changed price stays lit this long
    static constexpr int kExpireIntervalMs = 300;  // how often expired highlights are cleared
    static constexpr int kFrameMs = 16;            // marked rows are repainted together after this

    // Reads the column layout file from store.AppPath(). clock counts the
    // highlights' age (null: the system clock).
    TFramePriceTable(state::TTradeStore& store, IDialogs& dialogs, QWidget* parent = nullptr,
                     const net::Clock* clock = nullptr);
    // Writes the column layout when it was changed.
    ~TFramePriceTable() override;

    // Shows `list` (copied); favourites says it is the "自选" list, which
    // decides the popup menu's commands. Clears every highlight and reloads
    // every row's quote.
    void SetCount(std::vector<state::TActiveCode> list, bool favourites = false);
    // A quote of `instrumentIndex` changed with the store's change flags:
    // marks its row (nothing when it is not on the board) for the next frame.
    void UpdatePrice(int32_t instrumentIndex, int32_t flags) { UpdateRow(instrumentIndex, flags); }
    void UpdateRow(int32_t instrumentIndex, int32_t flags);
    // Applies the marked rows now: reloads their quotes, lights the changed
    // prices of visible rows and repaints the named cells. The frame timer
    // calls it; tests call it instead of waiting for the timer.
    void FlushUpdates();
    // Clears the highlights at least kHighlightMs old. The 300 ms timer calls
    // it; tests call it after moving their clock.
    void ExpireHighlights();

    // The selected row, or -1 (no list, no selection, or beyond the list).
    int GetActiveIndex() const;
    // The instrument index of the selected row, or -1.
    int32_t GetActiveCodeIndex() const;
    int RowCount() const;
    const std::vector<state::TActiveCode>& Codes() const { return codes_; }
    bool FavouritesShown() const { return favourites_; }

    // The popup menu's commands. AddToFavourites: the selected row's
    // instrument joins the favourites unless it is one already (not on the
    // favourites tab). RemoveFromFavourites: the selected row leaves them (on
    // the favourites tab only) and the board shows them again. Both save the
    // favourites file through the client state's favourites; a file that
    // cannot be written is reported through the dialogs and the list in
    // memory stays changed (the next change writes it again).
    void AddToFavourites();
    void RemoveFromFavourites();
    // The texts of the popup menu's commands visible on this tab.
    QStringList PopupCommands() const;

    // Writes "PriceTableInfo.dat" now (temporary file renamed into place).
    // False when it cannot be written.
    bool SaveColumnLayout();
    // Whether a column was moved or resized since the layout was read or saved.
    bool LayoutChanged() const { return bChanged; }
    // Column tags in display order, and the width of the column at a position.
    std::vector<int> ColumnOrder() const;
    int ColumnWidthAt(int position) const;

    // What a cell shows: text and colour, and whether it is highlighted.
    const QString& CellText(int row, int tag) const;
    QColor CellColour(int row, int tag) const;
    bool IsHighlighted(int row, int tag) const;
    // Highlights waiting to expire.
    int PendingHighlights() const { return int(FCellTimes.size()); }

    QTableView* GridPrice() const { return GridPrice_; }

    // Paints one cell of the board: background (selection colour when
    // selected), text, and the main-contract badge of the code cell. The
    // board's delegate calls it.
    void PaintCell(QPainter& painter, const QStyleOptionViewItem& option, int row, int tag) const;

  Q_SIGNALS:
    // A row was double-clicked: select the instrument, show its chart.
    void ChartRequested(int instrumentIndex);
    // "选择自选合约" was chosen.
    void PickFavouritesRequested();
    // The favourites list (and its file) changed.
    void FavouritesChanged();

  private:
    friend class TPriceTableModel;
    struct TCellPointRec {
        int32_t ACol;  // column tag
        int32_t ARow;
        int64_t Time;  // clock milliseconds when lit
    };
    struct TBoardRow {
        CThostFtdcDepthMarketDataField quote{};
        int32_t tickVol = 0;  // volume of the last tick
        int32_t decimals = 0;
        bool known = false;     // the instrument exists in the table
        bool dominant = false;  // a main contract: the "M" badge
        QString name;
        uint32_t lit = 0;  // highlighted tags, one bit each
        // The cells' texts, made when painted; a set bit marks a text the
        // quote has changed under.
        mutable std::array<QString, kColumnCount> texts;
        mutable uint32_t stale = ~0u;
    };

    void ReadColumnLayout();
    void ReloadRows();
    void ShowPopup(const QPoint& pos);
    // After a favourites change: a file that could not be written is said,
    // and FavouritesChanged tells the main window.
    void FavouritesDone(state::TFavouriteChange change);
    void RepaintCell(int row, int tag);
    QString FormatCell(int row, int tag) const;
    bool RowVisible(int row) const;

    state::TTradeStore& store_;
    IDialogs& dialogs_;
    const net::Clock& clock_;
    QTableView* GridPrice_ = nullptr;
    TPriceTableModel* model_ = nullptr;
    std::vector<state::TActiveCode> codes_;  // FCodeList
    std::vector<TBoardRow> rows_;
    std::unordered_multimap<int32_t, int> rowOf_;  // instrument index -> row
    std::vector<int32_t> dirtyFlags_;              // per row, flags waiting for the frame
    std::vector<int> dirtyRows_;
    std::vector<TCellPointRec> FCellTimes;
    bool favourites_ = false;
    bool bChanged = false;
    bool FNeedRepaint = true;
    QTimer Timer1;       // expires highlights
    QTimer frameTimer_;  // applies the marked rows
    // The fonts of the code column, the values and the lit values, and the
    // main-contract badge's.
    chart::GlyphText codeGlyphs_;
    chart::GlyphText valueGlyphs_;
    chart::GlyphText litGlyphs_;
    chart::GlyphText badgeGlyphs_;
    QSize badgeSize_;
};

}  // namespace cl::ui
