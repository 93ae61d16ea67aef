// Which window is the program's main form, and the hand-over between them:
// the login window first; after a successful login the main window (created
// once, reused after a failed trade re-login); a new login window when the
// trade re-login fails. Closing the main form ends the program.
//
// Threads: UI thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace cl::ui {

struct TClientEnv;
class TFormlogin;
class TfrmClient;

class TAppShell final : public QObject {
    Q_OBJECT
  public:
    explicit TAppShell(TClientEnv& env, QObject* parent = nullptr);
    ~TAppShell() override;

    // Shows a login window as the main form.
    void ShowLogin();
    QWidget* MainForm() const;
    TFormlogin* LoginWindow() const;
    TfrmClient* MainWindow() const;

    // Closes whatever window is still open without asking (the program is
    // ending); the main window's destruction stops its threads and logs out.
    void CloseAll();

  Q_SIGNALS:
    // The main form closed, or the main window found nothing to work with.
    void Finished();

  private:
    void OnLoggedIn();
    void SetMainForm(QWidget* form);

    TClientEnv& env_;
    QPointer<TFormlogin> login_;
    QPointer<TfrmClient> main_;
    QPointer<QWidget> mainForm_;
};

}  // namespace cl::ui
