// chengling-chartdemo: the K-line window (MA on the main pane, MACD and KDJ
// below), the time-sharing chart and the tick list of one instrument, fed
// either by a generated market (--offline) or by the simulator's market-data
// fronts, so the charts can be looked at and profiled without logging in to
// trade.
//
//   chengling-chartdemo --offline [--period 5] [--shot file.png] [--shot-after ms]
//   chengling-chartdemo --query 127.0.0.1:41205 --subscribe 127.0.0.1:41206 --code rb2405
#include <QApplication>
#include <QCommandLineParser>
#include <QHBoxLayout>
#include <QPalette>
#include <QSplitter>
#include <QTimer>

#include <cstdio>
#include <memory>

#include "chart/demo/demo_market.h"
#include "chart/demo/live_feed.h"
#include "chart/draw_acc.h"
#include "chart/draw_acm.h"
#include "chart/draw_base.h"
#include "chart/draw_window.h"
#include "indicator/parse_intf.h"

namespace {

using namespace cl::chart;

// The group of the definition file that holds indicator `name`.
std::string GroupOf(TDrawWindow& w, const std::string& name) {
    // The first group in parse-tree order that lists an item with this name wins; when no group
    // lists it, the empty string is passed on to SetItemTargetName unchanged.
    for (const auto& g : w.TargetCompile()->GetParseTree())
        for (const auto& item : g.Items)
            if (item.Name == name) return g.Name;
    return {};
}

// Any other value falls through to 5-minute bars: 5 itself, a negative number, and the 0 that
// QString::toInt gives for text that is not a number.
TLX_LinePeriod PeriodOf(int minutes) {
    switch (minutes) {
        case 1:
            return LP_1MinLine;
        case 10:
            return LP_10MinLine;
        case 15:
            return LP_15MinLine;
        case 30:
            return LP_30MinLine;
        case 60:
            return LP_60MinLine;
        default:
            return LP_5MinLine;
    }
}

// The demo's window: the two charts on the left, the tick list on the right.
struct ChartsView {
    // Every widget below is created with root or the splitter as its Qt parent, so the tree
    // deletes them with root and the raw pointers never need a delete.
    QWidget root;
    TDrawWindow* kline = nullptr;
    TDrawAcm* acm = nullptr;
    TDrawAcc* acc = nullptr;

    ChartsView() {
        root.setWindowTitle(QStringLiteral("澄岭模拟 - 图表"));
        QPalette dark = root.palette();
        dark.setColor(QPalette::Window, Qt::black);
        root.setPalette(dark);
        root.setAutoFillBackground(true);
        auto* layout = new QHBoxLayout(&root);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(2);
        auto* split = new QSplitter(Qt::Vertical, &root);
        kline = new TDrawWindow(split);
        acm = new TDrawAcm(split);
        split->addWidget(kline);
        split->addWidget(acm);
        // The stretch factors share extra height 3:2 between the K-line window and the
        // time-sharing chart, and the starting sizes of 540 and 360 keep that same ratio.
        split->setStretchFactor(0, 3);
        split->setStretchFactor(1, 2);
        split->setSizes({540, 360});
        acc = new TDrawAcc(&root);
        acc->setFixedWidth(250);
        // Only the splitter stretches, so a wider window goes to the charts and the tick list
        // stays at its fixed 250 pixels.
        layout->addWidget(split, 1);
        layout->addWidget(acc);
        root.resize(1400, 900);
    }

    void ShowInstrument(const std::string& code, int dot, std::span<const TTimeSpans> spans,
                        TLX_LinePeriod period, const std::string& tradingDay, double preSettle) {
        // Both charts get the same span list, count and zone, so their sessions line up.
        kline->SetHisKind(period);
        kline->SetCode(code);
        kline->SetDot(dot);
        kline->SetTimes(spans, int(spans.size()) - 1, 8);
        acm->SetCode(code, tradingDay);
        acm->SetDot(dot);
        acm->SetTimes(spans, int(spans.size()) - 1, 8);
        acm->SetCaption(QString::fromStdString(code));
        acm->SetTimeString(QString::fromStdString(tradingDay));
        // The pre-settlement price widens the time-sharing chart's price range once it has points,
        // is the base of its change text, and colours the tick list's prices above or below it.
        acm->SetSettlePrice(preSettle);
        acc->SetCode(code);
        acc->SetDot(dot);
        acc->SetYesSettle(preSettle);
        kline->SetCaption(QString::fromStdString(code));
    }

    void ChooseIndicators() {
        // Pane 0 gets MA. Each Add returns the new pane's index, and only a positive index gets
        // MACD or KDJ, so a failed Add leaves the panes as they are.
        kline->SetItemTargetName(0, GroupOf(*kline, "MA"), "MA");
        for (const char* name : {"MACD", "KDJ"}) {
            const int idx = kline->Add();
            if (idx > 0) kline->SetItemTargetName(idx, GroupOf(*kline, name), name);
        }
        kline->BuySellFrameShow();
        // BuySellFrameShow flips the time-sharing chart's quick-order panel, which starts hidden.
        // This single call shows it, and a second call would hide it again.
        acm->BuySellFrameShow();
    }

    void OnTick(const std::string& code, const cl::state::TTickRec& tick,
                const CThostFtdcDepthMarketDataField& depth) {
        // Each widget checks the code itself: the charts and the tick list ignore a tick for any
        // instrument other than the one they were given.
        kline->SetKLineTick(code, tick);
        acm->UpdateRealTick(code, tick);
        acc->AddAcc(code, tick, true);
        // The same bounds the time-sharing chart uses for a real price. A depth without a real
        // pre-settlement keeps the last one, and repeating an unchanged value makes SetSettlePrice
        // return early.
        if (depth.PreSettlementPrice > 0 && depth.PreSettlementPrice < 99999999) {
            acm->SetSettlePrice(depth.PreSettlementPrice);
            acc->SetYesSettle(depth.PreSettlementPrice);
        }
        kline->ResetBuySellFrame(&depth);
        acm->ResetBuySellFrame(&depth);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser args;
    args.setApplicationDescription(QStringLiteral("Chengling charts without a trading login"));
    args.addHelpOption();
    args.addOptions({
        {QStringLiteral("offline"), QStringLiteral("Show a generated market.")},
        {QStringLiteral("query"), QStringLiteral("Market-data query front."),
         QStringLiteral("host:port")},
        {QStringLiteral("subscribe"), QStringLiteral("Market-data subscription front."),
         QStringLiteral("host:port")},
        {QStringLiteral("code"),
         QStringLiteral("Instrument (live mode; default: the first one listed)."),
         QStringLiteral("id")},
        {QStringLiteral("period"), QStringLiteral("Bar minutes: 1, 5, 10, 15, 30 or 60."),
         QStringLiteral("minutes"), QStringLiteral("5")},
        {QStringLiteral("tick-ms"), QStringLiteral("Offline: milliseconds between ticks."),
         QStringLiteral("ms"), QStringLiteral("200")},
        {QStringLiteral("shot"), QStringLiteral("Save a screenshot and quit."),
         QStringLiteral("file.png")},
        {QStringLiteral("shot-after"), QStringLiteral("Milliseconds before the screenshot."),
         QStringLiteral("ms"), QStringLiteral("3000")},
        {QStringLiteral("crosshair"), QStringLiteral("Turn the crosshair on.")},
    });
    args.process(app);
    const TLX_LinePeriod period = PeriodOf(args.value(QStringLiteral("period")).toInt());

    ChartsView view;
    std::unique_ptr<cl::chart::demo::DemoMarket> market;
    std::unique_ptr<cl::chart::demo::LiveFeed> live;
    QTimer ticker;

    // Live mode starts as soon as either front option is given. Any other command line runs the
    // generated market.
    if (args.isSet(QStringLiteral("query")) || args.isSet(QStringLiteral("subscribe"))) {
        cl::chart::demo::LiveFeed::Options o;
        o.queryFront = args.value(QStringLiteral("query")).toStdString();
        o.subscribeFront = args.value(QStringLiteral("subscribe")).toStdString();
        o.code = args.value(QStringLiteral("code")).toStdString();
        o.period = period;
        live = std::make_unique<cl::chart::demo::LiveFeed>(o);
        // The lambdas capture main's locals by reference. That is sound because the signals are
        // handled inside app.exec(), before those locals go out of scope.
        QObject::connect(live.get(), &cl::chart::demo::LiveFeed::Failed, &app,
                         [&](const QString& why) {
                             std::fprintf(stderr, "chengling-chartdemo: %s\n", qPrintable(why));
                             app.exit(1);
                         });
        QObject::connect(live.get(), &cl::chart::demo::LiveFeed::Loaded, &app, [&] {
            // The getters are valid only after Loaded. SetAcms keeps at most the point capacity
            // that SetTimes derives from the spans, so ShowInstrument must run before the data is
            // set.
            const auto& spans = live->Spans();
            view.ShowInstrument(live->Code(), live->Dot(), spans, period, live->TradingDay(),
                                live->PreSettlement());
            view.kline->SetKLineData(live->KLines().data(), int(live->KLines().size()));
            view.acm->SetAcms(live->Acms().data(), int(live->Acms().size()));
            view.ChooseIndicators();
        });
        QObject::connect(
            live.get(), &cl::chart::demo::LiveFeed::TickArrived, &app,
            [&](const cl::state::TTickRec& tick, const CThostFtdcDepthMarketDataField& depth) {
                view.OnTick(live->Code(), tick, depth);
            });
        // Start is called only after every signal is connected, so an early Failed or Loaded
        // cannot go unseen.
        live->Start();
    } else {
        market = std::make_unique<cl::chart::demo::DemoMarket>();
        char day[9];
        // Nine bytes hold eight digits and the terminator, and snprintf cuts off anything longer.
        std::snprintf(day, sizeof day, "%d", int(market->TradingDay()));
        // Dot 0 shows the generated prices without decimals.
        view.ShowInstrument(market->Code(), 0, market->Spans(), period, day,
                            market->PreSettlement());
        const int minutes = PeriodMinutes(period);
        const auto bars = market->KLines(minutes, 2048);
        view.kline->SetKLineData(bars.data(), int(bars.size()));
        const auto points = market->Acms();
        view.acm->SetAcms(points.data(), int(points.size()));
        view.ChooseIndicators();
        std::vector<TDrawPosition> positions(1);
        // A single position at the pre-settlement price gives both charts a position line, and
        // both get the same list.
        positions[0] = {market->Code(), '0', 2, market->PreSettlement(), {}};
        view.kline->SetDrawPosition(positions);
        view.acm->SetPosition(positions);
        view.kline->ResetBuySellFrame(&market->Depth());
        view.acm->ResetBuySellFrame(&market->Depth());
        QObject::connect(&ticker, &QTimer::timeout, &app, [&] {
            // Each timeout takes the generated market's next tick and passes it with the market's
            // current depth, the same path live ticks take through OnTick.
            const cl::state::TTickRec tick = market->NextTick(3);
            view.OnTick(market->Code(), tick, market->Depth());
        });
        // A --tick-ms of 0, or text that is not a number, makes a zero interval, so the QTimer
        // fires whenever the event loop is idle.
        ticker.start(args.value(QStringLiteral("tick-ms")).toInt());
    }

    view.root.show();
    if (args.isSet(QStringLiteral("crosshair"))) {
        // The delay lets the shown widgets get their real sizes, so 70% of the main pane's width
        // lands inside the bars. The hint point is set on both the pane and the window.
        QTimer::singleShot(200, &app, [&] {
            TDrawBase* main = view.kline->GetDrawBase(0);
            main->SetShowHint(true);
            view.kline->SetShowHint(true, 0);
            main->SetHintPoint(QPointF(main->width() * 0.7, 0));
            view.kline->SetHintPoint(QPointF(main->width() * 0.7, 0), 0);
            // With points loaded, turning the hint on puts the time-sharing crosshair on the
            // newest point.
            view.acm->SetHintVisible(true);
        });
    }
    if (args.isSet(QStringLiteral("shot"))) {
        const QString file = args.value(QStringLiteral("shot"));
        // file is captured by value, so the path outlives this block. The exit code is 0 only when
        // grab() and save() both succeed.
        QTimer::singleShot(args.value(QStringLiteral("shot-after")).toInt(), &app, [&, file] {
            const bool saved = view.root.grab().save(file);
            std::fprintf(stderr, "%s %s\n", saved ? "saved" : "could not save", qPrintable(file));
            app.exit(saved ? 0 : 1);
        });
    }
    return app.exec();
}
