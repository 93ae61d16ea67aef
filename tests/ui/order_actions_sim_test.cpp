// The order controls against the simulated service: a click, its
// confirmation, and what the service then holds.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>

#include "client_fixture.h"
#include "net/ctp_text.h"
#include "ui/code_list_frame.h"
#include "ui/data_grid.h"
#include "ui/grid_models.h"
#include "ui/order_actions.h"
#include "ui/order_panel.h"
#include "ui/trading_grids.h"

namespace cl::ui::test {
namespace {

class OrderActionsTest : public ClientFixture {
  protected:
    OrderActionsTest() : ClientFixture(TMarket::Live) {
        env->lockPassword = "pw";
        panel = std::make_unique<TOrderPanel>(*store);
        grids = std::make_unique<TTradingGrids>(*store);
        TOrderActions::THooks hooks;
        hooks.selected = [this] { return code; };
        hooks.toast = [this](const QString& t) { toasts.push_back(t.toStdString()); };
        actions = std::make_unique<TOrderActions>(*env, *panel, *grids, hooks, nullptr);
    }
    ~OrderActionsTest() override {
        actions.reset();
        for (TDataGrid* g : grids->Grids()) delete g;
        grids.reset();
        panel.reset();
    }
    // An instrument trading now with a quote inside its limits.
    void Pick() {
        for (int32_t i = 0; i < store->InstrumentCount(); ++i) {
            auto q = store->GetQuote(i);
            auto inst = store->InstrumentAt(i);
            if (q && inst && q->AskPrice1 > 0 && q->BidPrice1 > q->LowerLimitPrice &&
                q->UpperLimitPrice > q->AskPrice1 && inst->VolumeMultiple < 100 &&
                store->IsTradingNow(i)) {
                code = state::TActiveCode::Create(i, net::Raw(inst->InstrumentID));
                panel->ResetPriceText(i, -1);
                return;
            }
        }
    }
    size_t Orders() {
        return store->WithAccount([](const state::TAccountData& a) { return a.OrderList.size(); });
    }
    void Executed() {
        actions->WaitForSends();
        QCoreApplication::processEvents();
    }

    std::unique_ptr<TOrderPanel> panel;
    std::unique_ptr<TTradingGrids> grids;
    std::unique_ptr<TOrderActions> actions;
    state::TActiveCode code = state::TActiveCode::Create(-1, "");
    std::vector<std::string> toasts;
};

TEST_F(OrderActionsTest, ButtonsGridCloseAndCancelReachTheService) {
    ASSERT_TRUE(Login("60701", "pw")) << failure;
    Pick();
    ASSERT_GE(code.Index, 0);
    const std::string id(code.Code);
    ASSERT_TRUE(api->QryMarginRate(id));
    ASSERT_TRUE(api->QryCommissionRate(id));

    // A click on the instrument edit opens the picker on the selected one.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(panel->Edit_Code, &release);
    ASSERT_NE(nullptr, actions->Picker());
    EXPECT_EQ(1, actions->Picker()->FType());
    EXPECT_TRUE(actions->Picker()->isVisibleTo(actions->Picker()->parentWidget()));
    actions->ClosePicker();
    actions->ShowPicker(true);
    EXPECT_EQ(0, actions->Picker()->FType());
    // Letters and digits typed into the window go to the search box, other
    // keys do not; Backspace takes the last one off; closing clears it.
    const struct {
        int key;
        const char* text;
        bool used;
    } typed[] = {{Qt::Key_R, "r", true},       {Qt::Key_B, "B", true},
                 {Qt::Key_Exclam, "!", false}, {Qt::Key_2, "2", true},
                 {Qt::Key_Space, " ", false},  {Qt::Key_Backspace, "\b", true}};
    for (const auto& t : typed)
        EXPECT_EQ(t.used, actions->TypeIntoPicker(t.key, QString::fromUtf8(t.text))) << t.text;
    EXPECT_EQ(QStringLiteral("rB"), actions->Picker()->SearchBox1->text());
    actions->ClosePicker();
    EXPECT_TRUE(actions->Picker()->SearchBox1->text().isEmpty());
    EXPECT_FALSE(actions->TypeIntoPicker(Qt::Key_R, QStringLiteral("r")));

    // Nothing selected: a click does nothing at all.
    const state::TActiveCode none = code;
    code = state::TActiveCode::Create(-1, "");
    panel->Rect_Btn_Buy->click();
    EXPECT_TRUE(dialogs.Shown().empty());
    code = none;

    // Three-key buy at the limit kind: asked with default Yes, then sent.
    panel->SetPriceKind(3);
    panel->Nbox_OrderVol->setValue(2);
    dialogs.AnswerConfirm(true);
    panel->Rect_Btn_Buy->click();
    ASSERT_EQ(1u, dialogs.Shown().size());
    EXPECT_TRUE(dialogs.Shown()[0].defaultYes);
    EXPECT_EQ(0u, dialogs.Shown()[0].text.find("合约:" + id + "\r\n买 - 开仓"));
    Executed();
    EXPECT_EQ(std::vector<std::string>{"开仓委托已提交"}, toasts);
    ASSERT_TRUE(WaitFor([&] {
        return store->WithAccount([&](const state::TAccountData& a) {
            const auto* p = a.FindPosition(id, '0', '1');
            return p && p->Volume == 2;
        });
    }));

    // The close button follows the line; the grid's close column closes it.
    actions->SetCloseBtnUI(std::nullopt);
    EXPECT_TRUE(panel->Rect_Btn_Close->isEnabled());
    grids->LoadAll();
    const size_t before = Orders();
    dialogs.AnswerConfirm(true);
    actions->PositionCellClicked(0, grids->GridPosition->ColumnOf(QStringLiteral("GC_Pos_Close")));
    EXPECT_NE(std::string::npos, dialogs.LastText().find("需要平仓吗?"));
    Executed();
    ASSERT_TRUE(WaitFor([&] { return Orders() >= before + 1; }));

    // A resting buy far below the market, cancelled from the working grid
    // (default No). The close above may still be working beside it (the
    // market can move away from its price), so the row clicked is the
    // resting buy's and the wait is for that order.
    panel->SetPriceKind(1);
    panel->SB_Order_3K_OverTick->setValue(0);
    const auto q = *store->GetQuote(code.Index);
    std::string message;
    ASSERT_TRUE(actions->Orders().CommitOrder(id, 1, '0', '0', q.LowerLimitPrice, message));
    const auto isResting = [&](const CThostFtdcOrderField& o) {
        return o.Direction == '0' && o.LimitPrice == q.LowerLimitPrice &&
               o.VolumeTotalOriginal == 1;
    };
    std::string sysId;
    ASSERT_TRUE(WaitFor([&] {
        sysId = store->WithAccount([&](const state::TAccountData& a) {
            for (const auto& o : a.WorkingOrderList)
                if (isResting(o)) return std::string(net::Raw(o.OrderSysID));
            return std::string();
        });
        return !sysId.empty();
    }));
    grids->LoadAll();
    const auto* working = dynamic_cast<TOrderModel*>(&grids->GridOrderYet->Model());
    ASSERT_NE(nullptr, working);
    int row = -1;
    for (size_t r = 0; r < working->Rows()->size(); ++r)
        if (isResting((*working->Rows())[r])) row = int(r);
    ASSERT_GE(row, 0);
    toasts.clear();
    dialogs.AnswerConfirm(true);
    actions->WorkingOrderCellClicked(
        row, grids->GridOrderYet->ColumnOf(QStringLiteral("GC_OrdY_Cancel")));
    EXPECT_FALSE(dialogs.Shown().back().defaultYes);
    EXPECT_NE(std::string::npos, dialogs.LastText().find("确认要撤单吗?"));
    Executed();
    EXPECT_EQ(std::vector<std::string>{"撤单请求已发送"}, toasts);
    ASSERT_TRUE(WaitFor([&] {
        return store->WithAccount([&](const state::TAccountData& a) {
            for (const auto& o : a.WorkingOrderList)
                if (net::Raw(o.OrderSysID) == sysId) return false;
            for (const auto& o : a.OrderList)
                if (net::Raw(o.OrderSysID) == sysId) return o.OrderStatus == '5';  // cancelled
            return false;
        });
    }));
}

}  // namespace
}  // namespace cl::ui::test
