/*
 * Builds the selected instrument's detail panel and its five-level book as two child widgets of
 * fixed-size value labels, and rewrites them from a copy of the store's data. ResetPriceText
 * copies the instrument, quote and tick under the store's market lock. It then formats only the
 * texts the flags select and calls FitWidths so that a label grows only when its text no longer
 * fits. SetLabel is the single writer of text and colour. Clear and FitWidths walk texts_ and
 * fixed_, the two lists the constructor fills as it creates labels.
 */
#include "ui/price_detail.h"

#include <algorithm>

#include <QGridLayout>
#include <QVBoxLayout>

#include "chart/chart_style.h"
#include "net/ctp_text.h"
#include "state/trade_store.h"
#include "ui/display_format.h"

namespace cl::ui {
namespace {

constexpr uint32_t kCaptionColour = 0xFFA0A0A0;
constexpr uint32_t kValueColour = kWhite;
constexpr uint32_t kVolumeColour = kYellow;
constexpr int kValueWidth = 72;  // the narrowest a value is shown

// Bid and ask flags of levels 1..5.
constexpr int32_t kBidFlag[5] = {0x80, 0x200, 0x800, 0x2000, 0x8000};
// Index n holds level n + 1. For example, level 3 is bid 0x800 and ask 0x1000.
constexpr int32_t kAskFlag[5] = {0x100, 0x400, 0x1000, 0x4000, 0x10000};

}  // namespace

void SetLabel(QLabel* label, const QString& text, uint32_t argb) {
    label->setText(text);
    QPalette p = label->palette();
    if (p.color(QPalette::WindowText) == Argb(argb)) return;
    p.setColor(QPalette::WindowText, Argb(argb));
    label->setPalette(p);
}

TPriceDetail::TPriceDetail(state::TTradeStore& store, QWidget* parent)
    : QWidget(parent), store_(store) {
    setObjectName(QStringLiteral("Layout_Price_Detail"));
    setMinimumWidth(250);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Argb(0xFF101010));
    setPalette(pal);

    Detail = new QWidget(this);
    Detail->setObjectName(QStringLiteral("Layout_Detail"));
    Book = new QWidget(this);
    Book->setObjectName(QStringLiteral("Layout_5D"));
    // Book gets its own dark background so that it stays dark when it is moved out of this widget.
    Book->setAutoFillBackground(true);
    Book->setPalette(pal);
    // The lambdas capture owner by reference, so changing it later makes the book's labels
    // children of Book.
    QWidget* owner = Detail;  // the panel the next labels belong to

    const QFont captionFont = chart::ChartFont(13);
    const QFont valueFont = chart::ChartFont(13, true);
    // Captions are not added to texts_, so Clear leaves their text in place.
    auto caption = [&](const QString& text) {
        auto* l = new QLabel(text, owner);
        l->setFont(captionFont);
        SetLabel(l, text, kCaptionColour);
        return l;
    };
    // Every value label goes into texts_, which Clear empties.
    auto value = [&](const char* name, Qt::Alignment align = Qt::AlignRight) {
        auto* l = new QLabel(owner);
        texts_.push_back(l);
        l->setObjectName(QString::fromLatin1(name));
        l->setFont(valueFont);
        l->setAlignment(align | Qt::AlignVCenter);
        l->setMinimumWidth(kValueWidth);
        SetLabel(l, QString(), kValueColour);
        return l;
    };
    // A value rewritten every frame keeps a fixed size: a label of fixed
    // size does not ask the layouts above it to run again for a new text
    // (they reached up to the main window's pages). It sits at the right
    // edge of its column, where its right-aligned text stood before, and
    // widens only for a text that would not fit.
    auto fixedValue = [&](const char* name) {
        // A text of "0" is set briefly so that sizeHint gives the real line height for the fixed
        // size. The text is cleared again afterwards.
        QLabel* l = value(name);
        l->setText(QStringLiteral("0"));
        l->setFixedSize(kValueWidth, l->sizeHint().height());
        l->clear();
        fixed_.push_back(l);
        return l;
    };

    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    top->addWidget(Detail);
    top->addWidget(Book);
    // The stretch keeps both panels at the top when the widget is taller than they need.
    top->addStretch(1);
    auto* detailLayout = new QVBoxLayout(Detail);
    detailLayout->setContentsMargins(6, 4, 6, 4);
    detailLayout->setSpacing(4);

    auto* title = new QHBoxLayout;
    // The name and code are made with value(), so Clear empties them, but they are not in fixed_
    // and never get a fixed width.
    Text_Detail_Name = value("Text_Detail_Name", Qt::AlignLeft);
    Text_Detail_Name->setFont(chart::ChartFont(16, true));
    Text_Detail_Code = value("Text_Detail_Code", Qt::AlignLeft);
    SetLabel(Text_Detail_Code, QString(), kYellow);
    title->addWidget(Text_Detail_Name);
    title->addWidget(Text_Detail_Code);
    title->addStretch(1);
    detailLayout->addLayout(title);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);
    struct Cell {
        const char* caption;
        QLabel** label;
        const char* name;
    };
    // Each line of this table is one grid row of two columns. Entry c goes to grid column c*2 for
    // its caption and c*2+1 for its value. For example, "开盘" is at row 0, column 2, and its value
    // is at column 3.
    const Cell cells[][2] = {
        {{"最新", &Text_Detail_New, "Text_Detail_New"},
         {"开盘", &Text_Detail_OpenPrice, "Text_Detail_OpenPrice"}},
        {{"涨跌", &Text_Detail_Updown, "Text_Detail_Updown"},
         {"最高", &Text_Detail_Highest, "Text_Detail_Highest"}},
        {{"涨幅", &Text_Detail_UpdownRate, "Text_Detail_UpdownRate"},
         {"最低", &Text_Detail_Lowest, "Text_Detail_Lowest"}},
        {{"买价", &Text_Detail_Bid, "Text_Detail_Bid"},
         {"成交量", &Text_Detail_Volume, "Text_Detail_Volume"}},
        {{"卖价", &Text_Detail_Ask, "Text_Detail_Ask"},
         {"持仓量", &Text_Detail_Position, "Text_Detail_Position"}},
        {{"涨停", &Text_Detail_UpperLimitPrice, "Text_Detail_UpperLimitPrice"},
         {"现手", &Text_Detail_CurVol, "Text_Detail_CurVol"}},
        {{"跌停", &Text_Detail_LowerLimitPrice, "Text_Detail_LowerLimitPrice"},
         {"昨结", &Text_Detail_PreSettle, "Text_Detail_PreSettle"}},
    };
    int r = 0;
    for (const auto& line : cells) {
        for (int c = 0; c < 2; ++c) {
            grid->addWidget(caption(QString::fromUtf8(line[c].caption)), r, c * 2);
            *line[c].label = fixedValue(line[c].name);
            grid->addWidget(*line[c].label, r, c * 2 + 1, Qt::AlignRight | Qt::AlignVCenter);
        }
        ++r;
    }
    // Only the two value columns take spare width, so captions stay at their natural width.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    detailLayout->addLayout(grid);

    // The book: asks from level 5 down to level 1 above the bids 1 to 5, as
    // a trader reads them.
    owner = Book;
    auto* book = new QGridLayout(Book);
    book->setContentsMargins(6, 4, 6, 4);
    book->setHorizontalSpacing(6);
    book->setVerticalSpacing(1);
    static const char* const kLevel[5] = {"一", "二", "三", "四", "五"};
    // 32 bytes holds the longest name, "Text_5D_AskVolume5".
    char name[32];
    for (int n = 0; n < 5; ++n) {
        std::snprintf(name, sizeof name, "Text_5D_AskPrice%d", n + 1);
        Text_5D_AskPrice[size_t(n)] = fixedValue(name);
        std::snprintf(name, sizeof name, "Text_5D_AskVolume%d", n + 1);
        Text_5D_AskVolume[size_t(n)] = fixedValue(name);
        std::snprintf(name, sizeof name, "Text_5D_BidPrice%d", n + 1);
        Text_5D_BidPrice[size_t(n)] = fixedValue(name);
        std::snprintf(name, sizeof name, "Text_5D_Volume%d", n + 1);
        Text_5D_Volume[size_t(n)] = fixedValue(name);
        // fixedValue starts labels white, so the volumes are switched to yellow here.
        SetLabel(Text_5D_AskVolume[size_t(n)], QString(), kVolumeColour);
        SetLabel(Text_5D_Volume[size_t(n)], QString(), kVolumeColour);
        // Level 1's ask is at row 4 and level 5's at row 0. Bids start at row 6. Row 5 is left for
        // the separator line added after the loop.
        const int askRow = 4 - n, bidRow = 6 + n;
        book->addWidget(caption(QStringLiteral("卖") + QString::fromUtf8(kLevel[n])), askRow, 0);
        const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
        book->addWidget(Text_5D_AskPrice[size_t(n)], askRow, 1, right);
        book->addWidget(Text_5D_AskVolume[size_t(n)], askRow, 2, right);
        book->addWidget(caption(QStringLiteral("买") + QString::fromUtf8(kLevel[n])), bidRow, 0);
        book->addWidget(Text_5D_BidPrice[size_t(n)], bidRow, 1, right);
        book->addWidget(Text_5D_Volume[size_t(n)], bidRow, 2, right);
    }
    auto* line = new QFrame(Book);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: #505050;"));
    book->addWidget(line, 5, 0, 1, 3);
    book->setColumnStretch(1, 1);
    book->setColumnStretch(2, 1);
}

// Only the texts are cleared. Colours and fixed widths stay as they were.
void TPriceDetail::Clear() {
    for (QLabel* l : texts_) l->clear();
}

// needed is at least kValueWidth. For example, a text 80 px wide needs 82, which is more than 72,
// so the label becomes 82 wide. With narrowAgain false, that label stays at 82 even after its text
// shrinks.
void TPriceDetail::FitWidths(bool narrowAgain) {
    for (QLabel* l : fixed_) {
        const int needed = std::max(kValueWidth, l->fontMetrics().horizontalAdvance(l->text()) + 2);
        // Growing lays the panel out once; a new instrument starts narrow
        // again so one wide price does not keep its column wide for good.
        if (needed > l->width() || (narrowAgain && needed != l->width())) l->setFixedWidth(needed);
    }
}

void TPriceDetail::ResetPriceText(int32_t instrumentIndex, int32_t flags) {
    CThostFtdcDepthMarketDataField q{};
    CThostFtdcInstrumentField inst{};
    state::TTickRec tick{};
    // Copies are taken under the store's lock so that all formatting below runs on local data.
    const bool known = store_.WithMarket([&](const state::TMarketData& m) {
        const auto* i = m.InstrumentAt(instrumentIndex);
        const auto* qu = m.QuoteAt(instrumentIndex);
        // Without both an instrument and a quote, the index counts as unknown.
        if (!i || !qu) return false;
        inst = *i;
        q = *qu;
        // A missing tick leaves tick zeroed, so the current-volume label then shows IntText(0).
        if (const auto* t = m.TickAt(instrumentIndex)) tick = *t;
        return true;
    });
    // A new selection that is unknown also lets the columns shrink back.
    if (!known) {
        Clear();
        FitWidths(true);
        return;
    }
    // Because -1 has every bit set, each flag test below also passes when all is true.
    const auto all = flags == -1;
    const int32_t d = FormatDecimalsOf(q.ExchangeInstID);
    const double pre = q.PreSettlementPrice;
    auto price = [&](double x) { return FixedText(x, d); };

    // The name, code, limits and previous settlement are rewritten only on a full reset.
    if (all) {
        SetLabel(Text_Detail_Name, QString::fromStdString(net::ReadText(inst.InstrumentName)),
                 kValueColour);
        SetLabel(Text_Detail_Code, QString::fromLatin1(net::Raw(inst.InstrumentID)), kYellow);
        SetLabel(Text_Detail_UpperLimitPrice, price(q.UpperLimitPrice), kGreen);
        SetLabel(Text_Detail_LowerLimitPrice, price(q.LowerLimitPrice), 0xFFFF1493);
        SetLabel(Text_Detail_PreSettle, price(pre), kValueColour);
    }
    if (flags & 0x1) {
        // The last price, its change and its rate all share the colour from ColourUpDown.
        const uint32_t c = ColourUpDown(q.LastPrice, pre);
        SetLabel(Text_Detail_New, price(q.LastPrice), c);
        SetLabel(Text_Detail_Updown, UpDownText(q.LastPrice, pre, d), c);
        SetLabel(Text_Detail_UpdownRate, UpDownRateText(q.LastPrice, pre, false), c);
    }
    if (flags & 0x2) SetLabel(Text_Detail_OpenPrice, price(q.OpenPrice), kValueColour);
    if (flags & 0x4) SetLabel(Text_Detail_Highest, price(q.HighestPrice), kValueColour);
    if (flags & 0x8) SetLabel(Text_Detail_Lowest, price(q.LowestPrice), kValueColour);
    if (flags & 0x10) {
        SetLabel(Text_Detail_Volume, IntText(q.Volume), kVolumeColour);
        // Open interest is held as a double and shown with 0 decimals.
        SetLabel(Text_Detail_Position, FixedText(q.OpenInterest, 0), kVolumeColour);
        SetLabel(Text_Detail_CurVol, IntText(tick.Vol), kVolumeColour);
    }
    // 0x80 is also level 1's bid flag, so one flag rewrites both this text and
    // Text_5D_BidPrice[0].
    if (flags & 0x80)
        SetLabel(Text_Detail_Bid,
                 price(q.BidPrice1) + QStringLiteral(" / ") + IntText(q.BidVolume1),
                 ColourBySettle(q.BidPrice1, pre));
    if (flags & 0x100)
        SetLabel(Text_Detail_Ask,
                 price(q.AskPrice1) + QStringLiteral(" / ") + IntText(q.AskVolume1),
                 ColourBySettle(q.AskPrice1, pre));
    const double bids[5] = {q.BidPrice1, q.BidPrice2, q.BidPrice3, q.BidPrice4, q.BidPrice5};
    const int bidVols[5] = {q.BidVolume1, q.BidVolume2, q.BidVolume3, q.BidVolume4, q.BidVolume5};
    const double asks[5] = {q.AskPrice1, q.AskPrice2, q.AskPrice3, q.AskPrice4, q.AskPrice5};
    const int askVols[5] = {q.AskVolume1, q.AskVolume2, q.AskVolume3, q.AskVolume4, q.AskVolume5};
    // A level without a price is not in the book: blank, not a green "0".
    auto level = [&](QLabel* p, QLabel* v, double x, int vol) {
        // !(x > 0) also catches NaN, zero and negative prices.
        const bool empty = !(x > 0) || !Printable(x);
        // An empty level clears both texts but still sets the price label's colour.
        SetLabel(p, empty ? QString() : price(x), ColourBySettle(x, pre));
        SetLabel(v, empty ? QString() : IntText(vol), kVolumeColour);
    };
    for (size_t n = 0; n < 5; ++n) {
        if (flags & kBidFlag[n]) level(Text_5D_BidPrice[n], Text_5D_Volume[n], bids[n], bidVols[n]);
        if (flags & kAskFlag[n])
            level(Text_5D_AskPrice[n], Text_5D_AskVolume[n], asks[n], askVols[n]);
    }
    // Only a full reset lets labels narrow again. Flag updates only widen.
    FitWidths(all);
}

}  // namespace cl::ui
