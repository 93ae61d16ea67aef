/*
 * Builds the modal lock dialog and decides which ways out of it are allowed. Run clears the edit
 * and blocks in exec(); OkClicked accepts only on an exact match with the stored password and
 * otherwise shows a message and stays open. CancelClicked asks for confirmation, sets leaving_ and
 * ends the dialog as rejected. reject and closeEvent check leaving_ or the accepted result, so
 * Escape and the close box do nothing until one of the buttons has ended the screen.
 */
#include "ui/lock_screen.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/dialogs.h"

namespace cl::ui {

TfrmLock::TfrmLock(IDialogs& dialogs, QString lockPassword, QWidget* parent)
    : QDialog(parent), dialogs_(dialogs), lockPassword_(std::move(lockPassword)) {
    setWindowTitle(QStringLiteral("锁定"));
    setModal(true);
    setFixedSize(296, 184);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    Label1 = new QLabel(QStringLiteral("系统锁定，请输入密码解锁"), this);
    Label1->setAlignment(Qt::AlignCenter);
    EditPass = new QLineEdit(this);
    EditPass->setEchoMode(QLineEdit::Password);
    btnOK = new QPushButton(QStringLiteral("解锁"), this);
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("退出"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(EditPass);
    layout->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, [this] { OkClicked(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { CancelClicked(); });
}

bool TfrmLock::Run() {
    EditPass->clear();
    // Reset on every run, so a screen shown again after a confirmed leave refuses Escape and the
    // close box once more.
    leaving_ = false;
    EditPass->setFocus();
    return exec() == QDialog::Accepted;
}

void TfrmLock::OkClicked() {
    if (EditPass->text() == lockPassword_) {
        accept();
        return;
    }
    dialogs_.ShowMessage(this, QStringLiteral("请输入正确的密码."));
}

void TfrmLock::CancelClicked() {
    if (!dialogs_.Confirm(this, QStringLiteral("确认要退出系统?"), false)) return;
    // Set before done(), so the reject and close handling that done() triggers sees it and lets
    // the dialog end.
    leaving_ = true;
    done(QDialog::Rejected);
}

void TfrmLock::closeEvent(QCloseEvent* event) {
    // After accept() the result is Accepted, so the close that ends an unlock is let through.
    if (result() == QDialog::Accepted || leaving_) {
        event->accept();
        return;
    }
    event->ignore();
}

void TfrmLock::reject() {
    if (leaving_) QDialog::reject();
}

}  // namespace cl::ui
