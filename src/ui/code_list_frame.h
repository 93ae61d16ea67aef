// The instrument picker (TFrameCodes): a searchable list of every
// instrument, used to choose the instrument to trade (selection mode) and to
// edit the favourites list (favourites mode). The main window shows it in
// its slide-in drawer; results reach the main window as posted messages,
// 1141 (instrument index, mode) and 1142 (favourites changed).
//
// Threads: UI thread only.
#pragma once

#include <cstdint>
#include <functional>

#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace cl::state {
class TTradeStore;
}

namespace cl::ui {

class IDialogs;

class TFrameCodes : public QWidget {
    Q_OBJECT
  public:
    // How a result is posted; the store's PostToMainForm unless replaced.
    using TPost = std::function<void(uint16_t msg, intptr_t wParam, intptr_t lParam)>;

    TFrameCodes(state::TTradeStore& store, IDialogs& dialogs, QWidget* parent = nullptr);
    void SetPost(TPost post) { post_ = std::move(post); }

    // Builds the list once: one item per instrument, the main contracts
    // marked "(主)" in the detail.
    void InitEditCodes();
    // Favourites mode: the favourites checked; OK saves the checked ones.
    void InitComstorCodes();
    // Selection mode with the given instrument selected.
    void InitSelectCodes(int32_t index);
    // Forgets the built list (a new login may bring other instruments).
    void ResetInited();
    // OK: saves the favourites (favourites mode) or picks the selected
    // instrument (selection mode).
    void Confirm();
    // "清空": unchecks every item.
    void ClearChecks();
    // Filters the items by the typed text (case ignored).
    void Search(const QString& text);
    int FType() const { return FType_; }

    QListWidget* LBCodes = nullptr;
    QLineEdit* SearchBox1 = nullptr;
    QWidget* Rectangle_Cap = nullptr;
    QLabel* Text_Caption = nullptr;
    QPushButton* PathOK = nullptr;
    QPushButton* Text_Clear = nullptr;

  private:
    void ItemClicked(QListWidgetItem* item);
    void Post(uint16_t msg, intptr_t wParam, intptr_t lParam);

    state::TTradeStore& store_;
    IDialogs& dialogs_;
    TPost post_;
    bool bInited = false;
    int FType_ = 1;
};

}  // namespace cl::ui
