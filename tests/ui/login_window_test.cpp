// The login window against the simulator: what each keystroke shows, the
// saved login per server type, the swallowed combo keys, and a second login
// after a refused one.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "client_fixture.h"
#include "state/saved_login.h"
#include "ui/login_window.h"

namespace cl::ui::test {
namespace {

class LoginWindowTest : public ClientFixture {
  protected:
    // The window shown, as the program shows it.
    TFormlogin* Open() {
        // The window is held by a QPointer, so the destructor's delete does nothing if the window
        // is already gone.
        window = new TFormlogin(*env);
        window->show();
        return window;
    }
    ~LoginWindowTest() override { delete window.data(); }

    // The caption sequence the button showed, and whether the login ended.
    void Track() {
        // Must be called after Open, because it connects to the current window.
        QObject::connect(window, &TFormlogin::CaptionShown,
                         [this](const QString& c) { captions << c; });
        QObject::connect(window, &TFormlogin::LoggedIn, [this] { loggedIn = true; });
    }
    // The sequence is over either when LoggedIn fired or when nothing is busy and the button shows
    // its idle caption again.
    bool Finished() {
        return loggedIn || (!window->LoginBusy() && window->btnLogin->text() == "登 录");
    }

    QPointer<TFormlogin> window;
    QStringList captions;
    bool loggedIn = false;
};

TEST_F(LoginWindowTest, ButtonsFollowEveryKeystroke) {
    Open();
    struct Step {
        const char* user;
        const char* pass;
        bool clearUser, eye, enabled;
    };
    // The user clear button shows only when the user edit has text. The eye and the password clear
    // button show only when the password has text. Login is enabled only when both have text:
    // "ab"/"x" turns all three on, while ""/"x" shows the eye but stays disabled.
    const Step steps[] = {
        {"", "", false, false, false}, {"a", "", true, false, false}, {"ab", "x", true, true, true},
        {"", "x", false, true, false}, {"a", "", true, false, false}, {"", "", false, false, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.user) + "/" + s.pass);
        window->edtUser->setText(QString::fromUtf8(s.user));
        window->edtPass->setText(QString::fromUtf8(s.pass));
        EXPECT_EQ(s.clearUser, !window->Img_User->isHidden());
        EXPECT_EQ(s.eye, !window->Img_Eye->isHidden());
        EXPECT_EQ(s.eye, !window->Img_Pass->isHidden());
        EXPECT_EQ(s.enabled, window->btnLogin->isEnabled());
    }
    // Typed key by key: the rule runs per keystroke, not on leaving the edit.
    window->edtUser->clear();
    window->edtPass->clear();
    // Each single key press must update the icons and the button before focus leaves the edit.
    QTest::keyClick(window->edtUser, Qt::Key_A);
    EXPECT_FALSE(window->Img_User->isHidden());
    EXPECT_FALSE(window->btnLogin->isEnabled());
    QTest::keyClick(window->edtPass, Qt::Key_B);
    EXPECT_TRUE(window->btnLogin->isEnabled());

    // The clear buttons empty their edit; the eye shows the password while pressed.
    QTest::mousePress(window->Img_Eye, Qt::LeftButton);
    EXPECT_EQ(QLineEdit::Normal, window->edtPass->echoMode());
    QTest::mouseRelease(window->Img_Eye, Qt::LeftButton);
    EXPECT_EQ(QLineEdit::Password, window->edtPass->echoMode());
    window->Img_Pass->click();
    EXPECT_TRUE(window->edtPass->text().isEmpty());
    EXPECT_TRUE(window->Img_Eye->isHidden());
    EXPECT_FALSE(window->btnLogin->isEnabled());
    window->Img_User->click();
    EXPECT_TRUE(window->edtUser->text().isEmpty());
    EXPECT_TRUE(window->Img_User->isHidden());
}

TEST_F(LoginWindowTest, ServerSwitchReloadsThatTypesSavedLogin) {
    // Each server type keeps its own saved login; the window opens on type 0, so it must show
    // domestic3.
    ASSERT_TRUE(state::WriteSavedLogin(store->AppPath(), 1, "foreign7", "fpw"));
    ASSERT_TRUE(state::WriteSavedLogin(store->AppPath(), 0, "domestic3", "dpw"));
    Open();
    EXPECT_EQ(0, window->cbServer_Type->currentIndex());
    EXPECT_EQ("domestic3", window->edtUser->text());
    EXPECT_EQ("dpw", window->edtPass->text());
    EXPECT_TRUE(window->btnLogin->isEnabled());
    // With a saved login, focus ends up on the password edit, possibly after the show, hence the
    // wait.
    EXPECT_TRUE(WaitFor([&] { return window->edtPass->hasFocus(); }, 3000));

    // Changing the type updates the store's server index and loads that type's saved login.
    window->cbServer_Type->setCurrentIndex(1);
    EXPECT_EQ(1, store->ServerIndex());
    EXPECT_EQ("foreign7", window->edtUser->text());
    EXPECT_EQ("fpw", window->edtPass->text());

    // A type without a saved login empties both edits, and the button follows.
    ASSERT_TRUE(state::WriteSavedLogin(store->AppPath(), 0, "", ""));
    window->cbServer_Type->setCurrentIndex(0);
    EXPECT_TRUE(window->edtUser->text().isEmpty());
    EXPECT_TRUE(window->edtPass->text().isEmpty());
    EXPECT_FALSE(window->btnLogin->isEnabled());
    EXPECT_TRUE(window->Img_User->isHidden());
}

TEST_F(LoginWindowTest, TypingIntoTheServerComboChangesNothing) {
    ASSERT_TRUE(state::WriteSavedLogin(store->AppPath(), 0, "keep", "pw"));
    Open();
    window->cbServer_Type->setFocus();
    // Neither arrow and paging keys nor letters may move the combo, nor may the typed text below;
    // the index, the store and the user edit all stay as they were.
    for (auto key : {Qt::Key_Down, Qt::Key_End, Qt::Key_PageDown, Qt::Key_W, Qt::Key_Up}) {
        QTest::keyClick(window->cbServer_Type, key);
    }
    QTest::keyClicks(window->cbServer_Type, QStringLiteral("wai pan"));
    EXPECT_EQ(0, window->cbServer_Type->currentIndex());
    EXPECT_EQ(0, store->ServerIndex());
    EXPECT_EQ("keep", window->edtUser->text());
}

TEST_F(LoginWindowTest, EmptyFieldsAreRefusedWithoutStarting) {
    Open();
    // Called directly, because the disabled button could not be clicked; the refusal shows a
    // dialog and starts neither the sequence nor the query-quote link.
    window->OnLoginClick();
    EXPECT_EQ("账户/密码不能为空!", dialogs.LastText());
    EXPECT_FALSE(window->LoginBusy());
    EXPECT_FALSE(api->HasQueryQuote());
}

TEST_F(LoginWindowTest, SecondLoginAfterRefusedTradeLoginGoesStraightToTrade) {
    const std::string account = Account();
    // The first login with the right password opens the account; all three links are then logged
    // out so the window starts from nothing.
    ASSERT_TRUE(Login(account, "right")) << failure;  // opens the account
    api->TradeLogout();
    api->QuoteLogout();
    api->QuoteQueryLogout();

    Open();
    Track();
    window->edtUser->setText(QString::fromStdString(account));
    window->edtPass->setText(QStringLiteral("wrong"));
    // Return in the password edit starts the login; the button is disabled at once and the typed
    // password is recorded in lockPassword.
    QTest::keyClick(window->edtPass, Qt::Key_Return);
    EXPECT_FALSE(window->btnLogin->isEnabled());
    EXPECT_EQ(env->lockPassword, "wrong");
    // Enter again while the sequence runs starts nothing.
    QTest::keyClick(window->edtPass, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return Finished(); }, 30000));
    EXPECT_FALSE(loggedIn);
    ASSERT_FALSE(dialogs.Shown().empty());
    EXPECT_EQ(dialogs.Shown().back().kind, ShownDialog::Error);
    EXPECT_FALSE(dialogs.LastText().empty());
    EXPECT_TRUE(window->btnLogin->isEnabled());
    // A refused trade login runs all four stages and then returns to the idle caption.
    const QStringList first = {"正在登录 . . .", "登录查询行情...", "登录订阅行情...",
                               "登录交易...", "登 录"};
    EXPECT_EQ(first, captions);

    captions.clear();
    window->edtPass->setText(QStringLiteral("right"));
    // With remember unchecked, a successful login must leave this type's saved login empty.
    window->cbRemenberUser->setChecked(false);
    window->btnLogin->click();
    ASSERT_TRUE(WaitFor([&] { return Finished(); }, 60000));
    EXPECT_TRUE(loggedIn) << dialogs.LastText();
    ASSERT_GE(captions.size(), 3);
    EXPECT_EQ("正在登录 . . .", captions[0]);
    // The quote links from the refused attempt are still up, so the second login goes straight
    // from the first caption to the trade stage.
    EXPECT_EQ("登录交易...", captions[1]);
    EXPECT_EQ("登录完成", captions.back());
    // Not remembered: the saved login of the type is empty.
    int index = 0;
    EXPECT_TRUE(state::ReadSavedLogin(store->AppPath(), index).account.empty());
}

}  // namespace
}  // namespace cl::ui::test
