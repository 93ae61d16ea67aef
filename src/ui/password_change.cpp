/*
 * A modal dialog of three masked fields feeds a password change that is checked first and sent
 * afterwards. TPasswordChange::Run shows the dialog and passes the three texts to Submit. Submit
 * asks state::PasswordChangeRefusal for a message and shows it if there is one. Otherwise it sets
 * busy_, calls UpdatePassword on a background worker and posts the result back to the application
 * object. There busy_ is cleared, an error box appears if nothing was sent, and Finished is
 * emitted. busy_ is the only shared state, and it turns away a second attempt until the first has
 * answered.
 */
#include "ui/password_change.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

#include "chart/thread_handover.h"
#include "state/api_context.h"
#include "state/input_checks.h"
#include "ui/dialogs.h"

namespace cl::ui {

TPasswordChangeDialog::TPasswordChangeDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("修改登录密码"));
    setModal(true);
    auto* form = new QFormLayout(this);
    // Each field is created parented to the dialog, so the dialog deletes it.
    auto masked = [this] {
        auto* edit = new QLineEdit(this);
        edit->setEchoMode(QLineEdit::Password);
        edit->setMinimumWidth(180);
        return edit;
    };
    EditOld = masked();
    EditNew = masked();
    EditConfirm = masked();
    form->addRow(QStringLiteral("原始密码:"), EditOld);
    form->addRow(QStringLiteral("新密码:"), EditNew);
    form->addRow(QStringLiteral("确认新密码:"), EditConfirm);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    btnOK = box->button(QDialogButtonBox::Ok);
    btnCancel = box->button(QDialogButtonBox::Cancel);
    form->addRow(box);
    // OK must go through accept for exec to return Accepted, which is the only result Run acts on.
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

TPasswordChange::TPasswordChange(IDialogs& dialogs, state::TApiContext& ctx, QWidget* parent)
    : QObject(parent), dialogs_(dialogs), ctx_(ctx), parent_(parent) {}

void TPasswordChange::Run() {
    if (busy_) return;
    // The dialog lives on the stack, so the texts must be read before Run returns.
    TPasswordChangeDialog dialog(parent_);
    if (dialog.exec() != QDialog::Accepted) return;
    Submit(dialog.EditOld->text(), dialog.EditNew->text(), dialog.EditConfirm->text());
}

void TPasswordChange::Submit(const QString& oldPassword, const QString& newPassword,
                             const QString& confirmation) {
    // This is checked again here because Submit can also be called directly, without Run.
    if (busy_) return;
    const std::string oldPw = oldPassword.toStdString();
    const std::string newPw = newPassword.toStdString();
    const std::string refusal = state::PasswordChangeRefusal(
        oldPw, newPw, confirmation.toStdString(), ctx_.SavedPassword());
    // An empty refusal means every check passed.
    if (!refusal.empty()) {
        dialogs_.ShowError(parent_, QString::fromStdString(refusal));
        return;
    }
    // busy_ is set only after the checks pass, so a refused attempt leaves the panel ready for
    // another.
    busy_ = true;
    // The guarded pointer lets the posted callback see whether this object was deleted while the
    // worker ran.
    QPointer<TPasswordChange> self(this);
    state::TApiContext* ctx = &ctx_;
    // Both passwords are captured by value because the worker outlives this call.
    chart::RunInBackground([self, ctx, oldPw, newPw] {
        const bool sent = ctx->UpdatePassword(oldPw, newPw);
        // Back on the UI thread through the application object, which
        // outlives every window.
        chart::PostTo(QCoreApplication::instance(), [self, sent] {
            // The window may have gone while the front answered.
            if (!self) return;
            // busy_ is cleared before Finished is emitted, so a handler of Finished sees Busy() as
            // false and may start again.
            self->busy_ = false;
            if (!sent) {
                self->dialogs_.ShowError(self->parent_, QStringLiteral("修改密码发送失败,请重试!"));
            }
            Q_EMIT self->Finished(sent);
        });
    });
}

}  // namespace cl::ui
