/*
 * Implements two dialogs over one indicator definitions document. The browser owns the document,
 * lists its groups and indicators in a tree, and shows an indicator's memo on click. On a double
 * click or "编辑公式" it loads a single reused editor with that indicator's handle and runs it
 * modally. The editor writes parameter values into the document as each value cell is edited. On
 * OK it stores the text fields and saves the whole document. Its check button parses and runs the
 * formula with the constant parameters from the grid.
 */
#include "ui/indicator_editor.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "indicator/definition_document.h"
#include "indicator/name_value_list.h"
#include "indicator/parse_script.h"
#include "ui/dialogs.h"

namespace cl::ui {

namespace {

// The parameter grid always has 20 rows; any parameters beyond that are not loaded.
constexpr int kParamRows = 20;
// Indicator rows in the tree carry their document handle under this role; group rows carry none.
constexpr int kIdRole = Qt::UserRole + 1;
const QString kNoNode = QStringLiteral("节点不存在！");

// Converts std::string to QString as UTF-8.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

// --- editor ---

TfrmZBCode::TfrmZBCode(IDialogs& dialogs, indicator::TDefinitionDocument& doc, QWidget* parent)
    : QDialog(parent), dialogs_(dialogs), doc_(doc) {
    setWindowTitle(QStringLiteral("编辑指标"));
    resize(824, 657);
    txtZBName = new QLineEdit(this);
    txtZBName->setReadOnly(true);
    txtKey = new QLineEdit(this);
    txtMemo = new QPlainTextEdit(this);
    txtMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    txtMemo->setMaximumHeight(90);
    gridParams = new QTableWidget(kParamRows, 3, this);
    gridParams->setHorizontalHeaderLabels(
        {QStringLiteral("参数名"), QStringLiteral("类型"), QStringLiteral("值")});
    gridParams->verticalHeader()->setDefaultSectionSize(22);
    gridParams->horizontalHeader()->setStretchLastSection(true);
    gridParams->setMaximumHeight(160);
    txtCode = new QPlainTextEdit(this);
    txtCode->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::TypeWriter);
    txtCode->setFont(mono);
    btnOK = new QPushButton(QStringLiteral("确定"), this);
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnCheck = new QPushButton(QStringLiteral("编译检查"), this);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("公式名称："), txtZBName);
    form->addRow(QStringLiteral("简要描述："), txtKey);
    form->addRow(QStringLiteral("详细描述："), txtMemo);
    form->addRow(QStringLiteral("参数："), gridParams);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnCheck);
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(txtCode, 1);
    layout->addLayout(buttons);

    // OK goes through SaveAndClose instead of accept, so the dialog closes only after both the
    // store and the save succeed.
    connect(btnOK, &QPushButton::clicked, this, [this] { SaveAndClose(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnCheck, &QPushButton::clicked, this, [this] { CheckFormula(); });
    connect(gridParams, &QTableWidget::cellChanged, this,
            [this](int row, int column) { CellEdited(row, column); });
}

bool TfrmZBCode::Load(int32_t id) {
    const auto fields = doc_.Fields(id);
    // On failure nothing is changed, so id_ and the form keep the previously loaded indicator.
    if (!fields) {
        dialogs_.ShowError(this, kNoNode);
        return false;
    }
    id_ = id;
    // Filling the cells raises cellChanged; while loading_ is set, CellEdited ignores those
    // signals so the loaded values are not written back into the document.
    loading_ = true;
    txtZBName->setText(Q(fields->Name));
    txtKey->setText(Q(fields->Key));
    txtCode->setPlainText(Q(fields->Code));
    txtMemo->setPlainText(Q(fields->Memo));
    // clearContents deletes the items, so every cell gets a new empty item. This way item() is
    // never null in the loops and a typed value lands in an existing item.
    gridParams->clearContents();
    gridParams->setRowCount(kParamRows);
    for (int row = 0; row < kParamRows; ++row) {
        for (int col = 0; col < 3; ++col) gridParams->setItem(row, col, new QTableWidgetItem);
    }
    int row = 0;
    for (const auto& p : fields->Params) {
        if (row >= kParamRows) break;
        gridParams->item(row, 0)->setText(Q(p.Name));
        gridParams->item(row, 1)->setText(Q(p.IType));
        gridParams->item(row, 2)->setText(Q(p.Val));
        ++row;
    }
    loading_ = false;
    return true;
}

void TfrmZBCode::CellEdited(int row, int column) {
    // id_ stays -1 until the first successful Load, so edits before then go nowhere.
    if (loading_ || id_ < 0) return;
    // Only the value column is a parameter's value; an edited name or type
    // must not be written into val. No box echoes the edit: the cell shows it.
    if (column != 2) return;
    const QTableWidgetItem* name = gridParams->item(row, 0);
    const QTableWidgetItem* value = gridParams->item(row, 2);
    // Rows without a parameter name have nothing to address in the document and are skipped.
    if (!name || !value || name->text().isEmpty()) return;
    if (!doc_.SetParamValue(id_, name->text().toStdString(), value->text().toStdString())) {
        dialogs_.ShowError(this, kNoNode);
    }
}

void TfrmZBCode::SaveAndClose() {
    // The fields go into the document first; a false result means the handle is no longer there.
    if (!doc_.Store(id_, txtZBName->text().toStdString(), txtKey->text().toStdString(),
                    txtCode->toPlainText().toStdString(), txtMemo->toPlainText().toStdString())) {
        dialogs_.ShowError(this, kNoNode);
        return;
    }
    std::string error;
    // A failed save shows the error text and keeps the dialog open, so the edits are not lost.
    if (!doc_.Save(&error)) {
        dialogs_.ShowError(this, QStringLiteral("保存失败:") + Q(error));
        return;
    }
    accept();
}

void TfrmZBCode::CheckFormula() {
    const std::string code = txtCode->toPlainText().toStdString();
    // An empty formula is rejected before the parser is built.
    if (code.empty()) {
        dialogs_.ShowError(this, QStringLiteral("公式为空"));
        return;
    }
    indicator::NameValueList params;
    for (int row = 0; row < gridParams->rowCount(); ++row) {
        const QTableWidgetItem* name = gridParams->item(row, 0);
        const QTableWidgetItem* type = gridParams->item(row, 1);
        const QTableWidgetItem* value = gridParams->item(row, 2);
        if (!name || !type || !value || name->text().isEmpty() || value->text().isEmpty()) continue;
        // Only rows whose type is "常数" and that have both a name and a value are passed as
        // parameters; all other rows are ignored by the check.
        if (type->text() == QStringLiteral("常数")) {
            params.Add(name->text().toStdString(), value->text().toStdString());
        }
    }
    indicator::TParseScript script;
    bool ok = false;
    std::string error;
    try {
        script.ResetParse(code, txtZBName->text().toStdString());
        // Execute runs only if SetDataScr succeeds, so a failed setup is reported with the same
        // error text as a failed run.
        ok = script.SetDataScr(code, &params) && script.Execute();
        if (!ok) {
            const std::string pos = script.GetErrorPos();
            // With a position the message reads "第<pos>处: <msg>"; without one, it is just the
            // message.
            error = (pos.empty() ? std::string() : "第" + pos + "处: ") + script.GetErrorMsg();
        }
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (ok) {
        dialogs_.ShowMessage(this, QStringLiteral("公式编译通过"));
    } else {
        dialogs_.ShowError(this, QStringLiteral("公式错误: ") + Q(error));
    }
}

// --- browser ---

TfrmZBEdit::TfrmZBEdit(IDialogs& dialogs, const std::string& fileName, QWidget* parent)
    : QDialog(parent),
      dialogs_(dialogs),
      doc_(std::make_unique<indicator::TDefinitionDocument>(fileName)) {
    setWindowTitle(QStringLiteral("修改技术指标公式"));
    resize(640, 480);
    treeZB = new QTreeWidget(this);
    treeZB->setHeaderHidden(true);
    txtMemo = new QPlainTextEdit(this);
    txtMemo->setReadOnly(true);
    btnEdit = new QPushButton(QStringLiteral("编辑公式"), this);
    auto* split = new QSplitter(this);
    split->addWidget(treeZB);
    split->addWidget(txtMemo);
    split->setStretchFactor(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnEdit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(split, 1);
    layout->addLayout(buttons);
    // The editor is created once as a child of the browser and reused for every indicator; it
    // refers to the document this dialog owns.
    editor_ = new TfrmZBCode(dialogs_, *doc_, this);

    // Groups become top-level items with no handle, and their indicators become children with the
    // handle under kIdRole.
    for (const auto& group : doc_->Tree()) {
        auto* g = new QTreeWidgetItem(treeZB, {Q(group.Text)});
        for (const auto& item : group.Items) {
            auto* i = new QTreeWidgetItem(g, {Q(item.Text)});
            i->setData(0, kIdRole, item.Id);
        }
    }
    treeZB->expandAll();
    // A document that failed to load still opens, with the load error shown in the memo pane.
    if (!doc_->LoadError().empty()) {
        txtMemo->setPlainText(QStringLiteral("Load Xml False:") + Q(doc_->LoadError()));
    }
    connect(treeZB, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { ItemClicked(item); });
    connect(treeZB, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { EditItem(item); });
    connect(btnEdit, &QPushButton::clicked, this, [this] { EditSelected(); });
}

// Defined here, where TDefinitionDocument is a complete type, so the unique_ptr can delete it.
TfrmZBEdit::~TfrmZBEdit() = default;

void TfrmZBEdit::ItemClicked(QTreeWidgetItem* item) {
    // Clicks on group rows are ignored, and the memo is left unchanged when the document has no
    // memo for the handle.
    if (!item || !item->parent()) return;
    const auto memo = doc_->MemoText(item->data(0, kIdRole).toInt());
    if (memo) txtMemo->setPlainText(Q(*memo));
}

void TfrmZBEdit::EditSelected() {
    QTreeWidgetItem* item = treeZB->currentItem();
    if (!item || !item->parent()) return;
    EditItem(item);
}

void TfrmZBEdit::EditItem(QTreeWidgetItem* item) {
    if (!item || !item->parent()) return;
    const QVariant id = item->data(0, kIdRole);
    // A child row without a handle is reported with the same no-node message as an unknown handle.
    if (!id.isValid()) {
        dialogs_.ShowError(this, kNoNode);
        return;
    }
    // Load has already shown its own error.
    if (!editor_->Load(id.toInt())) return;
    if (editor_->exec() == QDialog::Accepted) {
        // After OK, the tree label becomes the name and the key joined by one space.
        item->setText(0, editor_->txtZBName->text() + " " + editor_->txtKey->text());
    }
}

}  // namespace cl::ui
