/*
 * Builds and runs the instrument picker. The constructor lays out a caption bar, a search box and
 * the list, and wires clicks, typing and the two caption buttons. InitEditCodes fills the list
 * once from the store; InitComstorCodes and InitSelectCodes then switch FType_ between favourites
 * mode (0: clicks toggle check boxes, OK saves them) and selection mode (1: a click or OK posts
 * the chosen instrument). Each item carries its store index under kIndexRole, which every posted
 * result and the favourites save read back. Results leave through Post.
 */
#include "ui/code_list_frame.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "net/ctp_text.h"
#include "state/custom_codes.h"
#include "state/trade_store.h"
#include "state/ui_messages.h"
#include "ui/dialogs.h"

namespace cl::ui {

namespace {

// Item role holding the instrument's index in the store, the value posted and saved instead of the
// row number.
constexpr int kIndexRole = Qt::UserRole + 1;

}  // namespace

TFrameCodes::TFrameCodes(state::TTradeStore& store, IDialogs& dialogs, QWidget* parent)
    : QWidget(parent), store_(store), dialogs_(dialogs) {
    Rectangle_Cap = new QWidget(this);
    Text_Caption = new QLabel(QStringLiteral("自选合约"), Rectangle_Cap);
    Text_Clear = new QPushButton(QStringLiteral("清空"), Rectangle_Cap);
    Text_Clear->setFlat(true);
    PathOK = new QPushButton(QStringLiteral("✓"), Rectangle_Cap);
    PathOK->setToolTip(QStringLiteral("确定"));
    auto* cap = new QHBoxLayout(Rectangle_Cap);
    cap->setContentsMargins(4, 2, 4, 2);
    cap->addWidget(Text_Caption, 1);
    cap->addWidget(Text_Clear);
    cap->addWidget(PathOK);
    SearchBox1 = new QLineEdit(this);
    SearchBox1->setPlaceholderText(QStringLiteral("输入合约查找"));
    SearchBox1->setClearButtonEnabled(true);
    LBCodes = new QListWidget(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Rectangle_Cap);
    layout->addWidget(SearchBox1);
    layout->addWidget(LBCodes, 1);

    // Filtering runs on every change of the text, including the clear button, which empties the
    // box and so shows every item again.
    connect(SearchBox1, &QLineEdit::textChanged, this, [this](const QString& t) { Search(t); });
    connect(LBCodes, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { ItemClicked(item); });
    // A double click posts in either mode, with 1 as the last argument; a single click in
    // selection mode and OK post 0.
    connect(LBCodes, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        if (item) Post(state::kMsgInstrumentPicked, item->data(kIndexRole).toInt(), 1);
    });
    connect(PathOK, &QPushButton::clicked, this, [this] { Confirm(); });
    connect(Text_Clear, &QPushButton::clicked, this, [this] { ClearChecks(); });
}

void TFrameCodes::Post(uint16_t msg, intptr_t wParam, intptr_t lParam) {
    // A callback set through SetPost takes the place of the store's PostToMainForm.
    if (post_) {
        post_(msg, wParam, lParam);
    } else {
        store_.PostToMainForm(msg, wParam, lParam);
    }
}

void TFrameCodes::InitEditCodes() {
    // The list is built only once until ResetInited; later mode switches reuse the same items.
    if (bInited) return;
    LBCodes->clear();
    std::vector<int32_t> dominant;
    // The main contracts' indices are gathered first, so each instrument only needs a search of
    // this small list.
    for (const auto& c : store_.DominantCodes()) dominant.push_back(c.Index);
    const int32_t n = store_.InstrumentCount();
    for (int32_t i = 0; i < n; ++i) {
        const auto inst = store_.InstrumentAt(i);
        // Instruments the store cannot give are skipped, so a row number need not equal an
        // instrument index; kIndexRole keeps the true index.
        if (!inst) continue;
        const QString id = QString::fromStdString(std::string(net::Raw(inst->InstrumentID)));
        const bool main = std::find(dominant.begin(), dominant.end(), i) != dominant.end();
        const QString name = QString::fromStdString(net::ReadText(inst->InstrumentName));
        auto* item = new QListWidgetItem(LBCodes);
        // The id, and at the right the detail: "(主)" for a main contract.
        item->setText(id + QStringLiteral("    ") + (main ? QStringLiteral("(主)") : QString()) +
                      id + QStringLiteral(" ") + name);
        item->setData(kIndexRole, i);
        item->setData(Qt::UserRole + 2, id);
    }
    bInited = true;
}

void TFrameCodes::ResetInited() {
    SearchBox1->clear();
    LBCodes->clear();
    bInited = false;
}

void TFrameCodes::InitComstorCodes() {
    FType_ = 0;
    Rectangle_Cap->show();
    InitEditCodes();
    SearchBox1->clear();
    // An item is checked when some favourite has its index; a favourite with no matching item
    // matches nothing and is left out.
    const auto favourites = store_.CustomCodes();
    for (int row = 0; row < LBCodes->count(); ++row) {
        QListWidgetItem* item = LBCodes->item(row);
        const int32_t idx = item->data(kIndexRole).toInt();
        const bool fav = std::any_of(favourites.begin(), favourites.end(),
                                     [idx](const state::TActiveCode& c) { return c.Index == idx; });
        // Setting a check state on every item is what gives each one a check box in this mode.
        item->setCheckState(fav ? Qt::Checked : Qt::Unchecked);
    }
}

void TFrameCodes::InitSelectCodes(int32_t index) {
    FType_ = 1;
    Rectangle_Cap->hide();
    InitEditCodes();
    for (int row = 0; row < LBCodes->count(); ++row) {
        QListWidgetItem* item = LBCodes->item(row);
        // No check box at all in selection mode.
        item->setData(Qt::CheckStateRole, QVariant());
        // If no item has the given index, the current item stays as it was.
        if (item->data(kIndexRole).toInt() == index) {
            LBCodes->setCurrentItem(item);
            LBCodes->scrollToItem(item);
        }
    }
}

void TFrameCodes::ItemClicked(QListWidgetItem* item) {
    if (!item) return;
    if (FType_ == 0) {
        // A click anywhere on the row toggles its check.
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    } else {
        Post(state::kMsgInstrumentPicked, item->data(kIndexRole).toInt(), 0);
    }
}

void TFrameCodes::ClearChecks() {
    for (int row = 0; row < LBCodes->count(); ++row) {
        LBCodes->item(row)->setCheckState(Qt::Unchecked);
    }
}

void TFrameCodes::Search(const QString& text) {
    const QString typed = text.trimmed();
    for (int row = 0; row < LBCodes->count(); ++row) {
        QListWidgetItem* item = LBCodes->item(row);
        // An empty or all-space text shows every item; otherwise the text may match anywhere in
        // the item, the instrument's name included.
        item->setHidden(!typed.isEmpty() && !item->text().contains(typed, Qt::CaseInsensitive));
    }
}

void TFrameCodes::Confirm() {
    if (FType_ == 1) {
        if (QListWidgetItem* item = LBCodes->currentItem()) {
            Post(state::kMsgInstrumentPicked, item->data(kIndexRole).toInt(), 0);
        }
        return;
    }
    // Emptying the search box shows every item again before the checks are read.
    SearchBox1->clear();
    std::vector<int32_t> checked;
    for (int row = 0; row < LBCodes->count(); ++row) {
        const QListWidgetItem* item = LBCodes->item(row);
        // Hidden items are read too, so a checked favourite is saved even if the search has hidden
        // it.
        if (item->checkState() == Qt::Checked) checked.push_back(item->data(kIndexRole).toInt());
    }
    if (state::SetFavourites(store_, checked) == state::TFavouriteChange::NotSaved) {
        // The list in memory is the user's choice; say the file kept the old one.
        dialogs_.ShowError(this, QStringLiteral("自选合约保存失败"));
    }
    // Posted even when saving failed, since the favourites in memory have changed.
    Post(state::kMsgFavouritesChanged, 0, 0);
}

}  // namespace cl::ui
