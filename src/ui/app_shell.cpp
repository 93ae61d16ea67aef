/*
 * Tracks which window is the program's main form and hands that role over. ShowLogin makes a new
 * login window the main form; OnLoggedIn makes the main window (created once, then reused) the
 * main form, posts kMsgLoginComplete to it and then closes the login window. Finished is emitted
 * when the main form goes or the main window asks to end.
 */
#include "ui/app_shell.h"

#include "ui/client_env.h"
#include "ui/login_window.h"
#include "ui/main_window.h"

namespace cl::ui {

TAppShell::TAppShell(TClientEnv& env, QObject* parent) : QObject(parent), env_(env) {}

TAppShell::~TAppShell() {
    CloseAll();
}

QWidget* TAppShell::MainForm() const {
    return mainForm_.data();
}
TFormlogin* TAppShell::LoginWindow() const {
    return login_.data();
}
TfrmClient* TAppShell::MainWindow() const {
    return main_.data();
}

void TAppShell::SetMainForm(QWidget* form) {
    mainForm_ = form;
    // IsMainForm is true only while the main window itself holds the role; a re-login window takes
    // it away.
    if (main_) main_->IsMainForm = (form == main_);
}

void TAppShell::ShowLogin() {
    auto* login = new TFormlogin(env_);
    login_ = login;
    connect(login, &TFormlogin::LoggedIn, this, &TAppShell::OnLoggedIn);
    connect(login, &TFormlogin::ClosedByUser, this, [this, login] {
        // Closed by the trader, not by a login: what the login opened goes
        // with the program (the main window's destruction, or main, logs out).
        if (mainForm_ == login) Q_EMIT Finished();
    });
    SetMainForm(login);
    login->show();
}

void TAppShell::OnLoggedIn() {
    if (!main_) {
        auto* window = new TfrmClient(env_);
        main_ = window;
        connect(window, &TfrmClient::NeedLogin, this, &TAppShell::ShowLogin);
        connect(window, &TfrmClient::EndApplication, this, &TAppShell::Finished);
        connect(window, &QObject::destroyed, this, [this, window] {
            // A null main form counts as well as this window, so the program ends once the window
            // that held the role is destroyed.
            if (mainForm_ == window || mainForm_ == nullptr) Q_EMIT Finished();
        });
    }
    SetMainForm(main_);
    main_->show();
    main_->raise();
    main_->activateWindow();
    env_.store.PostUIMessage(main_.data(), state::kMsgLoginComplete, 1, 1);
    if (login_) {
        login_->Unregister();
        login_->close();
    }
}

void TAppShell::CloseAll() {
    if (login_) {
        login_->Unregister();
        delete login_.data();
    }
    if (main_) {
        // Marked as the main form before deletion, whichever window held the role, since the
        // program ends with it.
        main_->IsMainForm = true;  // the program ends with it
        delete main_.data();
    }
}

}  // namespace cl::ui
