// The one door through which windows ask the user something: message boxes,
// Yes/No confirmations and one-line input. Windows take an IDialogs& and never
// call QMessageBox or QInputDialog themselves, so tests answer through a
// scripted implementation and assert the exact texts that were shown.
//
// Threads: UI thread only.
#pragma once

#include <optional>

#include <QString>

class QWidget;

namespace cl::ui {

class IDialogs {
  public:
    virtual ~IDialogs() = default;

    // An information box with one OK button; returns when it is dismissed.
    virtual void ShowMessage(QWidget* parent, const QString& text) = 0;
    // A warning box (input errors, refusals) with one OK button.
    virtual void ShowError(QWidget* parent, const QString& text) = 0;
    // A modal Yes/No question; defaultYes chooses the button Enter presses
    // (orders default to Yes; cancel, quit and logout to No). True for Yes.
    virtual bool Confirm(QWidget* parent, const QString& text, bool defaultYes) = 0;
    // A one-line input box; nullopt when cancelled. password hides the text.
    virtual std::optional<QString> InputText(QWidget* parent, const QString& caption,
                                             const QString& prompt, const QString& initial,
                                             bool password = false) = 0;
};

// The real dialogs: QMessageBox and QInputDialog, captioned with the
// application title.
class TQtDialogs final : public IDialogs {
  public:
    void ShowMessage(QWidget* parent, const QString& text) override;
    void ShowError(QWidget* parent, const QString& text) override;
    bool Confirm(QWidget* parent, const QString& text, bool defaultYes) override;
    std::optional<QString> InputText(QWidget* parent, const QString& caption, const QString& prompt,
                                     const QString& initial, bool password) override;
};

}  // namespace cl::ui
