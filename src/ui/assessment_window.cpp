/*
 * A window that queries an account assessment for a date range, or for everything, and shows it as
 * a table of figures beside two chart panes: daily balance candles with balance and peak lines
 * above, and the drawdown in percent below. Query runs QryAssessment in the background and posts
 * the result back, where ShowAssessment fills the table from Values and both panes from the day
 * list. The cursor, hint and zoom methods take a pane index and pass the change to the other pane,
 * so both panes move together.
 */
#include "ui/assessment_window.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDate>
#include <QDateEdit>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "chart/chart_style.h"
#include "chart/draw_base.h"
#include "chart/thread_handover.h"
#include "net/ctp_text.h"

namespace cl::ui {
namespace {

using chart::TAlphaColor;
using chart::TDrawBase;

constexpr TAlphaColor kBack = 0xFF000000;
constexpr TAlphaColor kGrid = 0xFF800000;
constexpr TAlphaColor kBalanceLine = 0xFFFFFF00;
constexpr TAlphaColor kPeakLine = 0xFF808080;
constexpr TAlphaColor kDrawdownLine = 0xFF00FFFF;

// A value at or beyond DBL_MAX, or one that is not finite, counts as having no value; the
// formatters below then show a dash.
bool Absent(double v) {
    return v >= DBL_MAX || !std::isfinite(v);
}
QString Money(double v) {
    return Absent(v) ? QStringLiteral("—") : QString::number(v, 'f', 2);
}
// Rates are fractions: 0.1234 prints as "12.34%".
QString Percent(double v) {
    return Absent(v) ? QStringLiteral("—") : QString::number(v * 100.0, 'f', 2) + '%';
}
QString Ratio(double v) {
    return Absent(v) ? QStringLiteral("—") : QString::number(v, 'f', 2);
}
// A day of 0 or below shows as the account-opening label rather than as a number.
QString Day(int32_t day) {
    return day <= 0 ? QStringLiteral("开户") : QString::number(day);
}

// The row labels of the figure table. Their order must match Values: ShowAssessment pairs label i
// with value i, and FigureText finds a value by its label's position.
const QStringList& Names() {
    static const QStringList names = {
        QStringLiteral("起始日"),       QStringLiteral("截止日"),   QStringLiteral("交易日数"),
        QStringLiteral("期初权益"),     QStringLiteral("期末权益"), QStringLiteral("净出入金"),
        QStringLiteral("净利润"),       QStringLiteral("收益率"),   QStringLiteral("最大回撤"),
        QStringLiteral("回撤比例"),     QStringLiteral("回撤区间"), QStringLiteral("日收益波动率"),
        QStringLiteral("风险调整收益"), QStringLiteral("交易回合"), QStringLiteral("胜率"),
        QStringLiteral("利润因子"),     QStringLiteral("平均盈利"), QStringLiteral("平均亏损"),
        QStringLiteral("最大单笔亏损"), QStringLiteral("手续费"),   QStringLiteral("手续费占毛利"),
        QStringLiteral("保证金峰值"),
    };
    return names;
}

QStringList Values(const CThostFtdcAssessmentField& f) {
    // The drawdown range is shown only when there was a drawdown; with MaxDrawdown zero or absent,
    // a dash is shown instead. The margin peak gets its day in brackets only when it is positive.
    const bool dd = f.MaxDrawdown > 0 && !Absent(f.MaxDrawdown);
    return {
        QString::fromStdString(net::ReadText(f.FromDay)),
        QString::fromStdString(net::ReadText(f.ToDay)),
        QString::number(f.Days),
        Money(f.StartBalance),
        Money(f.EndBalance),
        Money(f.NetDeposit),
        Money(f.NetProfit),
        Percent(f.ReturnRate),
        Money(f.MaxDrawdown),
        Percent(f.MaxDrawdownRate),
        dd ? Day(f.DrawdownPeakDay) + QStringLiteral(" → ") + Day(f.DrawdownTroughDay)
           : QStringLiteral("—"),
        Percent(f.Volatility),
        Ratio(f.RiskAdjusted),
        QString::number(f.RoundTrips),
        Percent(f.WinRate),
        Ratio(f.ProfitFactor),
        Money(f.AverageWin),
        Money(f.AverageLoss),
        Money(f.LargestLoss),
        Money(f.Commission),
        Percent(f.CommissionShare),
        f.MarginPeak > 0
            ? Money(f.MarginPeak) + QStringLiteral(" (") + QString::number(f.MarginPeakDay) + ')'
            : Money(f.MarginPeak),
    };
}

// A one-pixel line target; solid unless a dash is given.
chart::TDrawSet LineSet(TAlphaColor color, chart::TLineDash dash = chart::TLineDash::Solid) {
    chart::TDrawSet s;
    s.LineColor = color;
    s.LineDash = dash;
    s.LineWith = 1;
    return s;
}

// Balances in ten thousands with four decimals ("1234.5678") run wider than
// the K-line's price axis; both panes share it so their days line up.
double AxisWidth() {
    // The width of the widest expected axis label, rounded up, plus 8.5 pixels of padding.
    return std::ceil(QFontMetricsF(chart::ChartFont(12))
                         .horizontalAdvance(QStringLiteral("-1234.5678"))) +
           8.5;
}

TDrawBase* NewPane(TfrmAssessment* owner, int index) {
    auto* pane = new TDrawBase(owner);
    // Never narrower than the chart's default right margin.
    pane->SetMarginRight(std::max(TDrawBase::kMarginRight, AxisWidth()));
    pane->SetParentWnd(owner);
    // The index names this pane to the window's callbacks, which pass a change to every pane but
    // the one with the given index.
    pane->SetParentIndex(index);
    pane->SetBackColor(kBack);
    pane->SetBackGridLineColor(kGrid);
    pane->SetDrawBackGrid(true);
    pane->SetNeedDrawVolume(false);
    return pane;
}

}  // namespace

// The date editors start disabled because "全部" starts checked; their range runs from one month
// back to today.
TfrmAssessment::TfrmAssessment(state::TApiContext& ctx, QWidget* parent)
    : QWidget(parent, Qt::Window), ctx_(ctx) {
    setWindowTitle(QStringLiteral("考核统计"));
    resize(900, 560);
    Layout_MainBack = new QToolButton(this);
    Layout_MainBack->setText(QStringLiteral("‹"));
    Layout_MainBack->setAutoRaise(true);
    auto* title = new QLabel(QStringLiteral("考核统计"), this);
    title->setAlignment(Qt::AlignCenter);

    DateFrom = new QDateEdit(this);
    DateTo = new QDateEdit(this);
    const QDate today = QDate::currentDate();
    for (QDateEdit* e : {DateFrom, DateTo}) {
        e->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        e->setCalendarPopup(true);
        e->setEnabled(false);
    }
    DateFrom->setDate(today.addMonths(-1));
    DateTo->setDate(today);
    CheckAll = new QCheckBox(QStringLiteral("全部"), this);
    CheckAll->setChecked(true);
    ButtonQuery = new QPushButton(QStringLiteral("查询"), this);
    LabelStatus = new QLabel(this);

    auto* top = new QHBoxLayout;
    top->addWidget(Layout_MainBack);
    top->addWidget(title, 1);
    top->addWidget(CheckAll);
    top->addWidget(new QLabel(QStringLiteral("从"), this));
    top->addWidget(DateFrom);
    top->addWidget(new QLabel(QStringLiteral("至"), this));
    top->addWidget(DateTo);
    top->addWidget(ButtonQuery);

    ChartBalance = NewPane(this, 0);
    ChartBalance->SetCaption(QStringLiteral("权益(万元)"));
    // Three targets: a candle per day (0), the balance line (1) and the peak line (2). Four
    // decimals in ten thousands is one yuan: 12,345,678.90 becomes 1234.5679.
    ChartBalance->SetTargetCount(3);
    ChartBalance->SetDrawType(0, chart::dtDrawRect);
    chart::TDrawSet candles;
    candles.UpLineColor = 0xFFFF0000;
    // Rising days are drawn hollow, with the body in the background colour; falling days are
    // filled.
    candles.UpRectColor = kBack;
    candles.DownLineColor = 0xFF00FFFF;
    candles.DownRectColor = 0xFF00FFFF;
    ChartBalance->SetDrawSet(0, candles);
    ChartBalance->SetDrawSet(1, LineSet(kBalanceLine));
    ChartBalance->SetTargetCaption(1, QStringLiteral("权益"));
    ChartBalance->SetDrawSet(2, LineSet(kPeakLine, chart::TLineDash::Dash));
    ChartBalance->SetTargetCaption(2, QStringLiteral("峰值"));
    for (int i = 0; i < 3; ++i) ChartBalance->SetTargetValueDot(i, 4);

    ChartDrawdown = NewPane(this, 1);
    ChartDrawdown->SetCaption(QStringLiteral("回撤%"));
    // Only the lower pane draws the time axis; the upper one shares its day positions.
    ChartDrawdown->SetNeedDrawTime(true);
    ChartDrawdown->SetTargetCount(2);
    // Each day's drawdown as a filled bar from 0 down to it: side by side
    // they read as the shaded area under the curve.
    ChartDrawdown->SetDrawType(0, chart::dtDrawRect);
    chart::TDrawSet shade;
    // Every shade bar with a nonzero drawdown falls from 0 (Close below Open), so it is filled
    // with the drawdown colour.
    shade.UpLineColor = shade.DownLineColor = shade.DownRectColor = kDrawdownLine;
    shade.UpRectColor = kBack;
    ChartDrawdown->SetDrawSet(0, shade);
    ChartDrawdown->SetDrawSet(1, LineSet(kDrawdownLine));
    ChartDrawdown->SetTargetCaption(1, QStringLiteral("回撤%"));
    for (int i = 0; i < 2; ++i) ChartDrawdown->SetTargetValueDot(i, 2);

    auto* charts = new QVBoxLayout;
    charts->setSpacing(0);
    // The balance pane gets three parts of the height, the drawdown pane one.
    charts->addWidget(ChartBalance, 3);
    charts->addWidget(ChartDrawdown, 1);

    auto* figures = new QGridLayout;
    figures->setVerticalSpacing(3);
    // One row per name; values_ keeps the value labels in the same order, which FigureText and
    // ShowAssessment rely on.
    for (int i = 0; i < Names().size(); ++i) {
        figures->addWidget(new QLabel(Names()[i], this), i, 0);
        auto* value = new QLabel(QStringLiteral("—"), this);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        figures->addWidget(value, i, 1);
        values_.push_back(value);
    }
    // An empty stretching row after the last figure keeps the table at the top.
    figures->setRowStretch(int(Names().size()), 1);
    auto* side = new QWidget(this);
    side->setLayout(figures);
    side->setMinimumWidth(300);

    auto* body = new QHBoxLayout;
    body->addLayout(charts, 1);
    body->addWidget(side);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(body, 1);
    layout->addWidget(LabelStatus);

    connect(CheckAll, &QCheckBox::toggled, this, [this](bool all) {
        DateFrom->setEnabled(!all);
        DateTo->setEnabled(!all);
    });
    connect(ButtonQuery, &QPushButton::clicked, this, [this] { Query(); });
    // The back button only hides the window; its state and the last result stay.
    connect(Layout_MainBack, &QToolButton::clicked, this, &QWidget::hide);
}

QStringList TfrmAssessment::FigureNames() {
    return Names();
}

QString TfrmAssessment::FigureText(const QString& name) const {
    const qsizetype i = Names().indexOf(name);
    // An unknown name gives an empty string.
    return i < 0 ? QString() : values_[size_t(i)]->text();
}

void TfrmAssessment::Query() {
    std::string from, to;
    // With "全部" checked, from and to stay empty strings.
    if (!CheckAll->isChecked()) {
        // A start day later than the end day is refused here, without a query.
        if (DateFrom->date() > DateTo->date()) {
            LabelStatus->setText(QStringLiteral("起始日晚于截止日"));
            return;
        }
        // Days go out as eight digits, year first.
        from = DateFrom->date().toString(QStringLiteral("yyyyMMdd")).toStdString();
        to = DateTo->date().toString(QStringLiteral("yyyyMMdd")).toStdString();
    }
    ButtonQuery->setEnabled(false);
    LabelStatus->setText(QStringLiteral("查询中..."));
    busy_ = true;
    // Each query gets a new number; an answer that arrives after a newer query started no longer
    // matches query_ and is dropped in the posted lambda.
    const int number = ++query_;
    // The QPointer lets the posted lambda notice that the window was destroyed while the query
    // ran; the context goes in as a pointer because the lambdas outlive this call.
    QPointer<TfrmAssessment> self(this);
    state::TApiContext* ctx = &ctx_;
    chart::RunInBackground([self, ctx, from, to, number] {
        // Shared, so the background lambda and the posted lambda use the same result.
        auto result = std::make_shared<state::TAssessment>();
        ctx->QryAssessment(from, to, *result);
        chart::PostTo(QCoreApplication::instance(), [self, result, number] {
            // Only the answer matching query_ re-enables the button and clears busy_, so a dropped
            // stale answer leaves both to the newest query.
            if (!self || number != self->query_) return;
            self->ShowAssessment(*result);
            self->ButtonQuery->setEnabled(true);
            self->busy_ = false;
            Q_EMIT self->Answered();
        });
    });
}

void TfrmAssessment::ShowAssessment(const state::TAssessment& a) {
    // Only the status line changes on an error, so the figures and curves shown earlier remain.
    if (!a.Error.empty()) {
        // What was shown stays: a failed query loses nothing.
        LabelStatus->setText(QString::fromStdString(a.Error));
        return;
    }
    days_ = a.Days;
    const QStringList values = Values(a.Figures);
    for (size_t i = 0; i < values_.size(); ++i) values_[i]->setText(values[qsizetype(i)]);
    // Any day whose Settled is not '1' means the figures include an unsettled day, which the
    // status line says is valued at the latest price.
    const bool running =
        std::any_of(days_.begin(), days_.end(), [](const auto& d) { return d.Settled != '1'; });
    LabelStatus->setText(days_.empty() ? QStringLiteral("没有数据")
                         : running     ? QStringLiteral("今日未结算，按最新价计算")
                                       : QString());

    // The curve in ten thousands (万元), so seven-figure balances keep short
    // axis labels; the figures beside it are to the cent.
    constexpr double kWan = 10'000;
    std::vector<chart::TDrawRect> bars, shade;
    std::vector<chart::TDrawLine> balance, peak, drawdown;
    for (const auto& d : days_) {
        chart::TDrawRect b{};
        // Each day is a candle from the previous balance to this one, in ten thousands: PreBalance
        // 1,200,000 and Balance 1,250,000 give Open 120, Close 125, High 125, Low 120.
        b.Open = d.PreBalance / kWan;
        b.Close = d.Balance / kWan;
        b.High = std::max(b.Open, b.Close);
        b.Low = std::min(b.Open, b.Close);
        net::WriteRaw(b.Date, net::Raw(d.TradingDay));
        const QDate date = QDate::fromString(QString::fromLatin1(net::Raw(d.TradingDay).data()),
                                             QStringLiteral("yyyyMMdd"));
        // DateTime is a whole-day count from the fixed base date in the code, so each day sits at
        // midnight on the time axis.
        b.DateTime = double(QDate(1899, 12, 30).daysTo(date));
        bars.push_back(b);
        // The service says how far each close lies below its peak.
        balance.push_back({d.Balance / kWan});
        // Peak is balance plus drawdown: balance 1,150,000 with drawdown 100,000 puts the peak at
        // 125.
        peak.push_back({(d.Balance + d.Drawdown) / kWan});
        // Drawdown plots as a negative percent: a rate of 0.08 is drawn at -8.
        drawdown.push_back({-d.DrawdownRate * 100.0});
        chart::TDrawRect s = b;
        // The shade bar hangs from 0 down to the drawdown: Open and High 0, Close and Low -8 for a
        // rate of 0.08.
        s.Open = s.High = 0;
        s.Close = s.Low = -d.DrawdownRate * 100.0;
        shade.push_back(s);
    }
    // Bodies as wide as the days let them (a few days fill the pane).
    const double room = std::max(200, ChartBalance->width() - 60);
    // Three quarters of each day's share of the room, rounded down and clamped to the zoom limits:
    // 800 pixels of room and 20 days give 30. An empty list counts as one day, which avoids a
    // division by zero.
    const float body =
        float(std::clamp(std::floor(room / double(std::max<size_t>(days_.size(), 1)) * 0.75),
                         double(TDrawBase::kZoomOutLimit), double(TDrawBase::kZoomInLimit)));
    // Both panes get the same widths so that their days line up.
    for (TDrawBase* pane : {ChartBalance, ChartDrawdown}) pane->SetRectWidth(body / 3, body);
    ChartBalance->SetValues(0, bars);
    ChartBalance->SetValues(1, balance);
    ChartBalance->SetValues(2, peak);
    ChartDrawdown->SetValues(0, shade);
    ChartDrawdown->SetValues(1, drawdown);
}

// The trading day of bar Idx as text; an empty string outside the list.
QString TfrmAssessment::GetMainTime(int Idx) const {
    if (Idx < 0 || Idx >= int(days_.size())) return {};
    return QString::fromLatin1(net::Raw(days_[size_t(Idx)].TradingDay).data());
}

void TfrmAssessment::SetToBig() {
    // Zoom applies to both panes together, unlike the cursor and hint methods.
    for (int i = 0; i < 2; ++i) Pane(i)->RectToBig();
}

void TfrmAssessment::SetToSmall() {
    for (int i = 0; i < 2; ++i) Pane(i)->RectToSmall();
}

void TfrmAssessment::SetTargetCurrentCol(int Col, int BaseIndex) {
    // The pane at BaseIndex is skipped; every other pane moves to the column.
    for (int i = 0; i < 2; ++i)
        if (i != BaseIndex) Pane(i)->SetCurrentCol(Col);
}

void TfrmAssessment::SetHintPoint(QPointF P, int Idx) {
    for (int i = 0; i < 2; ++i)
        if (i != Idx) Pane(i)->SetHintPoint(P);
}

void TfrmAssessment::SetShowHint(bool Value, int Idx) {
    for (int i = 0; i < 2; ++i)
        if (i != Idx) Pane(i)->SetShowHint(Value);
}

// Escape or Back hides the window like the back button; every other key goes to QWidget.
void TfrmAssessment::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back)
        hide();
    else
        QWidget::keyPressEvent(event);
}

}  // namespace cl::ui
