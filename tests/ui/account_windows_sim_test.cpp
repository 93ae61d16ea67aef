// The statement window and the password change against the simulated
// service: what the service holds afterwards, not only what was shown.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "client_fixture.h"
#include "ui/password_change.h"
#include "ui/settlement_window.h"

namespace cl::ui::test {
namespace {

class AccountWindowsTest : public ClientFixture {
  protected:
    AccountWindowsTest() : ClientFixture(TMarket::Live) {}

    // Waits on the Qt event loop until the signal arrives.
    static bool Await(QSignalSpy& spy) { return spy.count() > 0 || spy.wait(60000); }
};

TEST_F(AccountWindowsTest, StatementShowsTheServicesTextOrNoData) {
    ASSERT_TRUE(Login("50601", "pw")) << failure;
    TfrmSettlment window(*api);
    QSignalSpy answered(&window, &TfrmSettlment::Answered);
    window.Button1->click();
    EXPECT_FALSE(window.Button1->isEnabled());
    EXPECT_FALSE(window.Button2->isEnabled());
    ASSERT_TRUE(Await(answered));
    EXPECT_TRUE(window.Button1->isEnabled());
    EXPECT_FALSE(window.Memo1->toPlainText().isEmpty());

    // A chosen day.
    answered.clear();
    window.DateEdit1->setDate(QDate::currentDate());
    window.Button2->click();
    ASSERT_TRUE(Await(answered));
    EXPECT_FALSE(window.Memo1->toPlainText().isEmpty());
    EXPECT_TRUE(window.Button2->isEnabled());

    // Zoom keys stay within 6 to 16 points.
    for (int i = 0; i < 20; ++i) QTest::keyClick(&window, Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_EQ(16, window.MemoFontSize());
    for (int i = 0; i < 20; ++i) QTest::keyClick(&window, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(6, window.MemoFontSize());
}

TEST_F(AccountWindowsTest, StatementWithoutLoginShowsNoData) {
    TfrmSettlment window(*api);
    QSignalSpy answered(&window, &TfrmSettlment::Answered);
    window.Button1->click();
    ASSERT_TRUE(Await(answered));
    EXPECT_EQ(QStringLiteral("没有数据"), window.Memo1->toPlainText());
}

TEST_F(AccountWindowsTest, PasswordChangeIsCheckedThenHeldByTheService) {
    ASSERT_TRUE(Login("50602", "pw1234")) << failure;
    TPasswordChange change(dialogs, *api, nullptr);
    QSignalSpy finished(&change, &TPasswordChange::Finished);
    change.Submit(QStringLiteral("pw1234"), QStringLiteral("12345"), QStringLiteral("12345"));
    EXPECT_EQ("密码不能为空且长度最少6位!", dialogs.LastText());
    change.Submit(QStringLiteral("nope12"), QStringLiteral("newpw1"), QStringLiteral("newpw1"));
    EXPECT_EQ("原始密码不正确!", dialogs.LastText());
    EXPECT_EQ(0, finished.count());

    change.Submit(QStringLiteral("pw1234"), QStringLiteral("newpw1"), QStringLiteral("newpw1"));
    ASSERT_TRUE(Await(finished));
    EXPECT_TRUE(finished.takeFirst().at(0).toBool());
    // The next change expects the new password as the old one.
    EXPECT_TRUE(WaitFor([&] { return api->SavedPassword() == "newpw1"; }));
    dialogs.Clear();
    change.Submit(QStringLiteral("pw1234"), QStringLiteral("other1"), QStringLiteral("other1"));
    EXPECT_EQ("原始密码不正确!", dialogs.LastText());

    // The service now takes the new password and refuses the old one.
    state::TTradeStore other;
    other.SetAppPath(dir.string() + "/");
    state::TApiContext second(other);
    EXPECT_FALSE(LoginWith(second, "50602", "pw1234"));
    EXPECT_TRUE(LoginWith(second, "50602", "newpw1")) << failure;
}

}  // namespace
}  // namespace cl::ui::test
