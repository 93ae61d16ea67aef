// The main window's areas: caption bar, main pages, trade panel, status bar,
// menus and the overlays (connection bar, toast, log view).
#include <QAction>
#include <QDateTime>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "chart/draw_acc.h"
#include "chart/draw_acm.h"
#include "chart/draw_window.h"
#include "ui/client_env.h"
#include "ui/fund_strip.h"
#include "ui/main_window.h"
#include "ui/order_actions.h"
#include "ui/order_panel.h"
#include "ui/price_detail.h"
#include "ui/price_table_frame.h"
#include "ui/status_health_bar.h"
#include "ui/trading_grids.h"

namespace cl::ui {

namespace {

// The main pages' tab widget, whose tab headers are hidden. A page's content
// that changes a text asks every layout above it to run again; QTabWidget
// answers such a request by repainting the whole page, so each new price in
// the price detail repainted the whole chart page. With no tab bar to place,
// the pages' area follows the widget's own size (its resize lays the page
// out), and the request stops here.
class TPagesWidget final : public QTabWidget {
  public:
    using QTabWidget::QTabWidget;

  protected:
    bool event(QEvent* e) override {
        // Returning true marks the request as handled, so QTabWidget never sees it. While the tab
        // bar is shown, requests pass on as usual.
        if (e->type() == QEvent::LayoutRequest && tabBar()->isHidden()) return true;
        return QTabWidget::event(e);
    }
};

// Applied to the whole window in BuildCaptionBar. The #name selectors match the setObjectName
// calls below, so renaming an object drops its styling.
const char* kWindowStyle =
    "QMainWindow,#Central{background:#10141c;}"
    "QMenuBar{background:#1b2030;color:#d8dde8;}"
    "QMenuBar::item:selected{background:#2d3a52;}"
    "QMenu{background:#1f2533;color:#e0e4ec;}"
    "QMenu::item:selected{background:#2d8cf0;}"
    "#Layout_Caption{background:#1b2030;border-bottom:1px solid #2a3142;}"
    "#Layout_Caption QPushButton{background:transparent;color:#c8cfdc;border:1px solid #333c50;"
    "  border-radius:3px;padding:2px 8px;min-width:22px;font-size:13px;}"
    "#Layout_Caption QPushButton:hover{border-color:#2d8cf0;color:white;}"
    "#Layout_Caption QPushButton:checked{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,"
    "  stop:0 #3a9bf5,stop:1 #1f6fc0);color:white;border-color:#3a9bf5;}"
    "QTabBar::tab{background:#1b2030;color:#b8c0cf;padding:4px 14px;border:1px solid #2a3142;"
    "  border-bottom:none;}"
    "QTabBar::tab:selected{background:#26304a;color:white;}"
    "QTabWidget::pane{border:1px solid #2a3142;background:#10141c;}"
    "#pnlTrade{background:#161b26;}"
    "#pnlTrade_title{background:#1b2030;border-top:1px solid #2a3142;}"
    "#pnlTrade_title QLabel{color:#d8dde8;font-size:13px;}"
    "QTreeWidget{background:#161b26;color:#d8dde8;border:none;font-size:13px;}"
    "QTreeWidget::item{height:26px;}"
    "QTreeWidget::item:selected{background:#2d8cf0;color:white;}"
    "QLabel{color:#d8dde8;}"
    "QGroupBox{color:#d8dde8;border:1px solid #333c50;margin-top:14px;padding:10px;}"
    "QGroupBox::title{subcontrol-origin:margin;left:8px;}"
    "QPushButton{background:#26304a;color:#e0e4ec;border:1px solid #3a4560;border-radius:3px;"
    "  padding:4px 12px;}"
    "QPushButton:hover{border-color:#2d8cf0;}"
    "QStatusBar{background:#1b2030;color:#c8cfdc;}"
    "QStatusBar QLabel{color:#c8cfdc;font-size:12px;}"
    "QPlainTextEdit#Memo_Logs{background:#0c0f15;color:#c8e0c8;border:1px solid #2d8cf0;"
    "  font-family:monospace;font-size:12px;}"
    "QSplitter::handle{background:#2a3142;}"
    "QMessageBox,QInputDialog{background:#1f2533;}"
    "QMessageBox QLabel,QInputDialog QLabel{color:#e8ebf2;font-size:14px;}";

// A label that reports clicks (the notify text, the toast, the "X").
class TClickLabel final : public QLabel {
  public:
    using QLabel::QLabel;
    // Optional; when unset, clicks do nothing more than a plain label does.
    std::function<void()> onClick;

  protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Only a left-button release fires the callback, and the event still goes on to QLabel.
        if (e->button() == Qt::LeftButton && onClick) onClick();
        QLabel::mouseReleaseEvent(e);
    }
};

}  // namespace

void TfrmClient::BuildMenus() {
    QMenu* system = menuBar()->addMenu(QStringLiteral(" 系统 "));
    // "首页" shows page 0 of the main pages, the quotes board.
    connect(system->addAction(QStringLiteral("首页")), &QAction::triggered, this,
            [this] { TabControl_Main->setCurrentIndex(0); });
    // The system menu's password item opens the settings page (trade page 3) and shows the trade
    // panel. The trade menu's item of the same text calls ChangePassword instead.
    connect(system->addAction(QStringLiteral("修改登录密码")), &QAction::triggered, this, [this] {
        TabControl_Trade->setCurrentIndex(3);
        pnlTrade->show();
    });
    // Quitting goes through close(), so closeEvent runs just as it does for the window's own close
    // button.
    connect(system->addAction(QStringLiteral("退出软件")), &QAction::triggered, this,
            &QWidget::close);
    QMenu* query = menuBar()->addMenu(QStringLiteral(" 查询 "));
    // Toggles the log view on its current hidden state; the notify label in the status bar does
    // the same.
    connect(query->addAction(QStringLiteral("显示/隐藏日志")), &QAction::triggered, this,
            [this] { ShowLogView(Memo_Logs->isHidden()); });
    // These handlers dereference actions_ when they fire, so it must be set before the user can
    // open a menu.
    connect(query->addAction(QStringLiteral("结算单")), &QAction::triggered, this,
            [this] { actions_->OpenSettlement(); });
    connect(query->addAction(QStringLiteral("考核统计")), &QAction::triggered, this,
            [this] { actions_->OpenAssessment(); });
    QMenu* trade = menuBar()->addMenu(QStringLiteral(" 交易 "));
    connect(trade->addAction(QStringLiteral("浮动委托窗(F5)")), &QAction::triggered, this,
            [this] { actions_->ShowFloatOrder(); });
    connect(trade->addAction(QStringLiteral("修改登录密码")), &QAction::triggered, this,
            [this] { actions_->ChangePassword(); });
    connect(trade->addAction(QStringLiteral("指标管理")), &QAction::triggered, this,
            [this] { actions_->OpenIndicatorEditor(); });
}

// Builds the whole central column: caption bar on top, then the splitter with main pages and trade
// panel. TabControl_Main, pnlTrade and the charts exist only once this has run.
void TfrmClient::BuildCaptionBar(QWidget* central) {
    central->setObjectName(QStringLiteral("Central"));
    setStyleSheet(QString::fromUtf8(kWindowStyle));
    auto* col = new QVBoxLayout(central);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* caption = new QWidget(central);
    caption->setObjectName(QStringLiteral("Layout_Caption"));
    auto* row = new QHBoxLayout(caption);
    row->setContentsMargins(6, 3, 6, 3);
    row->setSpacing(4);
    auto* price = new QPushButton(QStringLiteral("报价"), caption);
    price->setObjectName(QStringLiteral("Layout_Price"));
    auto* kline = new QPushButton(QStringLiteral("图表"), caption);
    kline->setObjectName(QStringLiteral("Layout_KLine"));
    auto* trade = new QPushButton(QStringLiteral("交易(F4)"), caption);
    trade->setObjectName(QStringLiteral("btnTrade"));
    // The caption buttons switch the hidden-header main pages by index: 0 quotes, 1 charts.
    connect(price, &QPushButton::clicked, this, [this] { TabControl_Main->setCurrentIndex(0); });
    connect(kline, &QPushButton::clicked, this, [this] { TabControl_Main->setCurrentIndex(1); });
    // The trade button toggles the whole lower panel, so the splitter gives its space to the main
    // pages while it is hidden.
    connect(trade, &QPushButton::clicked, this,
            [this] { pnlTrade->setVisible(!pnlTrade->isVisible()); });
    row->addWidget(price);
    row->addWidget(kline);
    row->addWidget(trade);
    row->addSpacing(16);

    struct Period {
        const char* name;
        const char* text;
        int tag;
    };
    // Tag -1 is the time-sharing chart. Tags 0 to 10 are cast to TLX_LinePeriod by OnPeriodButton,
    // so each tag here must equal the period it names.
    static const Period periods[] = {
        {"Rect_Chart_Acm", "分时", -1}, {"Rect_Chart_1M", "1", 0},
        {"Rect_Chart_5M", "5", 1},      {"Rect_Chart_10M", "10", 2},
        {"Rect_Chart_15M", "15", 3},    {"Rect_Chart_30M", "30", 4},
        {"Rect_Chart_60M", "1H", 5},    {"Rect_Chart_2H", "2H", 6},
        {"Rect_Chart_4H", "4H", 7},     {"Rect_Chart_Day", "日", 8},
        {"Rect_Chart_Week", "周", 9},   {"Rect_Chart_Month", "月", 10},
    };
    for (const Period& p : periods) {
        auto* b = new QPushButton(QString::fromUtf8(p.text), caption);
        b->setObjectName(QString::fromUtf8(p.name));
        // The time-sharing button is never checkable, so it never shows checked.
        b->setCheckable(p.tag >= 0);
        b->setProperty("tag", p.tag);
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QPushButton::clicked, this, [this, tag = p.tag] { OnPeriodButton(tag); });
        // Keyed by tag, -1 included; OnPeriodButton finds the old and new buttons here.
        PeriodButtons[p.tag] = b;
        row->addWidget(b);
    }
    // OnPeriodButton later unchecks PeriodButtons[int(klinePeriod_)], so the button checked here
    // has to be the one for klinePeriod_'s starting value.
    PeriodButtons[0]->setChecked(true);
    row->addSpacing(16);
    auto* floating = new QPushButton(QStringLiteral("浮动委托窗(F5)"), caption);
    floating->setObjectName(QStringLiteral("Rect_FloatOrder"));
    connect(floating, &QPushButton::clicked, this, [this] { actions_->ShowFloatOrder(); });
    row->addWidget(floating);
    row->addStretch(1);
    col->addWidget(caption);

    Splitter1 = new QSplitter(Qt::Vertical, central);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    // Neither area can be dragged down to nothing.
    Splitter1->setChildrenCollapsible(false);
    Splitter1->addWidget(BuildMainPages(Splitter1));
    Splitter1->addWidget(BuildTradePanel(Splitter1));
    // On resize only the main pages grow or shrink; the trade panel keeps its height. The first
    // split is 400 over 260.
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
    Splitter1->setSizes({400, 260});
    col->addWidget(Splitter1, 1);
}

QWidget* TfrmClient::BuildMainPages(QWidget* parent) {
    // Pages are switched only by index from code. Page 0 is the quotes board and page 1 the
    // charts, and the caption buttons, menus, OnPeriodButton and ChartRequested all rely on that
    // order.
    TabControl_Main = new TPagesWidget(parent);
    TabControl_Main->setObjectName(QStringLiteral("TabControl_Main"));
    TabControl_Main->tabBar()->hide();

    // Page 0: the quotes board under its tabs.
    auto* pricePage = new QWidget;
    pricePage->setObjectName(QStringLiteral("TabItem_Price"));
    auto* priceCol = new QVBoxLayout(pricePage);
    priceCol->setContentsMargins(0, 0, 0, 0);
    priceCol->setSpacing(0);
    TabControl_Price = new QTabBar(pricePage);
    TabControl_Price->setObjectName(QStringLiteral("TabControl_Price"));
    TabControl_Price->setExpanding(false);
    TabControl_Price->setDrawBase(false);
    // currentChanged reports -1 when the bar loses its last tab, and that case is skipped.
    connect(TabControl_Price, &QTabBar::currentChanged, this, [this](int i) {
        if (i >= 0) ShowPriceTab(TabControl_Price->tabText(i));
    });
    priceCol->addWidget(TabControl_Price);
    boardHost_ = new QWidget(pricePage);
    auto* boardCol = new QVBoxLayout(boardHost_);
    boardCol->setContentsMargins(0, 0, 0, 0);
    PriceFram = new TFramePriceTable(env_.store, env_.dialogs, boardHost_);
    PriceFram->setObjectName(QStringLiteral("PriceFram"));
    boardCol->addWidget(PriceFram);
    connect(this, &TfrmClient::BoardListChanged, PriceFram,
            [this](const QString& tab, const TActiveCodeList& codes) {
                // The board is told it shows favourites only when the tab text is exactly "自选".
                PriceFram->SetCount(codes, tab == QStringLiteral("自选"));
            });
    connect(this, &TfrmClient::BoardRowChanged, PriceFram, &TFramePriceTable::UpdatePrice);
    // Asking for a chart from the board selects the instrument first, then shows the chart page.
    connect(PriceFram, &TFramePriceTable::ChartRequested, this, [this](int index) {
        ChangeSelCode(index);
        TabControl_Main->setCurrentIndex(1);
    });
    connect(PriceFram, &TFramePriceTable::FavouritesChanged, this, [this] {
        // A favourites change is routed through HandleMessage as a message of this window, so it
        // takes the same path as messages the store posts.
        HandleMessage({state::kMsgFavouritesChanged, 0, 0, nullptr, this});
    });
    connect(PriceFram, &TFramePriceTable::PickFavouritesRequested, this,
            [this] { actions_->ShowPicker(true); });
    priceCol->addWidget(boardHost_, 1);
    TabControl_Main->addTab(pricePage, QStringLiteral("报价"));

    // Page 1: charts on the left, price detail and tick list on the right.
    auto* chartPage = new QWidget;
    chartPage->setObjectName(QStringLiteral("TabItem_Chart"));
    auto* chartRow = new QHBoxLayout(chartPage);
    chartRow->setContentsMargins(0, 0, 0, 0);
    chartRow->setSpacing(2);
    TabControl_Kline = new QTabWidget(chartPage);
    TabControl_Kline->setObjectName(QStringLiteral("TabControl_Kline"));
    TabControl_Kline->tabBar()->hide();
    ChartAcm = new chart::TDrawAcm;
    ChartAcm->setObjectName(QStringLiteral("TabItem_Acm"));
    // The file name is appended to AppPath with no separator added.
    const std::string definitions = env_.store.AppPath() + "TargetCondition.dat";
    ChartKLine = new chart::TDrawWindow(nullptr, definitions);
    ChartKLine->setObjectName(QStringLiteral("TabItem_KLine"));
    // Starts on the one-minute period, the same as klinePeriod_'s default, so the first period
    // click compares like with like.
    ChartKLine->SetHisKind(LP_1MinLine);
    // Tab 0 is time-sharing and tab 1 the K-line; OnPeriodButton selects them by these indexes.
    TabControl_Kline->addTab(ChartAcm, QStringLiteral("分时"));
    TabControl_Kline->addTab(ChartKLine, QStringLiteral("K线"));
    TabControl_Kline->setCurrentIndex(0);
    chartRow->addWidget(TabControl_Kline, 1);

    auto* detail = new QWidget(chartPage);
    detail->setObjectName(QStringLiteral("Layout_Price_Detail"));
    // The right-hand column keeps a fixed width, so all extra width goes to the charts.
    detail->setFixedWidth(262);
    auto* detailCol = new QVBoxLayout(detail);
    detailCol->setContentsMargins(0, 0, 0, 0);
    detailCol->setSpacing(2);
    // The price detail with its five-level book above, the ticks below.
    auto* split = new QSplitter(Qt::Vertical, detail);
    split->setChildrenCollapsible(false);
    PriceDetail = new TPriceDetail(env_.store, split);
    PriceDetail->setObjectName(QStringLiteral("PriceDetail"));
    auto* ticks = new QTabWidget(split);
    ChartAcc = new chart::TDrawAcc;
    ChartAcc->setObjectName(QStringLiteral("pnlAcc"));
    ticks->addTab(ChartAcc, QStringLiteral("成交"));
    // The book widget belongs to the price detail but is shown as the second tab below it; addTab
    // moves it into this tab widget.
    ticks->addTab(PriceDetail->Book, QStringLiteral("5挡行情"));
    split->addWidget(PriceDetail);
    split->addWidget(ticks);
    // The price detail keeps its size and the tick list takes any extra height.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    detailCol->addWidget(split, 1);
    chartRow->addWidget(detail);
    TabControl_Main->addTab(chartPage, QStringLiteral("图表"));
    // The window opens on the quotes board.
    TabControl_Main->setCurrentIndex(0);
    return TabControl_Main;
}

QWidget* TfrmClient::BuildTradePanel(QWidget* parent) {
    pnlTrade = new QWidget(parent);
    pnlTrade->setObjectName(QStringLiteral("pnlTrade"));
    auto* col = new QVBoxLayout(pnlTrade);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // Account title and funds strip in one line.
    auto* title = new QWidget(pnlTrade);
    title->setObjectName(QStringLiteral("pnlTrade_title"));
    auto* titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(10, 4, 10, 4);
    titleRow->setSpacing(6);
    Text_AccountName = new QLabel(QStringLiteral("你好: "), title);
    Text_Account = new QLabel(QStringLiteral("账  户："), title);
    titleRow->addWidget(Text_AccountName);
    titleRow->addSpacing(12);
    titleRow->addWidget(Text_Account);
    titleRow->addStretch(1);
    // The funds strip sits at the right end of the title line after a stretch, so the account
    // texts stay on the left.
    Rect_SimpleFund = new TFundStrip(env_.store, title);
    Rect_SimpleFund->setObjectName(QStringLiteral("Rect_SimpleFund"));
    titleRow->addWidget(Rect_SimpleFund);
    col->addWidget(title);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    TreeView1 = new QTreeWidget(pnlTrade);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setFixedWidth(112);
    TreeView1->setRootIsDecorated(false);
    // These texts are what OnTreeItem matches on, so renaming one here means changing it there
    // too.
    for (const char* item : {"交易", "当日交易", "历史查询", "设置", "帮助说明", "锁定"}) {
        TreeView1->addTopLevelItem(new QTreeWidgetItem({QString::fromUtf8(item)}));
    }
    connect(TreeView1, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { OnTreeItem(item); });
    body->addWidget(TreeView1);

    TabControl_Trade = new QTabWidget(pnlTrade);
    TabControl_Trade->setObjectName(QStringLiteral("TabControl_Trade"));
    TabControl_Trade->tabBar()->hide();
    // The grids are created here, before their widgets are placed into the position and
    // day-trading tabs below.
    grids_ = std::make_unique<TTradingGrids>(env_.store);
    auto* tradePage = new QWidget;
    auto* tradeRow = new QHBoxLayout(tradePage);
    tradeRow->setContentsMargins(0, 0, 0, 0);
    tradeRow->setSpacing(2);
    OrderPanel = new TOrderPanel(env_.store, tradePage);
    OrderPanel->setObjectName(QStringLiteral("OrderPanel"));
    tradeRow->addWidget(OrderPanel);
    TabControl_Pos = new QTabWidget(tradePage);
    TabControl_Pos->setObjectName(QStringLiteral("TabControl_Pos"));
    TabControl_Pos->addTab(grids_->GridPosition, QStringLiteral("持仓"));
    TabControl_Pos->addTab(grids_->GridOrderYet, QStringLiteral("挂单"));
    tradeRow->addWidget(TabControl_Pos, 1);
    // Trade pages by index: 0 trading, 1 day's trading, 2 history (an empty page), 3 settings, 4
    // help. OnTreeItem and the system menu use these numbers.
    TabControl_Trade->addTab(tradePage, QStringLiteral("交易"));
    // Made without a parent; addTab on TabControl_Trade gives it one.
    TabControl_Datas = new QTabWidget;
    TabControl_Datas->setObjectName(QStringLiteral("TabControl_Datas"));
    TabControl_Datas->addTab(grids_->Grid_Orders, QStringLiteral("委托记录"));
    TabControl_Datas->addTab(grids_->Grid_Trades, QStringLiteral("成交记录"));
    TabControl_Datas->addTab(grids_->Grid_PosDetail, QStringLiteral("持仓明细"));
    TabControl_Trade->addTab(TabControl_Datas, QStringLiteral("当日交易"));
    TabControl_Trade->addTab(new QWidget, QStringLiteral("历史查询"));
    auto* settings = new QWidget;
    auto* settingsCol = new QVBoxLayout(settings);
    auto* password = new QGroupBox(QStringLiteral("修改密码"), settings);
    auto* passwordRow = new QHBoxLayout(password);
    auto* change = new QPushButton(QStringLiteral("修改登录密码"), password);
    connect(change, &QPushButton::clicked, this, [this] { actions_->ChangePassword(); });
    passwordRow->addWidget(change);
    passwordRow->addStretch(1);
    settingsCol->addWidget(password);
    settingsCol->addStretch(1);
    TabControl_Trade->addTab(settings, QStringLiteral("设置"));
    auto* help = new QWidget;
    auto* helpCol = new QVBoxLayout(help);
    helpCol->addWidget(new QLabel(QStringLiteral("客户协议"), help));
    helpCol->addWidget(new QLabel(QStringLiteral("当前版本号 1.0.10"), help));
    helpCol->addStretch(1);
    TabControl_Trade->addTab(help, QStringLiteral("帮助说明"));
    TabControl_Trade->setCurrentIndex(0);
    body->addWidget(TabControl_Trade, 1);
    col->addLayout(body, 1);
    return pnlTrade;
}

void TfrmClient::OnTreeItem(QTreeWidgetItem* item) {
    // The item's text decides the action. "锁定" has no page of its own.
    const QString text = item->text(0);
    if (text == QStringLiteral("交易")) {
        TabControl_Trade->setCurrentIndex(0);
    } else if (text == QStringLiteral("当日交易")) {
        TabControl_Trade->setCurrentIndex(1);
    } else if (text == QStringLiteral("历史查询")) {
        // The history item opens the day's-trading page on its second tab, the trade records.
        TabControl_Trade->setCurrentIndex(1);
        TabControl_Datas->setCurrentIndex(1);
    } else if (text == QStringLiteral("设置")) {
        TabControl_Trade->setCurrentIndex(3);
    } else if (text == QStringLiteral("帮助说明")) {
        TabControl_Trade->setCurrentIndex(4);
    } else if (text == QStringLiteral("锁定")) {
        // Anything but unlocking ends the application.
        if (!actions_->Lock()) Q_EMIT EndApplication();
    }
}

void TfrmClient::BuildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("LayoutBottom"));
    bar->setSizeGripEnabled(false);
    txtNowTime = new QLabel(bar);
    txtNowTime->setObjectName(QStringLiteral("txtNowTime"));
    // Fixed, so that the clock's text each second lays nothing out again.
    const QFontMetrics clockMetrics(txtNowTime->font());
    // The width comes from a sample of the full date-time text plus 8 pixels, so every digit fits.
    txtNowTime->setFixedSize(
        clockMetrics.horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 8,
        clockMetrics.height() + 2);
    auto* notify = new TClickLabel(bar);
    notify->setObjectName(QStringLiteral("Text_Notify"));
    notify->setCursor(Qt::PointingHandCursor);
    // Clicking the notify text toggles the log view. The label stays hidden until something shows
    // it.
    notify->onClick = [this] { ShowLogView(Memo_Logs->isHidden()); };
    Text_Notify = notify;
    notifyBar_ = notify;
    notify->hide();
    bar->addWidget(txtNowTime);
    bar->addWidget(notify, 1);
    state::TApiContext& api = env_.api;
    // The health bar reads session health through this callback, which captures the API by
    // reference, so the API must outlive the bar.
    health_ = new TStatusHealthBar(
        [&api](state::TSessionKind kind) { return api.SessionHealth(kind); }, bar);
    health_->setObjectName(QStringLiteral("StatusHealth"));
    bar->addPermanentWidget(health_);

    clock_ = new QTimer(this);
    // Updates once a second; the text set just below fills the label at once rather than leaving
    // it empty for the first second.
    connect(clock_, &QTimer::timeout, this, [this] {
        txtNowTime->setText(
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    });
    clock_->start(1000);
    txtNowTime->setText(
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

// The overlays are children of the window itself and in no layout, so PlaceOverlays has to
// position them by hand; all three start hidden.
void TfrmClient::BuildOverlays() {
    // The connection bar, shown only while a link is down.
    LayoutNetDisconnect = new QWidget(this);
    LayoutNetDisconnect->setObjectName(QStringLiteral("LayoutNetDisconnect"));
    LayoutNetDisconnect->setStyleSheet(
        QStringLiteral("#LayoutNetDisconnect{background:#b3261e;}QLabel{color:white;}"));
    auto* netRow = new QHBoxLayout(LayoutNetDisconnect);
    netRow->setContentsMargins(10, 2, 10, 2);
    Text_NetDisconnect = new QLabel(LayoutNetDisconnect);
    auto* close = new TClickLabel(QStringLiteral("X"), LayoutNetDisconnect);
    close->setObjectName(QStringLiteral("Text21"));
    close->setCursor(Qt::PointingHandCursor);
    // The "X" only hides the bar; a later ShowDisconnect(true) brings it back.
    close->onClick = [this] { ShowDisconnect(false); };
    netRow->addWidget(Text_NetDisconnect, 1);
    netRow->addWidget(close);
    LayoutNetDisconnect->hide();

    // The toast: one message that fades away.
    auto* toast = new TClickLabel(this);
    toast->setObjectName(QStringLiteral("Rect_Toast"));
    toast->setAlignment(Qt::AlignCenter);
    toast->setWordWrap(true);
    // Clicking the toast cancels the wait and starts the fade right away.
    toast->onClick = [this] {
        toastDelay_->stop();
        toastFade_->start();
    };
    Text_Toast = toast;
    toast_ = toast;
    toastOpacity_ = new QGraphicsOpacityEffect(toast);
    toast->setGraphicsEffect(toastOpacity_);
    // The fade runs opacity from 1 to 0 over 300 ms, and its end hides the toast.
    toastFade_ = new QPropertyAnimation(toastOpacity_, "opacity", this);
    toastFade_->setStartValue(1.0);
    toastFade_->setEndValue(0.0);
    toastFade_->setDuration(300);
    connect(toastFade_, &QPropertyAnimation::finished, toast, &QWidget::hide);
    toastDelay_ = new QTimer(this);
    toastDelay_->setSingleShot(true);
    // Single-shot: when the toast's display time runs out, the fade starts.
    connect(toastDelay_, &QTimer::timeout, toastFade_, [this] { toastFade_->start(); });
    toast->hide();

    Memo_Logs = new QPlainTextEdit(this);
    Memo_Logs->setObjectName(QStringLiteral("Memo_Logs"));
    Memo_Logs->setReadOnly(true);
    Memo_Logs->hide();
    TimerLog = new QTimer(this);
    connect(TimerLog, &QTimer::timeout, this, &TfrmClient::OnLogTimer);
    // The log timer runs every 500 ms from the moment the overlays are built.
    TimerLog->start(500);
}

void TfrmClient::PlaceOverlays() {
    // Resize events can arrive before BuildOverlays has run; nothing is placed until then.
    if (!LayoutNetDisconnect) return;
    const QWidget* central = centralWidget();
    const int top = central ? central->geometry().top() : 0;
    // The connection bar spans the full width, 26 pixels high, 32 pixels below the top of the
    // central widget.
    LayoutNetDisconnect->setGeometry(0, top + 32, width(), 26);
    LayoutNetDisconnect->raise();
    if (toast_) {
        // The toast is at most 420 wide and 20 pixels in from each side, and its bottom edge is at
        // half the window height. In a 1000×700 window it is 420 wide at x 290, y 302; in a
        // 300-wide one it is 260 wide at x 20.
        const QSize s(std::min(420, width() - 40), 48);
        toast_->setGeometry((width() - s.width()) / 2, height() / 2 - s.height(), s.width(),
                            s.height());
    }
    if (Memo_Logs && TabControl_Main) {
        const QRect pages = TabControl_Main->geometry();
        const QPoint at = TabControl_Main->mapTo(this, QPoint(0, 0));
        // The log view covers the main pages' area, placed by where the pages map into the window
        // and 8 pixels short of the right edge.
        Memo_Logs->setGeometry(0, at.y(), width() - 8, pages.height());
    }
}

void TfrmClient::ShowLogView(bool shown) {
    // Placed before it is shown, so the view matches the current size of the pages.
    PlaceOverlays();
    Memo_Logs->setVisible(shown);
    if (shown) Memo_Logs->raise();
}

void TfrmClient::ShowToast(const QString& text, uint32_t argb, int delaySeconds) {
    // QColor::name() gives #RRGGBB, so the alpha byte of argb does not reach the text or border
    // colour.
    const QColor c = QColor::fromRgba(argb);
    Text_Toast->setText(text);
    Text_Toast->setStyleSheet(QStringLiteral("#Rect_Toast{background:rgba(16,20,28,230);color:%1;"
                                             "border:2px solid %1;border-radius:6px;"
                                             "font-size:15px;padding:6px;}")
                                  .arg(c.name()));
    // Stopping the fade and restoring full opacity lets a new toast replace one that is already
    // fading.
    toastFade_->stop();
    toastOpacity_->setOpacity(1.0);
    PlaceOverlays();
    toast_->show();
    toast_->raise();
    // A negative delay is treated as 0, so the timer fires at once and the toast fades straight
    // away. Restarting the timer replaces any countdown already running.
    toastDelay_->start(std::max(0, delaySeconds) * 1000);
}

void TfrmClient::ShowDisconnect(bool shown) {
    // Placed first so the bar matches the current window width.
    PlaceOverlays();
    LayoutNetDisconnect->setVisible(shown);
    if (shown) LayoutNetDisconnect->raise();
}

QString TfrmClient::ConnectionText() const {
    return Text_NetDisconnect->text();
}
bool TfrmClient::ConnectionBarShown() const {
    // Uses isHidden, so this reports the bar's own state even while the window itself is not
    // shown.
    return !LayoutNetDisconnect->isHidden();
}

}  // namespace cl::ui
