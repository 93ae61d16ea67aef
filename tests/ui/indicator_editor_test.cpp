// The indicator browser and editor over a definitions file of the test's
// own: what the tree lists, what an edit changes in the document at once,
// and what a save leaves on disk for the charts' engine to read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "indicator/code_page.h"
#include "indicator/definition_document.h"
#include "indicator/parse_intf.h"
#include "scripted_dialogs.h"
#include "ui/indicator_editor.h"

namespace cl::ui::test {
namespace {

namespace fs = std::filesystem;

// Two groups: MainChart has a Memo and SubChart has none. Each group holds one indicator with one
// constant parameter. The file is written in gb2312, as its XML header declares.
constexpr const char* kDefinitions = R"(<?xml version="1.0" encoding="gb2312"?>
<root>
  <MainChart xmlns="主图指标" Memo="主图指标：叠加在K线上">
    <ZBItem Name="MAX" Key="均线">
      <Code>M := MA(CLOSE, N1);
DrawLine(M, 'M', $FFFFFFFF, 1, LINE);</Code>
      <Memo>移动平均</Memo>
      <Param name="N1" itype="常数" val="5"/>
    </ZBItem>
  </MainChart>
  <SubChart xmlns="副图指标">
    <ZBItem Name="VOLX" Key="成交量">
      <Code>DrawLine(VOL, 'V', $FFFFFF00, 1, LINE);</Code>
      <Param name="N" itype="常数" val="3"/>
    </ZBItem>
  </SubChart>
</root>
)";

// Each test rewrites the definitions file from scratch in a per-process folder, and the destructor
// removes the folder.
class IndicatorEditorTest : public ::testing::Test {
  protected:
    IndicatorEditorTest() {
        dir = fs::temp_directory_path() / ("cl_ui_zb_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        file = (dir / "TargetCondition.dat").string();
        // Written in binary so the file holds exactly the converted bytes that Disk later
        // compares.
        std::ofstream(file, std::ios::binary) << indicator::Utf8ToGb2312(kDefinitions);
    }
    ~IndicatorEditorTest() override { fs::remove_all(dir); }

    // Returns the file's raw bytes without any decoding.
    std::string Disk() const {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Both indices must exist; there is no bounds check.
    QTreeWidgetItem* Indicator(TfrmZBEdit& form, int group, int child) {
        return form.treeZB->topLevelItem(group)->child(child);
    }

    fs::path dir;
    std::string file;
    ScriptedDialogs dialogs;
};

TEST_F(IndicatorEditorTest, TreeListsGroupsByMemoOrNameAndShowsMemos) {
    TfrmZBEdit form(dialogs, file);
    // Groups are listed in file order.
    ASSERT_EQ(2, form.treeZB->topLevelItemCount());
    EXPECT_EQ(QStringLiteral("主图指标：叠加在K线上"), form.treeZB->topLevelItem(0)->text(0));
    // A group without a Memo is listed under its xmlns value.
    EXPECT_EQ(QStringLiteral("副图指标"), form.treeZB->topLevelItem(1)->text(0));
    // An indicator is labelled with its Name, a space and its Key.
    EXPECT_EQ(QStringLiteral("MAX 均线"), Indicator(form, 0, 0)->text(0));
    Q_EMIT form.treeZB->itemClicked(Indicator(form, 0, 0), 0);
    EXPECT_EQ(QStringLiteral("移动平均"), form.txtMemo->toPlainText());
    // Nothing selected: "编辑公式" does nothing.
    form.btnEdit->click();
    EXPECT_TRUE(dialogs.Shown().empty());
}

TEST_F(IndicatorEditorTest, ValueEditsChangeTheDocumentAtOnceAndSurviveCancel) {
    TfrmZBEdit form(dialogs, file);
    TfrmZBCode& editor = form.Editor();
    // The id of the first indicator of the first group, MAX.
    const int32_t id = form.Document().Tree()[0].Items[0].Id;
    ASSERT_TRUE(editor.Load(id));
    EXPECT_EQ(QStringLiteral("MAX"), editor.txtZBName->text());
    // The parameter grid has 20 rows even though MAX has a single parameter.
    EXPECT_EQ(20, editor.gridParams->rowCount());
    EXPECT_EQ(QStringLiteral("N1"), editor.gridParams->item(0, 0)->text());

    // Column 2 holds the value, and an edit there reaches the document at once.
    editor.gridParams->item(0, 2)->setText(QStringLiteral("7"));
    EXPECT_EQ("7", form.Document().Fields(id)->Params[0].Val);
    // An edit of the name column never writes the name into val.
    editor.gridParams->item(0, 0)->setText(QStringLiteral("N9"));
    EXPECT_EQ("7", form.Document().Fields(id)->Params[0].Val);
    EXPECT_EQ("N1", form.Document().Fields(id)->Params[0].Name);
    EXPECT_TRUE(dialogs.Shown().empty());

    // Cancel leaves the in-memory edit in place but writes nothing; the file still holds the
    // original bytes.
    editor.btnCancel->click();
    EXPECT_EQ("7", form.Document().Fields(id)->Params[0].Val);
    EXPECT_EQ(indicator::Utf8ToGb2312(kDefinitions), Disk());
}

TEST_F(IndicatorEditorTest, OkSavesAFileTheEngineReadsBack) {
    {
        TfrmZBEdit form(dialogs, file);
        TfrmZBCode& editor = form.Editor();
        const int32_t id = form.Document().Tree()[0].Items[0].Id;
        ASSERT_TRUE(editor.Load(id));
        editor.gridParams->item(0, 2)->setText(QStringLiteral("12"));
        editor.txtKey->setText(QStringLiteral("十二日均线"));
        // The characters < & > check that the memo is escaped on save and restored on read.
        editor.txtMemo->setPlainText(QStringLiteral("改过的说明 <&>"));
        editor.txtCode->setPlainText(
            QStringLiteral("M := MA(CLOSE, N1) * 1;\nDrawLine(M, 'M', $FFFFFFFF, 1, LINE);"));
        editor.btnOK->click();
        EXPECT_EQ(QDialog::Accepted, editor.result());
    }
    // Still the declared encoding on disk, and the engine reads every field.
    EXPECT_NE(std::string::npos, Disk().find("encoding=\"gb2312\""));
    EXPECT_NE(std::string::npos, Disk().find(indicator::Utf8ToGb2312("十二日均线")));
    indicator::TParseIntf intf(file);
    // An empty group name still finds MAX.
    const auto def = intf.FindDefinition("", "MAX");
    ASSERT_TRUE(def);
    EXPECT_EQ("十二日均线", def->Key);
    EXPECT_EQ("改过的说明 <&>", def->Memo);
    ASSERT_NE(nullptr, def->ParamList.Find("N1"));
    EXPECT_EQ("12", *def->ParamList.Find("N1"));
    // The edited code must still compile.
    EXPECT_TRUE(intf.CompileParse("", "MAX"));
    // The other group is untouched.
    EXPECT_TRUE(intf.FindDefinition("副图指标", "VOLX"));
}

TEST_F(IndicatorEditorTest, CompileCheckShowsLineAndColumn) {
    TfrmZBEdit form(dialogs, file);
    TfrmZBCode& editor = form.Editor();
    ASSERT_TRUE(editor.Load(form.Document().Tree()[0].Items[0].Id));
    // The unedited formula compiles.
    editor.btnCheck->click();
    EXPECT_EQ("公式编译通过", dialogs.LastText());
    editor.txtCode->setPlainText(QStringLiteral("M := MA(CLOSE, N1);\nX := M + ;"));
    editor.btnCheck->click();
    EXPECT_EQ(ShownDialog::Error, dialogs.Shown().back().kind);
    EXPECT_NE(std::string::npos, dialogs.LastText().find("第2:")) << dialogs.LastText();
}

TEST_F(IndicatorEditorTest, UnknownNodesAndBrokenFilesAreRefused) {
    {
        TfrmZBEdit form(dialogs, file);
        // 99 is not the id of any node in this tree.
        EXPECT_FALSE(form.Editor().Load(99));
        EXPECT_EQ("节点不存在！", dialogs.LastText());
    }
    // A file that does not parse is never overwritten by a save.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "<root><MainChart></root";
    indicator::TDefinitionDocument doc(file);
    EXPECT_FALSE(doc.LoadError().empty());
    EXPECT_TRUE(doc.Tree().empty());
    std::string error;
    EXPECT_FALSE(doc.Save(&error));
    EXPECT_FALSE(error.empty());
    // A failed save leaves the broken file exactly as it was.
    EXPECT_EQ("<root><MainChart></root", Disk());
    // A missing file is an empty document that saves as one.
    fs::remove(file);
    // A missing file loads with no error; saving it creates a file that TParseIntf can load.
    indicator::TDefinitionDocument empty(file);
    EXPECT_TRUE(empty.LoadError().empty());
    EXPECT_TRUE(empty.Save(&error)) << error;
    EXPECT_TRUE(indicator::TParseIntf(file).Loaded());
}

}  // namespace
}  // namespace cl::ui::test
