// The lock screen: a modal dialog that blocks the workstation until the
// password typed at login is typed again, or ends the application.
//
// Threads: UI thread only.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace cl::ui {

class IDialogs;

class TfrmLock : public QDialog {
    Q_OBJECT
  public:
    // lockPassword: the password typed at the last login (a password change
    // does not alter it).
    TfrmLock(IDialogs& dialogs, QString lockPassword, QWidget* parent = nullptr);

    // Empties the edit and shows the screen modally. True when unlocked;
    // false when the user chose to leave (the caller ends the application).
    bool Run();

    QLabel* Label1 = nullptr;
    QLineEdit* EditPass = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    // Only the two buttons end the screen: Escape (reject) and the close box
    // or the system's close (closeEvent) are refused.
    void reject() override;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void OkClicked();
    void CancelClicked();

    IDialogs& dialogs_;
    const QString lockPassword_;
    bool leaving_ = false;
};

}  // namespace cl::ui
