// The login window: account, password, server type and "记住账号", and the
// login button whose caption shows each step of the login while it runs on a
// worker. The window holds no login logic of its own: the steps are
// TLoginSequence's; the window reads the saved login, shows what the
// sequence reports and tells its owner when the login has succeeded.
//
// Threads: UI thread. The sequence runs on a thread-pool task; its status
// texts and its result come back as queued calls, dropped when the window is
// gone by then.
#pragma once

#include <atomic>
#include <memory>

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QToolButton;

namespace cl::ui {

struct TClientEnv;
class TExitAnimation;

class TFormlogin final : public QWidget {
    Q_OBJECT
  public:
    explicit TFormlogin(TClientEnv& env, QWidget* parent = nullptr);
    ~TFormlogin() override;

    // Whether this window still answers for what the login opened: true until
    // a login succeeds. A registered window releases the connections when it
    // is closed.
    bool Registered() const { return registered_; }
    void Unregister() { registered_ = false; }
    bool LoginBusy() const { return running_->load(); }

    // The login button's handler (also run by Enter in the password edit).
    void OnLoginClick();
    // The close button: the exit animation, then close().
    void CloseAnimated();

    // Controls, named as the trader's manual names them.
    QLineEdit* edtUser = nullptr;
    QLineEdit* edtPass = nullptr;
    QToolButton* Img_User = nullptr;
    QToolButton* Img_Pass = nullptr;
    QToolButton* Img_Eye = nullptr;
    QComboBox* cbServer_Type = nullptr;
    QCheckBox* cbRemenberUser = nullptr;
    QPushButton* btnLogin = nullptr;
    QLabel* Text_zhaohuimima = nullptr;
    QToolButton* Circle_Close = nullptr;
    QTabWidget* TabControl_1 = nullptr;

  Q_SIGNALS:
    // Every step caption the login button showed, in order.
    void CaptionShown(const QString& caption);
    // The login sequence succeeded; the owner shows the main window and then
    // closes this one (after Unregister).
    void LoggedIn();
    // The window closed while still registered (by the trader, not by a
    // successful login).
    void ClosedByUser();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void BuildControls();
    void ApplyChangeRule();
    void OnServerChanged(int index);
    void LoadSavedLogin(bool focusLater);
    void SetCaption(const QString& caption);
    void LoginFinished(bool ok, const QString& failure);

    TClientEnv& env_;
    bool registered_ = true;
    bool shownOnce_ = false;
    bool loading_ = false;  // filling the edits: no change rule per keystroke
    // Shared with the worker, which outlives a window closed mid-login.
    std::shared_ptr<std::atomic<bool>> running_ = std::make_shared<std::atomic<bool>>(false);
    QStackedWidget* stack_ = nullptr;  // the content, or the exit animation
    TExitAnimation* exit_ = nullptr;
};

}  // namespace cl::ui
