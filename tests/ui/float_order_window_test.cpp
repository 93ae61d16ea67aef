// The floating ticket over a small market: close types per instrument, the
// foreign limit-price revert, typing to choose an instrument, and the
// confirmation it asks before an order.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include "chart/draw_buy_sell.h"
#include "net/ctp_text.h"
#include "scripted_dialogs.h"
#include "state/api_context.h"
#include "state/float_order_rules.h"
#include "state/order_entry.h"
#include "ui/float_order_window.h"
#include "ui_store.h"

namespace cl::ui::test {
namespace {

// Prepares the market before the window reads it. SHFE instruments get PositionDateType '1' and
// all others '2'. Each quote gets a one-point spread and limits of ±10% around its last price; for
// example, last 3500 gives bid 3499, ask 3501, upper 3850 and lower 3150.
class FloatOrderTest : public ::testing::Test {
  protected:
    FloatOrderTest() {
        ui.store.WithMarket([](state::TMarketData& m) {
            for (auto& inst : m.InstrumentList) {
                inst.PositionDateType = net::Raw(inst.ExchangeID) == "SHFE" ? '1' : '2';
            }
            for (auto& q : m.QuoteList) {
                q.BidPrice1 = q.LastPrice - 1;
                q.AskPrice1 = q.LastPrice + 1;
                q.UpperLimitPrice = q.LastPrice * 1.1;
                q.LowerLimitPrice = q.LastPrice * 0.9;
            }
        });
        // InitDatas runs after the edit so the window sees the adjusted instruments and quotes.
        window.InitDatas();
    }

    TUiStore ui;
    // ctx, orders and window are declared in dependency order; each takes the one before it.
    state::TApiContext ctx{ui.store};
    state::TOrderEntry orders{ctx};
    ScriptedDialogs dialogs;
    TfrmFloatOrder window{dialogs, ctx, orders};
};

TEST_F(FloatOrderTest, CloseTypesFollowTheInstrument) {
    // SR501 offers one close type and rb2410 three, following the PositionDateType set in the
    // constructor.
    window.SelectInstrument(ui.Index("SR501"));
    ASSERT_EQ(1, window.cbPosType->count());
    EXPECT_EQ(QStringLiteral("全平"), window.cbPosType->itemText(0));
    window.SelectInstrument(ui.Index("rb2410"));
    EXPECT_EQ(3, window.cbPosType->count());
    EXPECT_EQ(QStringLiteral("即时图:rb2410"), window.DrawBuySell->Caption());
    SavePicture(window, "float_order");
}

TEST_F(FloatOrderTest, LowerCaseTypingSelectsByPrefix) {
    // Typing selects by prefix; "zz" matches nothing and leaves the previous selection in place.
    window.TypeInstrument(QStringLiteral("au"));
    EXPECT_EQ(ui.Index("au2412"), window.SelectedIndex());
    window.TypeInstrument(QStringLiteral("rb25"));
    EXPECT_EQ(ui.Index("rb2501"), window.SelectedIndex());
    window.TypeInstrument(QStringLiteral("zz"));
    EXPECT_EQ(ui.Index("rb2501"), window.SelectedIndex());
}

TEST_F(FloatOrderTest, ForeignLimitTypeRevertsToOpposite) {
    // The foreign server index makes the limit-up/down price type unavailable.
    ui.store.SetServerIndex(state::kServerForeign);
    window.SelectInstrument(ui.Index("rb2410"));
    window.cbPricetype->setCurrentIndex(state::kFloatLimitUpDown);
    EXPECT_EQ("外盘没有涨跌停!", dialogs.LastText());
    // QTRY_COMPARE retries until the timeout, because the combo box may not be back on the
    // opposite-price type right after the message.
    QTRY_COMPARE(window.cbPricetype->currentIndex(), int(state::kFloatOpposite));
}

TEST_F(FloatOrderTest, OrdersAskWithWhatWillBeSentAndReportFailures) {
    // Buying with no instrument shows an error and asks no confirmation.
    window.Buy();
    EXPECT_EQ("没有选择合约", dialogs.LastText());
    window.SelectInstrument(ui.Index("rb2410"));
    // Without funds the hint offers no lot.
    EXPECT_EQ(QStringLiteral(""), window.lbAmount->text());  // no margin rate yet
    window.edtAmount->setValue(2);
    dialogs.AnswerConfirm(true);
    window.Buy();
    // The confirmation is second to last: the earlier "no instrument" error comes before it and
    // the send failure after it.
    ASSERT_GE(dialogs.Shown().size(), 3u);
    const ShownDialog& confirm = dialogs.Shown()[dialogs.Shown().size() - 2];
    EXPECT_EQ(ShownDialog::Confirm, confirm.kind);
    // The confirmation text must start with the instrument line.
    EXPECT_EQ(0u, confirm.text.find("确认订单:\r\n合约:rb2410 "));
    EXPECT_NE(std::string::npos, confirm.text.find("  买  开仓\r\n价格:"));
    // Not logged in: the order fails with the connection's text.
    EXPECT_EQ("委托失败:账户未登录或断线", dialogs.LastText());
    // Declining sends nothing and shows nothing more.
    const size_t shown = dialogs.Shown().size();
    // A declined confirmation adds exactly one record, the question itself.
    dialogs.AnswerConfirm(false);
    window.Sell();
    EXPECT_EQ(shown + 1, dialogs.Shown().size());
}

}  // namespace
}  // namespace cl::ui::test
