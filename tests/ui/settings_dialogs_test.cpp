// The lock screen and the take-profit / stop-loss entry, answered through
// the scripted dialogs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "net/ctp_text.h"
#include "scripted_dialogs.h"
#include "state/api_context.h"
#include "state/stop_loss_center.h"
#include "ui/lock_screen.h"
#include "ui/stop_loss_dialog.h"
#include "ui_store.h"

namespace cl::ui::test {
namespace {

// Runs the lock screen modally while `script` clicks its buttons.
bool RunLock(TfrmLock& lock, const std::function<void()>& script) {
    QTimer::singleShot(0, &lock, script);
    return lock.Run();
}

TEST(LockScreen, UnlocksOnlyWithTheLoginPassword) {
    ScriptedDialogs dialogs;
    TfrmLock lock(dialogs, QStringLiteral("pw1234"));
    const bool unlocked = RunLock(lock, [&] {
        lock.EditPass->setText(QStringLiteral("wrong"));
        lock.btnOK->click();
        EXPECT_TRUE(lock.isVisible());
        EXPECT_EQ("请输入正确的密码.", dialogs.LastText());
        // The close box and Escape are refused.
        lock.close();
        EXPECT_TRUE(lock.isVisible());
        lock.reject();
        EXPECT_TRUE(lock.isVisible());
        // "退出" answered No keeps it locked.
        dialogs.AnswerConfirm(false);
        lock.btnCancel->click();
        EXPECT_TRUE(lock.isVisible());
        lock.EditPass->setText(QStringLiteral("pw1234"));
        lock.btnOK->click();
    });
    EXPECT_TRUE(unlocked);
    ASSERT_GE(dialogs.Shown().size(), 2u);
    EXPECT_EQ("确认要退出系统?", dialogs.Shown()[1].text);
    EXPECT_FALSE(dialogs.Shown()[1].defaultYes);

    // A second lock starts with an empty edit; "退出" answered Yes leaves.
    const bool again = RunLock(lock, [&] {
        EXPECT_TRUE(lock.EditPass->text().isEmpty());
        dialogs.AnswerConfirm(true);
        lock.btnCancel->click();
    });
    EXPECT_FALSE(again);
}

class StopLossDialogTest : public ::testing::Test {
  protected:
    StopLossDialogTest() {
        ui.SetQuote(Quote("rb2410", 3500, 3450));
        center.Start();
    }
    ~StopLossDialogTest() override { center.Stop(); }

    state::TPositionRec Row(char direct) {
        state::TPositionRec r{};
        net::WriteRaw(r.Code, "rb2410");
        r.Direct = direct;
        r.Hedge = '1';
        r.Volume = 1;
        return r;
    }

    TUiStore ui;
    state::TApiContext ctx{ui.store};
    state::TStopLossCenter center{ctx};
    ScriptedDialogs dialogs;
};

TEST_F(StopLossDialogTest, EntriesAreCheckedAgainstTheLastPrice) {
    // A long stop below the last price is taken and shown next time.
    dialogs.AnswerInput(QStringLiteral("3400"));
    EXPECT_TRUE(SetCodeStopLog(nullptr, dialogs, ui.store, &center, Row('0'), false));
    double price = 0;
    ASSERT_TRUE(center.GetCodeStopPrice("rb2410", '0', price));
    EXPECT_EQ(3400, price);
    EXPECT_EQ(ShownDialog::Input, dialogs.Shown().back().kind);
    EXPECT_EQ("输入[rb2410]的止损价", dialogs.Shown().back().text);

    // An empty long stop passes as 0 and clears it.
    dialogs.AnswerInput(QString());
    EXPECT_TRUE(SetCodeStopLog(nullptr, dialogs, ui.store, &center, Row('0'), false));
    EXPECT_FALSE(center.GetCodeStopPrice("rb2410", '0', price));

    // An empty long take-profit is refused with its rule; nothing changes.
    dialogs.AnswerInput(QStringLiteral("3600"));
    EXPECT_TRUE(SetCodeStopLog(nullptr, dialogs, ui.store, &center, Row('0'), true));
    dialogs.AnswerInput(QString());
    EXPECT_FALSE(SetCodeStopLog(nullptr, dialogs, ui.store, &center, Row('0'), true));
    EXPECT_EQ("买入止盈价必须大于当前最新价格!", dialogs.LastText());
    ASSERT_TRUE(center.GetCodeTakePrice("rb2410", '0', price));
    EXPECT_EQ(3600, price);

    // Cancel changes nothing.
    dialogs.AnswerInput(std::nullopt);
    EXPECT_FALSE(SetCodeStopLog(nullptr, dialogs, ui.store, &center, Row('0'), true));
    ASSERT_TRUE(center.GetCodeTakePrice("rb2410", '0', price));
    EXPECT_EQ(3600, price);
}

TEST_F(StopLossDialogTest, TitlesFollowTheColumnAndTheSide) {
    EXPECT_EQ(QStringLiteral("空头止盈设置"), StopLossTitle(true, '1'));
    EXPECT_EQ(QStringLiteral("多头止盈设置"), StopLossTitle(true, '0'));
    EXPECT_EQ(QStringLiteral("空头止损设置"), StopLossTitle(false, '1'));
    EXPECT_EQ(QStringLiteral("多头止损设置"), StopLossTitle(false, '0'));
    // A short take-profit above the last price is refused.
    dialogs.AnswerInput(QStringLiteral("3600"));
    EXPECT_FALSE(SetCodeStopLog(nullptr, dialogs, ui.store, &center, Row('1'), true));
    EXPECT_EQ("卖出止盈价必须小于当前最新价格!", dialogs.LastText());
}

TEST_F(StopLossDialogTest, NothingWithoutARunningCentre) {
    center.Stop();
    EXPECT_FALSE(SetCodeStopLog(nullptr, dialogs, ui.store, &center, Row('0'), false));
    EXPECT_TRUE(dialogs.Shown().empty());
    EXPECT_FALSE(SetCodeStopLog(nullptr, dialogs, ui.store, nullptr, Row('0'), false));
}

}  // namespace
}  // namespace cl::ui::test
