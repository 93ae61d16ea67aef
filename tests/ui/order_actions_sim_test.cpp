// The order controls against the simulated service: a click, its
// confirmation, and what the service then holds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>

#include <filesystem>

#include "net/ctp_text.h"
#include "scripted_dialogs.h"
#include "sim_fixture.h"
#include "state/api_context.h"
#include "state/login_sequence.h"
#include "ui/client_env.h"
#include "ui/code_list_frame.h"
#include "ui/data_grid.h"
#include "ui/order_actions.h"
#include "ui/order_panel.h"
#include "ui/trading_grids.h"

namespace cl::ui::test {
namespace {

namespace fs = std::filesystem;
using state::testing::WaitUntil;

state::testing::SharedSimulator& ActionsSim() {
    return state::testing::SharedSimulator::Get("cl_ui_actions_sim", false);
}

class OrderActionsTest : public ::testing::Test {
  protected:
    OrderActionsTest() {
        dir = fs::temp_directory_path() / ("cl_ui_actions_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        store.SetAppPath(dir.string() + "/");
        state::ApiContextOptions o;
        o.throttleMs = 20;
        ctx = std::make_unique<state::TApiContext>(store, o);
        env = std::make_unique<TClientEnv>(TClientEnv{store, *ctx, dialogs, {}, "pw"});
        panel = std::make_unique<TOrderPanel>(store);
        grids = std::make_unique<TTradingGrids>(store);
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
        ctx.reset();
        fs::remove_all(dir);
    }
    bool Login(const std::string& account) {
        state::TLoginRequest r;
        r.account = account;
        r.password = "pw";
        r.server = ActionsSim().Server(0);
        state::TLoginSequence login(*ctx);
        return login.Run(r, [](const std::string&) {});
    }
    // An instrument trading now with a quote inside its limits.
    void Pick() {
        for (int32_t i = 0; i < store.InstrumentCount(); ++i) {
            auto q = store.GetQuote(i);
            auto inst = store.InstrumentAt(i);
            if (q && inst && q->AskPrice1 > 0 && q->BidPrice1 > q->LowerLimitPrice &&
                q->UpperLimitPrice > q->AskPrice1 && inst->VolumeMultiple < 100 &&
                store.IsTradingNow(i)) {
                code = state::TActiveCode::Create(i, net::Raw(inst->InstrumentID));
                panel->ResetPriceText(i, -1);
                return;
            }
        }
    }
    size_t Orders() {
        return store.WithAccount([](const state::TAccountData& a) { return a.OrderList.size(); });
    }
    void Executed() {
        actions->WaitForSends();
        QCoreApplication::processEvents();
    }

    fs::path dir;
    state::TTradeStore store;
    std::unique_ptr<state::TApiContext> ctx;
    ScriptedDialogs dialogs;
    std::unique_ptr<TClientEnv> env;
    std::unique_ptr<TOrderPanel> panel;
    std::unique_ptr<TTradingGrids> grids;
    std::unique_ptr<TOrderActions> actions;
    state::TActiveCode code = state::TActiveCode::Create(-1, "");
    std::vector<std::string> toasts;
};

TEST_F(OrderActionsTest, ButtonsGridCloseAndCancelReachTheService) {
    ASSERT_TRUE(Login("60701"));
    Pick();
    ASSERT_GE(code.Index, 0);
    const std::string id(code.Code);
    ASSERT_TRUE(ctx->QryMarginRate(id));
    ASSERT_TRUE(ctx->QryCommissionRate(id));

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
    ASSERT_TRUE(WaitUntil([&] {
        return store.WithAccount([&](const state::TAccountData& a) {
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
    ASSERT_TRUE(WaitUntil([&] { return Orders() >= before + 1; }));

    // A resting buy far below the market, cancelled from the working grid
    // (default No).
    panel->SetPriceKind(1);
    panel->SB_Order_3K_OverTick->setValue(0);
    const auto q = *store.GetQuote(code.Index);
    std::string message;
    ASSERT_TRUE(actions->Orders().CommitOrder(id, 1, '0', '0', q.LowerLimitPrice, message));
    ASSERT_TRUE(WaitUntil([&] {
        return store.WithAccount(
            [](const state::TAccountData& a) { return !a.WorkingOrderList.empty(); });
    }));
    grids->LoadAll();
    toasts.clear();
    dialogs.AnswerConfirm(true);
    actions->WorkingOrderCellClicked(
        0, grids->GridOrderYet->ColumnOf(QStringLiteral("GC_OrdY_Cancel")));
    EXPECT_FALSE(dialogs.Shown().back().defaultYes);
    EXPECT_NE(std::string::npos, dialogs.LastText().find("确认要撤单吗?"));
    Executed();
    EXPECT_EQ(std::vector<std::string>{"撤单请求已发送"}, toasts);
    ASSERT_TRUE(WaitUntil([&] {
        return store.WithAccount(
            [](const state::TAccountData& a) { return a.WorkingOrderList.empty(); });
    }));
}

}  // namespace
}  // namespace cl::ui::test
