#include "ui/dialogs.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace cl::ui {

namespace {

QString Caption() {
    const QString title = QApplication::applicationDisplayName();
    return title.isEmpty() ? QApplication::applicationName() : title;
}

}  // namespace

void TQtDialogs::ShowMessage(QWidget* parent, const QString& text) {
    QMessageBox::information(parent, Caption(), text);
}

void TQtDialogs::ShowError(QWidget* parent, const QString& text) {
    QMessageBox::warning(parent, Caption(), text);
}

bool TQtDialogs::Confirm(QWidget* parent, const QString& text, bool defaultYes) {
    const auto answer =
        QMessageBox::question(parent, Caption(), text, QMessageBox::Yes | QMessageBox::No,
                              defaultYes ? QMessageBox::Yes : QMessageBox::No);
    return answer == QMessageBox::Yes;
}

std::optional<QString> TQtDialogs::InputText(QWidget* parent, const QString& caption,
                                             const QString& prompt, const QString& initial,
                                             bool password) {
    bool ok = false;
    const QString text = QInputDialog::getText(
        parent, caption, prompt, password ? QLineEdit::Password : QLineEdit::Normal, initial, &ok);
    if (!ok) return std::nullopt;
    return text;
}

}  // namespace cl::ui
