// The password change: a dialog with three masked fields, checked in their
// order, then the change sent to the trade front on a worker. The front's
// answer reaches the main window as its own message (success toast or
// failure box), not here.
//
// Threads: UI thread; the send runs on the global thread pool, so the owner
// of the connection context waits for that pool before freeing it.
#pragma once

#include <QDialog>
#include <QPointer>

class QLineEdit;
class QPushButton;

namespace cl::state {
class TApiContext;
}

namespace cl::ui {

class IDialogs;

class TPasswordChangeDialog : public QDialog {
    Q_OBJECT
  public:
    explicit TPasswordChangeDialog(QWidget* parent = nullptr);

    QLineEdit* EditOld = nullptr;      // "原始密码:"
    QLineEdit* EditNew = nullptr;      // "新密码:"
    QLineEdit* EditConfirm = nullptr;  // "确认新密码:"
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
};

// Runs the whole change from one of its entry points (the main window's
// button, the settings page's button, the system menu): the dialog (modal),
// the checks with their message boxes, then the send on a worker. done, when
// given, is called on the UI thread with whether the change was handed on
// (tests await it). The dialog closes after each answer; a new attempt
// reopens it.
class TPasswordChange : public QObject {
    Q_OBJECT
  public:
    TPasswordChange(IDialogs& dialogs, state::TApiContext& ctx, QWidget* parent);

    // Opens the dialog and, on OK, checks and sends. Ignored while a send is
    // in flight (the entry points are disabled then).
    void Run();
    // The checks and the send without the dialog (what OK does).
    void Submit(const QString& oldPassword, const QString& newPassword,
                const QString& confirmation);
    bool Busy() const { return busy_; }

  Q_SIGNALS:
    // After a send attempt: sent is false when it could not be sent.
    void Finished(bool sent);

  private:
    IDialogs& dialogs_;
    state::TApiContext& ctx_;
    QPointer<QWidget> parent_;
    bool busy_ = false;
};

}  // namespace cl::ui
