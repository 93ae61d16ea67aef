/*
 * Shows a board of instrument quotes in a QTableView. Every cell's text, colour and font is read
 * from the frame's rows_ through TPriceTableModel and painted by TBoardDelegate through PaintCell.
 * SetCount replaces the list of codes and reloads every row under the market lock. UpdateRow
 * records flags per row, and a single-shot frame timer gathers them into one FlushUpdates pass.
 * That pass copies fresh quotes, lights changed cells, repaints only their rectangles and records
 * each light in FCellTimes, which Timer1 ages out. Texts are formatted lazily and tracked by
 * per-column stale bits. Column order and widths are read from, and saved to, PriceTableInfo.dat
 * in the store's application path. The context menu adds to or removes from the favourites.
 */
#include "ui/price_table_frame.h"

#include <algorithm>
#include <cmath>

#include <QAbstractTableModel>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QSaveFile>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include "chart/chart_style.h"
#include "net/ctp_text.h"
#include "state/custom_codes.h"
#include "state/trade_store.h"
#include "ui/cell_delegate.h"
#include "ui/dialogs.h"
#include "ui/display_format.h"

namespace cl::ui {
namespace {

using Tag = TFramePriceTable::TColumnTag;

// A column's header text and its width in pixels before any saved layout is applied.
struct TColumnDef {
    const char* header;
    int width;
};

// Headers and default widths by tag.
constexpr TColumnDef kColumns[TFramePriceTable::kColumnCount] = {
    {"合约", 96},   {"名称", 150},  {"最新价", 84},  {"涨跌", 72},     {"涨幅%", 76},
    {"买价", 84},   {"买量", 60},   {"卖价", 84},    {"卖量", 60},     {"成交量", 84},
    {"持仓量", 84}, {"现手", 56},   {"开盘价", 84},  {"最高价", 84},   {"最低价", 84},
    {"前结算", 84}, {"前收盘", 84}, {"结算价", 84},  {"收盘价", 84},   {"涨停", 84},
    {"跌停", 84},   {"均价", 92},   {"成交额", 108}, {"更新时间", 92},
};

// Tags must stay below 32 so that every column fits in the uint32_t masks.
constexpr uint32_t Bit(int tag) {
    return 1u << tag;
}

// The cells a change flag redraws, and the one it lights.
struct TFlagCells {
    int32_t flag;
    uint32_t cells;
    int lit;  // -1: none
};
// For example, flags 0x81 redraw LastPrice, Updown, UpdownRate, BidPrice and BidVol, and light
// LastPrice and BidPrice. UpdateTime is added to every redraw in FlushUpdates.
constexpr TFlagCells kFlagCells[] = {
    {0x1, Bit(Tag::sCol_LastPrice) | Bit(Tag::sCol_Updown) | Bit(Tag::sCol_UpdownRate),
     Tag::sCol_LastPrice},
    {0x2, Bit(Tag::sCol_OpenPrice), -1},
    {0x4, Bit(Tag::sCol_Highest), -1},
    {0x8, Bit(Tag::sCol_Lowest), -1},
    // A trade also moves the turnover, which no flag of its own names.
    {0x10,
     Bit(Tag::sCol_Volume) | Bit(Tag::sCol_CurVol) | Bit(Tag::sCol_Position) |
         Bit(Tag::sCol_Amount),
     -1},
    {0x20, Bit(Tag::sCol_Close), -1},
    {0x40, Bit(Tag::sCol_Settle), -1},
    {0x80, Bit(Tag::sCol_BidPrice) | Bit(Tag::sCol_BidVol), Tag::sCol_BidPrice},
    {0x100, Bit(Tag::sCol_AskPrice) | Bit(Tag::sCol_AskVol), Tag::sCol_AskPrice},
    {0x20000, Bit(Tag::sCol_Avg), Tag::sCol_Avg},
};

// Each font is built once on first use and shared by the model's FontRole and the frame's glyph
// caches, so both agree.
const QFont& CodeFont() {
    static const QFont f = chart::ChartFont(14);
    return f;
}
const QFont& ValueFont() {
    static const QFont f = chart::ChartFont(14, true);
    return f;
}
const QFont& LitFont() {
    static const QFont f = chart::ChartFont(16, true);
    return f;
}
const QFont& BadgeFont() {
    static const QFont f = chart::ChartFont(10, true);
    return f;
}
// A reference to this empty string lets CellText return by reference even for an index out of
// range.
const QString& NoText() {
    static const QString empty;
    return empty;
}

QString PriceText(double x, int32_t decimals) {
    return FixedText(x, decimals);
}

}  // namespace

// Hands every cell to the frame, which paints it from its row.
class TBoardDelegate final : public QStyledItemDelegate {
  public:
    // paint hands the whole cell to the frame and never calls the base class, so the model's roles
    // do not affect painting.
    TBoardDelegate(TFramePriceTable& frame, QObject* parent)
        : QStyledItemDelegate(parent), frame_(frame) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        frame_.PaintCell(*painter, option, index.row(), index.column());
    }

  private:
    const TFramePriceTable& frame_;
};

// The board's cells for the view; all texts come from the frame's rows.
class TPriceTableModel final : public QAbstractTableModel {
  public:
    explicit TPriceTableModel(TFramePriceTable& frame) : frame_(frame) {}

    // The table is flat: no index has children.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(frame_.rows_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : TFramePriceTable::kColumnCount;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        const int row = index.row(), tag = index.column();
        if (row < 0 || row >= int(frame_.rows_.size())) return {};
        const auto& r = frame_.rows_[size_t(row)];
        // The code and name columns never count as lit.
        const bool lit = tag > Tag::sCol_Name && (r.lit & Bit(tag));
        switch (role) {
            case Qt::DisplayRole:
                return frame_.CellText(row, tag);
            case Qt::ForegroundRole:
                return frame_.CellColour(row, tag);
            case Qt::TextAlignmentRole:
                return int(tag == Tag::sCol_Code ? Qt::AlignLeft : Qt::AlignRight) |
                       int(Qt::AlignVCenter);
            case Qt::FontRole:
                return tag == Tag::sCol_Code ? CodeFont() : (lit ? LitFont() : ValueFont());
            case Qt::BackgroundRole:
                return QBrush(Qt::black);
            // Only the code column of a dominant row reports the badge. PaintCell draws it
            // separately.
            case kBadgeRole:
                if (tag == Tag::sCol_Code && r.dominant) return QStringLiteral("M");
                return {};
            default:
                return {};
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || section < 0 ||
            section >= TFramePriceTable::kColumnCount)
            return {};
        if (role == Qt::DisplayRole) return QString::fromUtf8(kColumns[section].header);
        if (role == Qt::TextAlignmentRole) return int(Qt::AlignLeft | Qt::AlignVCenter);
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }
    // These wrappers expose the protected reset calls so that the frame can bracket SetCount with
    // them.
    void BeginReset() { beginResetModel(); }
    void EndReset() { endResetModel(); }

  private:
    TFramePriceTable& frame_;
};

TFramePriceTable::TFramePriceTable(state::TTradeStore& store, IDialogs& dialogs, QWidget* parent,
                                   const net::Clock* clock)
    : QWidget(parent),
      store_(store),
      dialogs_(dialogs),
      clock_(clock ? *clock : net::SystemClock()),
      codeGlyphs_(CodeFont()),
      valueGlyphs_(ValueFont()),
      litGlyphs_(LitFont()),
      badgeGlyphs_(BadgeFont()) {
    // The badge box is the width of "M" and the font's height, each plus 1 pixel.
    const QFontMetrics badge(BadgeFont());
    badgeSize_ = QSize(badge.horizontalAdvance(QStringLiteral("M")) + 1, badge.height() + 1);
    setObjectName(QStringLiteral("PriceFram"));
    GridPrice_ = new QTableView(this);
    GridPrice_->setObjectName(QStringLiteral("GridPrice"));
    model_ = new TPriceTableModel(*this);
    // The model is parented to the frame and the delegate to the view, so each is deleted with its
    // owner.
    model_->setParent(this);
    GridPrice_->setModel(model_);
    GridPrice_->setItemDelegate(new TBoardDelegate(*this, GridPrice_));
    GridPrice_->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridPrice_->setSelectionMode(QAbstractItemView::SingleSelection);
    GridPrice_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridPrice_->setShowGrid(false);
    GridPrice_->setWordWrap(false);
    GridPrice_->setCornerButtonEnabled(false);
    GridPrice_->verticalHeader()->hide();
    GridPrice_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    GridPrice_->verticalHeader()->setDefaultSectionSize(26);
    GridPrice_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    GridPrice_->setContextMenuPolicy(Qt::CustomContextMenu);

    QHeaderView* FHeader = GridPrice_->horizontalHeader();
    FHeader->setSectionsMovable(true);
    FHeader->setHighlightSections(false);
    FHeader->setFocusPolicy(Qt::NoFocus);
    FHeader->setFixedHeight(34);
    FHeader->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    FHeader->setMinimumSectionSize(24);
    // The default widths by tag, which ReadColumnLayout may then override.
    for (int tag = 0; tag < kColumnCount; ++tag) FHeader->resizeSection(tag, kColumns[tag].width);

    GridPrice_->setStyleSheet(QStringLiteral(
        "QTableView { background: black; border: none; selection-background-color: #27405f; }"
        "QHeaderView { background: black; }"
        "QHeaderView::section { background: #414141; color: white; font-weight: bold;"
        " font-size: 14px; padding-left: 4px; border: none; border-right: 1px solid white;"
        " border-bottom: 1px solid white; }"
        "QScrollBar:vertical { width: 10px; background: #202020; }"
        "QScrollBar:horizontal { height: 10px; background: #202020; }"
        "QScrollBar::handle { background: #5a5a5a; min-width: 20px; min-height: 20px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"));
    QFont headerFont = chart::ChartFont(14, true);
    FHeader->setFont(headerFont);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(GridPrice_);

    // The layout is read before the header's signals are connected, and bChanged is cleared, so a
    // loaded layout is not saved back unless the user changes it.
    ReadColumnLayout();
    bChanged = false;

    connect(FHeader, &QHeaderView::sectionMoved, this,
            [this, FHeader](int logical, int oldVisual, int newVisual) {
                // The code column stays first and nothing moves in front of it.
                if (oldVisual == 0 || newVisual == 0) {
                    // The blocker keeps the undoing move from re-entering this slot. The section
                    // is moved from its new position back to oldVisual.
                    const QSignalBlocker block(FHeader);
                    FHeader->moveSection(FHeader->visualIndex(logical), oldVisual);
                    return;
                }
                // Only a permitted move or a resize marks the layout for saving in the destructor.
                bChanged = true;
            });
    connect(FHeader, &QHeaderView::sectionResized, this, [this] { bChanged = true; });
    connect(GridPrice_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        // A double click emits the row's instrument index, not the row number.
        if (index.row() >= 0 && index.row() < int(codes_.size()))
            Q_EMIT ChartRequested(codes_[size_t(index.row())].Index);
    });
    connect(GridPrice_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { ShowPopup(pos); });

    frameTimer_.setObjectName(QStringLiteral("boardFrameTimer"));
    // The timer is single-shot and started only when idle, so every UpdateRow within kFrameMs of
    // the first one shares one flush.
    frameTimer_.setSingleShot(true);
    frameTimer_.setInterval(kFrameMs);
    connect(&frameTimer_, &QTimer::timeout, this, [this] { FlushUpdates(); });
    Timer1.setObjectName(QStringLiteral("Timer1"));
    // Timer1 repeats until FCellTimes is empty.
    Timer1.setInterval(kExpireIntervalMs);
    connect(&Timer1, &QTimer::timeout, this, [this] { ExpireHighlights(); });
}

TFramePriceTable::~TFramePriceTable() {
    // A failed save is not reported here.
    if (bChanged) SaveColumnLayout();
}

// Row numbers change with the list, so pending highlights and dirty flags are dropped before the
// rows are rebuilt.
void TFramePriceTable::SetCount(std::vector<state::TActiveCode> list, bool favourites) {
    model_->BeginReset();
    codes_ = std::move(list);
    favourites_ = favourites;
    FCellTimes.clear();
    Timer1.stop();
    dirtyRows_.clear();
    dirtyFlags_.assign(codes_.size(), 0);
    rows_.assign(codes_.size(), TBoardRow{});
    rowOf_.clear();
    // rowOf_ is a multimap, so an instrument listed twice maps to both of its rows.
    for (size_t r = 0; r < codes_.size(); ++r) rowOf_.emplace(codes_[r].Index, int(r));
    ReloadRows();
    model_->EndReset();
}

// Rows come fresh from SetCount, so a row whose instrument or quote is missing keeps known false
// and paints blank.
void TFramePriceTable::ReloadRows() {
    // One pass under the market lock for the whole list: names, badges,
    // formats and the quotes the cells are painted from.
    store_.WithMarket([&](const state::TMarketData& m) {
        for (size_t r = 0; r < codes_.size(); ++r) {
            TBoardRow& row = rows_[r];
            const int32_t idx = codes_[r].Index;
            const auto* inst = m.InstrumentAt(idx);
            const auto* quote = m.QuoteAt(idx);
            row.known = inst && quote;
            if (!row.known) continue;
            row.quote = *quote;
            const auto* tick = m.TickAt(idx);
            row.tickVol = tick ? tick->Vol : 0;
            row.decimals = FormatDecimalsOf(quote->ExchangeInstID);
            row.dominant = m.IndexInDominantList(idx) >= 0;
            row.name = QString::fromStdString(net::ReadText(inst->InstrumentName));
            // Every stale bit is set, so each text is formatted again on its next read.
            row.stale = ~0u;
        }
    });
}

void TFramePriceTable::UpdateRow(int32_t instrumentIndex, int32_t flags) {
    // An instrument that is not on the board is ignored.
    auto [it, end] = rowOf_.equal_range(instrumentIndex);
    if (it == end) return;
    for (; it != end; ++it) {
        const size_t r = size_t(it->second);
        // A zero flag word means the row is not queued yet. This keeps each row in dirtyRows_ at
        // most once per frame.
        if (dirtyFlags_[r] == 0) dirtyRows_.push_back(int(r));
        // A flag-less change still counts: the row is reloaded and its time redrawn.
        dirtyFlags_[r] |= flags | int32_t(0x80000000);
    }
    // A running timer is not restarted, so a steady stream of updates still flushes every
    // kFrameMs.
    if (!frameTimer_.isActive()) frameTimer_.start();
}

// The row counts as visible if any part of it lies in the viewport. y is negative for a row
// scrolled partly above the top.
bool TFramePriceTable::RowVisible(int row) const {
    const int y = GridPrice_->rowViewportPosition(row);
    return y + GridPrice_->rowHeight(row) > 0 && y < GridPrice_->viewport()->height();
}

void TFramePriceTable::FlushUpdates() {
    // The stop also covers a direct call while the timer is still pending.
    frameTimer_.stop();
    if (dirtyRows_.empty()) return;
    std::vector<int> rows;
    // The swap empties dirtyRows_ for the next frame in one step.
    rows.swap(dirtyRows_);
    store_.WithMarket([&](const state::TMarketData& m) {
        for (int r : rows) {
            TBoardRow& row = rows_[size_t(r)];
            const int32_t idx = codes_[size_t(r)].Index;
            const auto* quote = m.QuoteAt(idx);
            // A row whose instrument has gone keeps its last copy.
            if (!quote || !m.InstrumentAt(idx)) continue;
            row.quote = *quote;
            const auto* tick = m.TickAt(idx);
            row.tickVol = tick ? tick->Vol : 0;
            row.stale = ~0u;
        }
    });
    const int64_t now = clock_.NowMs();
    for (int r : rows) {
        const int32_t flags = dirtyFlags_[size_t(r)];
        // Flags are cleared for every flushed row, visible or not, so the next UpdateRow queues it
        // again.
        dirtyFlags_[size_t(r)] = 0;
        // Off-screen rows keep their fresh copy for when they scroll in, but
        // neither light up nor repaint.
        if (!FNeedRepaint || !rows_[size_t(r)].known || !RowVisible(r)) continue;
        // The update time is redrawn on every flush of a row.
        uint32_t cells = Bit(Tag::sCol_UpdateTime);
        for (const auto& f : kFlagCells) {
            if (!(flags & f.flag)) continue;
            cells |= f.cells;
            TBoardRow& row = rows_[size_t(r)];
            // An already lit cell is not queued again. Its light therefore expires kHighlightMs
            // after it first lit, even if the value keeps changing.
            if (f.lit >= 0 && !(row.lit & Bit(f.lit))) {
                row.lit |= Bit(f.lit);
                FCellTimes.push_back({f.lit, r, now});
            }
        }
        // The named cells only (a row's bounding box would take in the
        // columns between them); Qt merges every row's into one paint.
        QRegion area;
        for (int tag = 0; tag < kColumnCount; ++tag)
            if (cells & Bit(tag)) area += GridPrice_->visualRect(model_->index(r, tag));
        if (!area.isEmpty()) GridPrice_->viewport()->update(area);
    }
    // Timer1 runs only while there is a highlight to expire.
    if (!FCellTimes.empty() && !Timer1.isActive()) Timer1.start();
}

void TFramePriceTable::ExpireHighlights() {
    const int64_t now = clock_.NowMs();
    // The loop walks backwards so that erasing an entry does not skip the one after it.
    for (size_t i = FCellTimes.size(); i-- > 0;) {
        const TCellPointRec c = FCellTimes[i];
        const int64_t age = now - c.Time;
        // A negative age, from a clock that went back, also expires the highlight instead of
        // keeping it lit.
        if (age < kHighlightMs && age >= 0) continue;
        FCellTimes.erase(FCellTimes.begin() + std::ptrdiff_t(i));
        // The bounds check guards against an entry that no longer matches the rows.
        if (c.ARow < int(rows_.size()) && c.ACol < kColumnCount) {
            rows_[size_t(c.ARow)].lit &= ~Bit(c.ACol);
            RepaintCell(c.ARow, c.ACol);
        }
    }
    if (FCellTimes.empty()) Timer1.stop();
}

void TFramePriceTable::RepaintCell(int row, int tag) {
    GridPrice_->viewport()->update(GridPrice_->visualRect(model_->index(row, tag)));
}

// The first selected row wins, then the current row if it is selected. Otherwise, or for a row
// outside codes_, the result is -1.
int TFramePriceTable::GetActiveIndex() const {
    if (codes_.empty()) return -1;
    const QModelIndex cur = GridPrice_->selectionModel()->currentIndex();
    const auto selected = GridPrice_->selectionModel()->selectedRows();
    int row = selected.isEmpty() ? -1 : selected.first().row();
    if (row < 0 && cur.isValid() && GridPrice_->selectionModel()->isRowSelected(cur.row()))
        row = cur.row();
    return row >= 0 && row < int(codes_.size()) ? row : -1;
}

int32_t TFramePriceTable::GetActiveCodeIndex() const {
    const int row = GetActiveIndex();
    return row < 0 ? -1 : codes_[size_t(row)].Index;
}

int TFramePriceTable::RowCount() const {
    return int(rows_.size());
}

// Formats on first read after a change and caches the text in the row. The reference stays valid
// until the next reformat or SetCount.
const QString& TFramePriceTable::CellText(int row, int tag) const {
    if (row < 0 || row >= int(rows_.size()) || tag < 0 || tag >= kColumnCount) return NoText();
    const TBoardRow& r = rows_[size_t(row)];
    if (r.stale & Bit(tag)) {
        r.texts[size_t(tag)] = FormatCell(row, tag);
        r.stale &= ~Bit(tag);
    }
    return r.texts[size_t(tag)];
}

void TFramePriceTable::PaintCell(QPainter& painter, const QStyleOptionViewItem& option, int row,
                                 int tag) const {
    const QRect r = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    // The background is filled before the range check, so every cell, even one out of range, is
    // painted black or in the selection colour.
    painter.fillRect(r, selected ? option.palette.color(QPalette::Highlight) : QColor(Qt::black));
    if (row < 0 || row >= int(rows_.size()) || tag < 0 || tag >= kColumnCount) return;
    const QString& text = CellText(row, tag);
    if (!text.isEmpty()) {
        const bool code = tag == Tag::sCol_Code;
        const bool lit = tag > Tag::sCol_Name && (rows_[size_t(row)].lit & Bit(tag));
        painter.setPen(CellColour(row, tag));
        // The glyph cache is chosen by the same rule the model's FontRole uses.
        const chart::GlyphText& glyphs = code ? codeGlyphs_ : lit ? litGlyphs_ : valueGlyphs_;
        glyphs.Draw(painter, QRectF(r.adjusted(4, 0, -4, 0)),
                    int(code ? Qt::AlignLeft : Qt::AlignRight) | int(Qt::AlignVCenter), text);
    }
    if (tag == Tag::sCol_Code && rows_[size_t(row)].known && rows_[size_t(row)].dominant) {
        // The badge sits at the cell's top right, inset by 1 pixel.
        const QRect b(r.right() - 1 - badgeSize_.width(), r.top() + 1, badgeSize_.width(),
                      badgeSize_.height());
        painter.fillRect(b, QColor::fromRgba(0xFF8B0000));
        painter.setPen(Qt::black);
        badgeGlyphs_.Draw(painter, QRectF(b), Qt::AlignCenter, QStringLiteral("M"));
    }
}

QString TFramePriceTable::FormatCell(int row, int tag) const {
    const TBoardRow& r = rows_[size_t(row)];
    // A row the store does not know shows no text in any column, including its code.
    if (!r.known) return {};
    const auto& q = r.quote;
    const int32_t d = r.decimals;
    switch (tag) {
        case Tag::sCol_Code:
            return QString::fromLatin1(net::Raw(codes_[size_t(row)].Code));
        case Tag::sCol_Name:
            return r.name;
        case Tag::sCol_LastPrice:
            return PriceText(q.LastPrice, d);
        case Tag::sCol_Updown:
            return UpDownText(q.LastPrice, q.PreSettlementPrice, d);
        case Tag::sCol_UpdownRate:
            return UpDownRateText(q.LastPrice, q.PreSettlementPrice, true);
        case Tag::sCol_BidPrice:
            return PriceText(q.BidPrice1, d);
        case Tag::sCol_BidVol:
            return IntText(q.BidVolume1);
        case Tag::sCol_AskPrice:
            return PriceText(q.AskPrice1, d);
        case Tag::sCol_AskVol:
            return IntText(q.AskVolume1);
        case Tag::sCol_Volume:
            return IntText(q.Volume);
        case Tag::sCol_Position:
            return FixedText(q.OpenInterest, 0);
        case Tag::sCol_CurVol:
            return IntText(r.tickVol);
        case Tag::sCol_OpenPrice:
            return PriceText(q.OpenPrice, d);
        case Tag::sCol_Highest:
            return PriceText(q.HighestPrice, d);
        case Tag::sCol_Lowest:
            return PriceText(q.LowestPrice, d);
        case Tag::sCol_PreSettle:
            return PriceText(q.PreSettlementPrice, d);
        case Tag::sCol_PreClose:
            return PriceText(q.PreClosePrice, d);
        case Tag::sCol_Settle:
            // A settlement of exactly 0 is shown as kNoValueText instead of a price.
            return q.SettlementPrice == 0 ? kNoValueText : PriceText(q.SettlementPrice, d);
        case Tag::sCol_Close:
            return q.ClosePrice == 0 ? kNoValueText : PriceText(q.ClosePrice, d);
        case Tag::sCol_UpperLmt:
            return PriceText(q.UpperLimitPrice, d);
        case Tag::sCol_LowerLmt:
            return PriceText(q.LowerLimitPrice, d);
        case Tag::sCol_Avg:
            return PriceText(q.AveragePrice, d);
        case Tag::sCol_Amount: {
            // Turnover is shown in units of 10000. For example, 123456789 becomes "12345.68"
            // followed by "万".
            const QString s = FixedText(q.Turnover / 10000, 2);
            return s == kNoValueText ? s : s + QStringLiteral("万");
        }
        case Tag::sCol_UpdateTime:
            return QString::fromLatin1(net::Raw(q.UpdateTime));
        default:
            return {};
    }
}

QColor TFramePriceTable::CellColour(int row, int tag) const {
    if (row < 0 || row >= int(rows_.size()) || tag < 0 || tag >= kColumnCount) return {};
    const TBoardRow& r = rows_[size_t(row)];
    // A lit cell is drawn white whatever its usual colour.
    if (tag > Tag::sCol_Name && (r.lit & Bit(tag))) return Argb(kWhite);
    const auto& q = r.quote;
    const double pre = q.PreSettlementPrice;
    switch (tag) {
        case Tag::sCol_LastPrice:
        case Tag::sCol_Updown:
        case Tag::sCol_UpdownRate:
            return Argb(ColourBySettle(q.LastPrice, pre));
        case Tag::sCol_BidPrice:
            return Argb(ColourBySettle(q.BidPrice1, pre));
        case Tag::sCol_AskPrice:
            return Argb(ColourBySettle(q.AskPrice1, pre));
        case Tag::sCol_OpenPrice:
            return Argb(ColourBySettle(q.OpenPrice, pre));
        case Tag::sCol_Highest:
            return Argb(ColourBySettle(q.HighestPrice, pre));
        case Tag::sCol_Lowest:
            return Argb(ColourBySettle(q.LowestPrice, pre));
        case Tag::sCol_PreSettle:
        case Tag::sCol_PreClose:
            return Argb(kWhite);
        case Tag::sCol_Settle:
            return Argb(ColourBySettle(q.SettlementPrice, pre));
        case Tag::sCol_Close:
            return Argb(ColourBySettle(q.ClosePrice, pre));
        case Tag::sCol_UpperLmt:
            return Argb(kGreen);
        case Tag::sCol_LowerLmt:
            return Argb(0xFFFF1493);
        case Tag::sCol_Avg:
            return Argb(ColourBySettle(q.AveragePrice, pre));
        default:
            // Every other column, such as code, name, volumes, turnover and time, is yellow.
            return Argb(kYellow);
    }
}

bool TFramePriceTable::IsHighlighted(int row, int tag) const {
    if (row < 0 || row >= int(rows_.size()) || tag < 0 || tag >= kColumnCount) return false;
    return rows_[size_t(row)].lit & Bit(tag);
}

// Lists the logical tag at each visual position from left to right.
std::vector<int> TFramePriceTable::ColumnOrder() const {
    std::vector<int> order;
    const QHeaderView* h = GridPrice_->horizontalHeader();
    for (int i = 0; i < kColumnCount; ++i) order.push_back(h->logicalIndex(i));
    return order;
}

int TFramePriceTable::ColumnWidthAt(int position) const {
    const QHeaderView* h = GridPrice_->horizontalHeader();
    return h->sectionSize(h->logicalIndex(position));
}

// The file holds the logical tags in visual order on its first line and the widths on its second.
// Each line is comma-separated with a trailing comma.
void TFramePriceTable::ReadColumnLayout() {
    QFile file(QString::fromStdString(store_.AppPath() + "PriceTableInfo.dat"));
    // Two short lines; anything far larger is not this file.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024) return;
    QString text = QString::fromUtf8(file.readAll());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = text.split(u'\n');
    // The final line break leaves an empty last element, which is dropped so that exactly two
    // lines remain.
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    if (lines.size() != 2) return;
    const QStringList tags = lines[0].split(u',');
    const QStringList widths = lines[1].split(u',');
    // The trailing comma gives one extra empty field, which is allowed. Fewer fields than columns
    // rejects the file.
    if (tags.size() < kColumnCount) return;
    QHeaderView* h = GridPrice_->horizontalHeader();
    for (int i = 0; i < kColumnCount; ++i) {
        bool ok = false;
        int tag = tags[i].trimmed().toInt(&ok);
        if (!ok) tag = -1;
        // Each tag is moved to position i in turn. For example, "0,3,..." places tag 3 at position
        // 1. An unreadable tag leaves that position as it is.
        if (tag >= 0 && tag < kColumnCount && h->visualIndex(tag) != i)
            h->moveSection(h->visualIndex(tag), i);
        if (i < widths.size()) {
            const double w = widths[i].trimmed().toDouble(&ok);
            // A width no one could have dragged to is as unreadable as text.
            if (ok && std::isfinite(w) && w >= 8 && w <= 2000)
                h->resizeSection(h->logicalIndex(i), int(std::lround(w)));
        }
    }
}

bool TFramePriceTable::SaveColumnLayout() {
    QString tags, widths;
    const QHeaderView* h = GridPrice_->horizontalHeader();
    for (int i = 0; i < kColumnCount; ++i) {
        const int logical = h->logicalIndex(i);
        tags += QString::number(logical) + u',';
        // Widths are written with one decimal, for example "84.0".
        widths += QString::number(double(h->sectionSize(logical)), 'f', 1) + u',';
    }
    QSaveFile file(QString::fromStdString(store_.AppPath() + "PriceTableInfo.dat"));
    // On a failed open or commit, bChanged stays true and false is returned. QSaveFile leaves the
    // old file in place.
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write((tags + QStringLiteral("\r\n") + widths + QStringLiteral("\r\n")).toUtf8());
    if (!file.commit()) return false;
    bChanged = false;
    return true;
}

// The same command texts as the menu ShowPopup builds for each kind of board.
QStringList TFramePriceTable::PopupCommands() const {
    if (favourites_) return {QStringLiteral("从自选删除"), QStringLiteral("选择自选合约")};
    return {QStringLiteral("添加到自选")};
}

void TFramePriceTable::ShowPopup(const QPoint& pos) {
    QMenu PopPrice(this);
    PopPrice.setObjectName(QStringLiteral("PopPrice"));
    if (favourites_) {
        PopPrice.addAction(QStringLiteral("从自选删除"), this, [this] { RemoveFromFavourites(); });
        PopPrice.addAction(QStringLiteral("选择自选合约"), this,
                           [this] { Q_EMIT PickFavouritesRequested(); });
    } else {
        PopPrice.addAction(QStringLiteral("添加到自选"), this, [this] { AddToFavourites(); });
    }
    // The position arrives in viewport coordinates, so it is mapped through the viewport.
    PopPrice.exec(GridPrice_->viewport()->mapToGlobal(pos));
}

void TFramePriceTable::AddToFavourites() {
    // Adding works only from a board that is not the favourites list.
    if (favourites_) return;
    const int row = GetActiveIndex();
    if (row < 0) return;
    FavouritesDone(state::AddFavourite(store_, codes_[size_t(row)].Index));
}

void TFramePriceTable::RemoveFromFavourites() {
    if (!favourites_) return;
    const int row = GetActiveIndex();
    if (row < 0) return;
    // By instrument, not by position: the list shown may be older than the
    // store's.
    const auto change = state::RemoveFavourite(store_, codes_[size_t(row)].Index);
    // After a change, the board is reloaded from the store's favourites.
    if (change != state::TFavouriteChange::Unchanged) SetCount(store_.CustomCodes(), true);
    FavouritesDone(change);
}

void TFramePriceTable::FavouritesDone(state::TFavouriteChange change) {
    if (change == state::TFavouriteChange::Unchanged) return;
    // A change that could not be saved shows an error but still emits FavouritesChanged.
    if (change == state::TFavouriteChange::NotSaved)
        dialogs_.ShowError(this, QStringLiteral("自选合约保存失败,请检查程序目录是否可写!"));
    Q_EMIT FavouritesChanged();
}

}  // namespace cl::ui
