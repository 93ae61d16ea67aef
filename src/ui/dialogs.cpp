/*
 * Implements the Qt dialogs behind IDialogs. Each call builds a modal QMessageBox or QInputDialog
 * on the stack, captions it, relabels its standard buttons with the program's own texts and blocks
 * in exec() until the user answers. Only Confirm and InputText turn the answer into a result.
 */
#include "ui/dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace cl::ui {

namespace {

// The window caption is the display name, or the application name when no display name is set, so
// a box does not go out untitled just because the display name is empty.
QString Caption() {
    const QString title = QApplication::applicationDisplayName();
    return title.isEmpty() ? QApplication::applicationName() : title;
}

// Qt's buttons say "OK", "Yes" and "No" unless its translations are
// installed; a trader reads the program's own words, with the usual access
// keys (Alt+Y answers yes).
void Name(QMessageBox& box, QMessageBox::StandardButton which, const QString& text) {
    // button() gives null for a standard button the box does not hold, so naming a button it lacks
    // does nothing.
    if (QAbstractButton* b = box.button(which)) b->setText(text);
}

void Show(QWidget* parent, QMessageBox::Icon icon, const QString& text) {
    // Ok is the only button, and the exec() result is not looked at: any way of dismissing the box
    // just returns.
    QMessageBox box(icon, Caption(), text, QMessageBox::Ok, parent);
    Name(box, QMessageBox::Ok, QStringLiteral("确定"));
    box.exec();
}

}  // namespace

void TQtDialogs::ShowMessage(QWidget* parent, const QString& text) {
    Show(parent, QMessageBox::Information, text);
}

void TQtDialogs::ShowError(QWidget* parent, const QString& text) {
    Show(parent, QMessageBox::Warning, text);
}

bool TQtDialogs::Confirm(QWidget* parent, const QString& text, bool defaultYes) {
    QMessageBox box(QMessageBox::Question, Caption(), text, QMessageBox::Yes | QMessageBox::No,
                    parent);
    Name(box, QMessageBox::Yes, QStringLiteral("是(&Y)"));
    Name(box, QMessageBox::No, QStringLiteral("否(&N)"));
    // Enter presses the chosen default, so a caller passing false needs an explicit Yes click or
    // Alt+Y to confirm.
    box.setDefaultButton(defaultYes ? QMessageBox::Yes : QMessageBox::No);
    // Escape always maps to No, whatever the default, so closing the box this way never confirms.
    box.setEscapeButton(QMessageBox::No);
    // Anything other than Yes, including Escape, counts as false.
    return box.exec() == QMessageBox::Yes;
}

std::optional<QString> TQtDialogs::InputText(QWidget* parent, const QString& caption,
                                             const QString& prompt, const QString& initial,
                                             bool password) {
    QInputDialog dialog(parent);
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    dialog.setTextEchoMode(password ? QLineEdit::Password : QLineEdit::Normal);
    dialog.setTextValue(initial);
    dialog.setOkButtonText(QStringLiteral("确定"));
    dialog.setCancelButtonText(QStringLiteral("取消"));
    // A cancelled or closed dialog gives nullopt. An accepted empty field gives an empty string,
    // not nullopt.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.textValue();
}

}  // namespace cl::ui
