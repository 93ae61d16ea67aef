// The indicator browser (TfrmZBEdit) and the formula editor (TfrmZBCode),
// opened from the chart menu's "指标管理". Both work on one loaded
// definitions document in the program folder, the file the charts read:
// parameter values change in the document as they are typed, and "确定"
// writes the whole document back.
//
// Threads: UI thread only.
#pragma once

#include <memory>
#include <string>

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace cl::indicator {
class TDefinitionDocument;
}

namespace cl::ui {

class IDialogs;

class TfrmZBCode : public QDialog {
    Q_OBJECT
  public:
    TfrmZBCode(IDialogs& dialogs, indicator::TDefinitionDocument& doc, QWidget* parent = nullptr);

    // Fills the form from the indicator of handle id; false (and the message
    // "节点不存在！") when the document has no such indicator.
    bool Load(int32_t id);
    // "确定": stores the fields, saves the document and closes with OK; a
    // failed save is shown and the form stays open.
    void SaveAndClose();
    // Compiles the formula with the grid's constants and shows the result:
    // the interpreter's error with its line and column, or that it compiles.
    void CheckFormula();

    QLineEdit* txtZBName = nullptr;
    QLineEdit* txtKey = nullptr;
    QPlainTextEdit* txtMemo = nullptr;
    QTableWidget* gridParams = nullptr;
    QPlainTextEdit* txtCode = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnCheck = nullptr;

  private:
    void CellEdited(int row, int column);

    IDialogs& dialogs_;
    indicator::TDefinitionDocument& doc_;
    int32_t id_ = -1;
    bool loading_ = false;
};

class TfrmZBEdit : public QDialog {
    Q_OBJECT
  public:
    // fileName: "TargetCondition.dat" in the program folder.
    TfrmZBEdit(IDialogs& dialogs, const std::string& fileName, QWidget* parent = nullptr);
    ~TfrmZBEdit() override;

    indicator::TDefinitionDocument& Document() { return *doc_; }
    TfrmZBCode& Editor() { return *editor_; }
    // Opens the editor on the selected indicator ("编辑公式"); nothing when
    // no indicator item is selected.
    void EditSelected();

    QTreeWidget* treeZB = nullptr;
    QPlainTextEdit* txtMemo = nullptr;
    QPushButton* btnEdit = nullptr;

  private:
    void ItemClicked(QTreeWidgetItem* item);
    void EditItem(QTreeWidgetItem* item);

    IDialogs& dialogs_;
    std::unique_ptr<indicator::TDefinitionDocument> doc_;
    TfrmZBCode* editor_ = nullptr;
};

}  // namespace cl::ui
