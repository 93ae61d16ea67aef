// The main window against the simulator: the set-up after login, the quote,
// order and link messages, the layout file and an orderly close.
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBlock>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "chart/buy_sell_frame.h"
#include "chart/draw_acc.h"
#include "chart/draw_base.h"
#include "chart/draw_window.h"
#include "client_fixture.h"
#include "net/ctp_text.h"
#include "net/trade_command_ids.h"
#include "sim/test_control.h"
#include "state/custom_codes.h"
#include "state/stop_loss_center.h"
#include "state/text_helpers.h"
#include "ui/data_grid.h"
#include "ui/layout_files.h"
#include "ui/main_window.h"
#include "ui/order_actions.h"
#include "ui/trading_grids.h"

namespace cl::ui::test {
namespace {

namespace fs = std::filesystem;

class MainWindowTest : public ClientFixture {
  protected:
    ~MainWindowTest() override { delete window.data(); }

    // Logged in with a fresh account and the window set up by 1724.
    void OpenLoggedIn() {
        ASSERT_TRUE(Login(Account(), "pw")) << failure;
        Open();
        store->PostUIMessage(window, state::kMsgLoginComplete, 1, 1);
        ASSERT_TRUE(WaitFor([&] { return window->SetUp(); }));
    }
    void Open() {
        window = new TfrmClient(*env);
        window->show();
    }
    std::vector<std::string> Ids(const std::vector<state::TActiveCode>& codes) {
        std::vector<std::string> out;
        for (const auto& c : codes) out.push_back(c.Code);
        return out;
    }

    QPointer<TfrmClient> window;
};

TEST_F(MainWindowTest, LoginCompleteBuildsOneTabPerExchangeAndBothLists) {
    ASSERT_TRUE(Login(Account(), "pw")) << failure;
    const auto second = store->InstrumentAt(5);
    const auto first = store->InstrumentAt(2);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(state::SaveCustomCodes(store->AppPath(), 0,
                                       {second->InstrumentID, "NOSUCH", first->InstrumentID}));
    Open();
    store->PostUIMessage(window, state::kMsgLoginComplete, 1, 1);
    ASSERT_TRUE(WaitFor([&] { return window->SetUp(); }));

    QStringList expected = {"主力", "自选"};
    const auto exchanges = store->WithMarket([](const state::TMarketData& m) {
        std::vector<std::string> out;
        for (const auto& e : m.ExchangeList) out.push_back(e.ExchangeID);
        return out;
    });
    ASSERT_FALSE(exchanges.empty());
    for (const auto& e : exchanges) expected << QString::fromStdString(e);
    EXPECT_EQ(expected, window->PriceTabs());
    EXPECT_EQ(Ids(store->DominantCodes()), Ids(*window->PriceCodes("主力")));
    EXPECT_FALSE(window->PriceCodes("主力")->empty());
    EXPECT_EQ((std::vector<std::string>{second->InstrumentID, first->InstrumentID}),
              Ids(*window->PriceCodes("自选")));
    // Each exchange's tab lists exactly that exchange's instruments.
    for (const auto& e : exchanges) {
        for (const auto& c : *window->PriceCodes(QString::fromStdString(e))) {
            EXPECT_EQ(e, std::string(store->InstrumentAt(c.Index)->ExchangeID));
        }
    }
    // The first favourite is selected; favourites are kept subscribed.
    EXPECT_EQ(5, window->SelectedCode().Index);
    EXPECT_GE(window->IndexOfActive(2), 0);
    EXPECT_EQ(0, window->TabControl_Price->currentIndex());
    EXPECT_TRUE(window->Text_Account->text().startsWith("账  户："));
    EXPECT_EQ("你好: ", window->Text_AccountName->text().left(4));

    // The next login's 1724 adds no tab twice.
    store->PostUIMessage(window, state::kMsgLoginComplete, 1, 1);
    ASSERT_TRUE(WaitFor([&] { return store->MessageThread().Pending() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(expected, window->PriceTabs());
}

TEST_F(MainWindowTest, LayoutFileIsAppliedAtLoginComplete) {
    fs::copy_file(fs::path(CL_SOURCE_DIR) / "data/TargetCondition.dat",
                  dir / "TargetCondition.dat");
    std::ofstream(dir / kMainConfigFile)
        << "[main]\nTop=-5\nLeft=40\nWidth=1000\nHeight=640\n"
           "[KLine]\nMain=主图指标\nSub=MA\n"
           "[KLineSub]\nMain1=副图指标\nSub1=KDJ\nMain2=副图指标\nMain3=\n";
    OpenLoggedIn();
    EXPECT_EQ(0, window->pos().y());
    EXPECT_EQ(40, window->pos().x());
    EXPECT_EQ(1000, window->width());
    chart::TDrawWindow* kline = window->KLineChart();
    ASSERT_EQ(3, kline->ItemCount());
    EXPECT_EQ("MA", kline->GetDrawBase(0)->TargetSub());
    EXPECT_EQ("KDJ", kline->GetDrawBase(1)->TargetSub());
    EXPECT_EQ("MACD", kline->GetDrawBase(2)->TargetSub());
}

TEST_F(MainWindowTest, QuoteOfAnotherInstrumentTouchesOnlyItsRowAndTicks) {
    OpenLoggedIn();
    const int32_t other = 3, shown = 4;
    window->ChangeSelCode(other);  // its tick list exists from now on
    window->ChangeSelCode(shown);
    ASSERT_EQ(shown, window->SelectedCode().Index);
    const std::string otherId = store->InstrumentAt(other)->InstrumentID;
    // The whole quote a subscription brings has arrived and been handled.
    ASSERT_TRUE(WaitFor([&] {
        return store->IsSubscribed(otherId) &&
               store->IsSubscribed(store->InstrumentAt(shown)->InstrumentID);
    }));
    ASSERT_TRUE(WaitFor([&] { return store->MessageThread().Pending() == 0; }));
    QCoreApplication::processEvents();
    const size_t ticksBefore = window->TickList()->TicksOf(otherId).size();
    const auto shownTicks = window->TickList()->Ticks().size();

    QSignalSpy rows(window.data(), &TfrmClient::BoardRowChanged);
    QSignalSpy prices(window.data(), &TfrmClient::PriceChanged);
    auto quote = store->GetQuote(other);
    ASSERT_TRUE(quote);
    quote->Volume += 7;
    quote->LastPrice = quote->LastPrice > 0 ? quote->LastPrice : 100;
    const auto merged = store->UpdateDepthQuote(&*quote);
    ASSERT_EQ(other, merged.index);
    ASSERT_TRUE(merged.flags & 0x10);

    ASSERT_TRUE(
        WaitFor([&] { return window->TickList()->TicksOf(otherId).size() == ticksBefore + 1; }));
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const QList<QVariant>& args) {
        return args.at(0).toInt() == other;
    }));
    for (const auto& args : prices) EXPECT_NE(other, args.at(0).toInt());
    EXPECT_EQ(shown, window->SelectedCode().Index);
    // The list on screen is the selected instrument's; the other's tick is
    // kept aside. (Live ticks of the shown one may arrive meanwhile.)
    EXPECT_GE(window->TickList()->Ticks().size(), shownTicks);
    EXPECT_EQ(store->InstrumentAt(shown)->InstrumentID, window->TickList()->Code());
}

TEST_F(MainWindowTest, OrderQueryShowsWorkingOrdersPlusTwoRows) {
    OpenLoggedIn();
    // A buy at the lower limit rests.
    std::string id;
    CThostFtdcDepthMarketDataField q{};
    for (int32_t i = 0; i < store->InstrumentCount() && id.empty(); ++i) {
        auto quote = store->GetQuote(i);
        auto inst = store->InstrumentAt(i);
        if (quote && inst && quote->LowerLimitPrice > 0 && inst->VolumeMultiple < 100) {
            id = inst->InstrumentID;
            q = *quote;
        }
    }
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(api->QryMarginRate(id));
    ASSERT_TRUE(api->QryCommissionRate(id));
    CThostFtdcOrderField o{};
    net::WriteText(o.BrokerID, api->LoginInfo().BrokerID);
    net::WriteText(o.InstrumentID, id);
    o.OrderPriceType = '2';
    o.Direction = '0';
    o.CombOffsetFlag[0] = '0';
    o.CombHedgeFlag[0] = '1';
    o.LimitPrice = q.LowerLimitPrice;
    o.VolumeTotalOriginal = 1;
    std::string err;
    ASSERT_TRUE(api->SendOrder(o, err)) << err;
    auto working = [&] {
        return store->WithAccount(
            [](const state::TAccountData& a) { return int(a.WorkingOrderList.size()); });
    };
    ASSERT_TRUE(WaitFor([&] { return working() == 1; }));
    ASSERT_TRUE(api->QryOrders());  // posts the order query's end
    ASSERT_TRUE(WaitFor([&] { return window->OrderRowsShown() == 3; }));
    // The order's instrument is kept subscribed from its first report on.
    EXPECT_GE(window->IndexOfActive(store->FindInstrument(id)), 0);
}

TEST_F(MainWindowTest, ConnectionBarNamesEachLostLinkUntilAllAreBack) {
    Open();
    auto post = [&](uint16_t msg, intptr_t w, intptr_t l) {
        window->HandleMessage({msg, w, l, nullptr, window});
    };
    post(state::kMsgTradeLost, 0, 0);
    EXPECT_EQ("交易链接,断开!", window->ConnectionText());
    EXPECT_TRUE(window->ConnectionBarShown());
    post(state::kMsgQuoteLinkLost, 0, 0);
    EXPECT_EQ("订阅链接,交易链接,断开!", window->ConnectionText());
    post(state::kMsgQuoteLinkLost, 0, 0);  // named once
    EXPECT_EQ("订阅链接,交易链接,断开!", window->ConnectionText());
    post(state::kMsgQuoteLoggedIn, 0, 0);
    EXPECT_EQ("交易链接,断开!", window->ConnectionText());
    EXPECT_TRUE(window->ConnectionBarShown());
    post(state::kMsgQuoteLinkLost, 0, 1);
    post(state::kMsgQuoteLoggedIn, 0, 1);
    EXPECT_EQ("交易链接,断开!", window->ConnectionText());
}

// The trade link drops during the login's last queries and is back before
// the main window opens: the news went to the login window, so the main
// window logs in again when the login completes, or the link would stay up
// without a login and every order would fail.
TEST_F(MainWindowTest, ATradeLinkBackBeforeTheWindowOpensIsLoggedInAgain) {
    using sim::Entry;
    sim::TestControl& control = UiSimulator::Get().Control();
    control.HoldRequests(Entry::Domestic, net::cmd::kQryOrder);
    auto login = std::async(std::launch::async, [&] { return Login(Account(), "pw"); });
    ASSERT_TRUE(control.WaitHeldRequests(Entry::Domestic, net::cmd::kQryOrder, 1, kWaitMs));
    const uint64_t logins = control.Requests(Entry::Domestic, net::cmd::kUserLogin);
    ASSERT_GE(control.DropConnections(Entry::Domestic), 1u);
    control.Reset();  // the held request went with its connection
    ASSERT_EQ(std::future_status::ready, login.wait_for(std::chrono::milliseconds(kWaitMs)));
    ASSERT_TRUE(login.get()) << failure;
    ASSERT_TRUE(WaitFor([&] { return api->TradeConnectStatus.load() == 2; }));
    EXPECT_EQ(logins, control.Requests(Entry::Domestic, net::cmd::kUserLogin));

    Open();
    store->PostUIMessage(window, state::kMsgLoginComplete, 1, 1);
    ASSERT_TRUE(WaitFor([&] { return window->SetUp(); }));
    ASSERT_TRUE(WaitFor(
        [&] { return control.Requests(Entry::Domestic, net::cmd::kUserLogin) == logins + 1; }));
    ASSERT_TRUE(WaitFor([&] { return api->TradeLoginStatus.load() == 2 && !api->ReLoginDue; }));
}

TEST_F(MainWindowTest, LogLinesBecomeToastsOrLogTextAndTheLogStaysBounded) {
    Open();
    store->AddLog("委托成功: rb 买开 1 手", false);
    ASSERT_TRUE(WaitFor([&] { return !window->Text_Toast->isHidden(); }, 3000));
    EXPECT_EQ("委托成功: rb 买开 1 手", window->Text_Toast->text());
    EXPECT_TRUE(window->Memo_Logs->toPlainText().isEmpty());

    for (int i = 0; i < 1200; ++i) store->AddLog("line " + std::to_string(i), false);
    ASSERT_TRUE(WaitFor([&] { return window->Text_Notify->text() == "line 1199"; }, 3000));
    EXPECT_EQ(500, window->Memo_Logs->document()->blockCount());
    EXPECT_EQ("line 1199", window->Memo_Logs->document()->lastBlock().text());
    EXPECT_FALSE(window->Text_Notify->isHidden());
}

TEST_F(MainWindowTest, CloseAsksThenStopsEverythingAndWritesTheLayout) {
    OpenLoggedIn();
    dialogs.AnswerConfirm(false);
    EXPECT_FALSE(window->close());
    ASSERT_EQ(1u, dialogs.Shown().size());
    EXPECT_EQ("确认要退出[澄岭交易终端]吗?", dialogs.Shown()[0].text);
    EXPECT_FALSE(dialogs.Shown()[0].defaultYes);
    EXPECT_EQ(window.data(), store->MainForm());

    dialogs.AnswerConfirm(true);
    EXPECT_TRUE(window->close());
    ASSERT_TRUE(WaitFor([&] { return window.isNull(); }, 10000));
    EXPECT_EQ(nullptr, store->MainForm());
    EXPECT_NE(2, api->TradeLoginStatus.load());
    EXPECT_FALSE(api->HasQueryQuote());
    EXPECT_FALSE(api->HasLongQuote());
    EXPECT_TRUE(store->AppClosing());
    const auto layout = ReadMainConfig(store->AppPath(), {}, 4000, 4000);
    ASSERT_TRUE(layout);
    EXPECT_EQ(1u, layout->Panes.size());
}

// The chart's quick-order buttons go through the order rules to the service:
// a buy of two lots opens them; a sell with automatic open/close closes them
// instead of opening a short.
TEST_F(MainWindowTest, ChartQuickOrderButtonsOpenThenCloseThroughTheService) {
    OpenLoggedIn();
    const int32_t index = 2;
    window->ChangeSelCode(index);
    const std::string id = store->InstrumentAt(index)->InstrumentID;
    ASSERT_TRUE(WaitFor([&] { return store->IsSubscribed(id); }));
    ASSERT_TRUE(WaitFor([&] {
        const auto q = store->GetQuote(index);
        return q && q->AskPrice1 > 0 && q->BidPrice1 > 0;
    }));
    ASSERT_TRUE(api->QryMarginRate(id));
    ASSERT_TRUE(api->QryCommissionRate(id));
    const auto held = [&](char direct) {
        int32_t lots = 0;
        // Held by name: a range-for over *PositionRows() would drop the
        // snapshot before the loop, and a refresh may free the rows.
        const auto rows = store->PositionRows();
        for (const auto& line : *rows)
            if (id == line.Code && line.Direct == direct) lots += line.Volume;
        return lots;
    };
    chart::TBuySellFrame* frame = window->KLineChart()->GetDrawBase(0)->BuySellFrame();
    ASSERT_NE(nullptr, frame);
    frame->edtAmount->setValue(2);

    dialogs.AnswerConfirm(true);
    QTest::mouseClick(frame->btnBuy, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return held('0') == 2; })) << dialogs.LastText();
    ASSERT_EQ(1u, dialogs.Shown().size());
    EXPECT_NE(std::string::npos, dialogs.Shown()[0].text.find(id));

    frame->CB_AutoOC->setChecked(true);
    dialogs.AnswerConfirm(true);
    QTest::mouseClick(frame->btnSell, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return held('0') == 0; })) << dialogs.LastText();
    EXPECT_EQ(0, held('1'));
    ASSERT_EQ(2u, dialogs.Shown().size());
    EXPECT_NE(std::string::npos, dialogs.Shown()[1].text.find("自动开平仓"));
}

// A stop-loss typed into the position grid's "止损" cell is watched by the
// window's centre: when the service's price falls through it, the centre
// closes the whole line with a sell at the lower limit, and the side is no
// longer watched.
TEST_F(MainWindowTest, StopLossFromTheGridClosesTheLineWhenThePriceFallsThroughIt) {
    OpenLoggedIn();
    // An instrument no other test of the executable moves.
    const int32_t index = 4;
    window->ChangeSelCode(index);
    const auto inst = store->InstrumentAt(index);
    ASSERT_TRUE(inst);
    const std::string id = inst->InstrumentID;
    ASSERT_TRUE(WaitFor([&] { return store->IsSubscribed(id); }));
    ASSERT_TRUE(WaitFor([&] {
        const auto q = store->GetQuote(index);
        return q && q->AskPrice1 > 0 && q->BidPrice1 > 0 && q->LastPrice > 0;
    }));
    ASSERT_TRUE(api->QryMarginRate(id));
    ASSERT_TRUE(api->QryCommissionRate(id));
    const auto longLots = [&] {
        int32_t lots = 0;
        const auto rows = store->PositionRows();  // held by name, as above
        for (const auto& line : *rows)
            if (id == line.Code && line.Direct == '0') lots += line.Volume;
        return lots;
    };
    chart::TBuySellFrame* frame = window->KLineChart()->GetDrawBase(0)->BuySellFrame();
    ASSERT_NE(nullptr, frame);
    frame->edtAmount->setValue(3);
    dialogs.AnswerConfirm(true);
    QTest::mouseClick(frame->btnBuy, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return longLots() == 3; })) << dialogs.LastText();

    TDataGrid* grid = window->Grids()->GridPosition;
    ASSERT_TRUE(WaitFor([&] { return grid->Model().rowCount() == 1; }));
    const int slColumn = grid->ColumnOf(QStringLiteral("SC_Pos_SL"));
    const double last = store->GetQuote(index)->LastPrice;
    const double tick = inst->PriceTick;
    const double stop = last - 5 * tick;
    dialogs.AnswerInput(QString::fromStdString(state::FloatText(stop)));
    window->Actions()->PositionCellClicked(0, slColumn);
    ASSERT_EQ(ShownDialog::Input, dialogs.Shown().back().kind) << dialogs.LastText();
    double watched = 0;
    ASSERT_TRUE(window->StopLoss()->GetCodeStopPrice(id, '0', watched));
    EXPECT_DOUBLE_EQ(stop, watched);
    EXPECT_EQ(QString::fromStdString(state::FloatText(stop)),
              grid->Model().index(0, slColumn).data().toString());

    // Above the stop nothing happens; through it the line is closed.
    ASSERT_TRUE(UiSimulator::Get().Control().SetPrice(sim::Entry::Domestic, id, stop + tick));
    ASSERT_TRUE(WaitFor([&] {
        return store->GetQuote(index)->LastPrice == stop + tick &&
               window->StopLoss()->PendingPrices().empty();
    }));
    EXPECT_EQ(3, longLots());
    ASSERT_TRUE(UiSimulator::Get().Control().SetPrice(sim::Entry::Domestic, id, stop - 2 * tick));
    ASSERT_TRUE(WaitFor([&] { return longLots() == 0; }, 20000));
    EXPECT_FALSE(window->StopLoss()->GetCodeStopPrice(id, '0', watched));
    // The close went out at the lower limit (packed records: fields copied).
    const double lowerLimit = store->GetQuote(index)->LowerLimitPrice;
    const bool closedAtLimit = store->WithAccount([&](const state::TAccountData& a) {
        for (const auto& order : a.OrderList) {
            const char direction = order.Direction;
            const double price = order.LimitPrice;
            if (id == net::Raw(order.InstrumentID) && direction == '1' && price == lowerLimit)
                return true;
        }
        return false;
    });
    EXPECT_TRUE(closedAtLimit);
}

}  // namespace
}  // namespace cl::ui::test
