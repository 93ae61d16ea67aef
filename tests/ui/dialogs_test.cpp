// The scripted dialogs are what every window test answers through; a window
// that asks something the test did not script must fail that test, not hang
// on a modal box or pass with a silent default. The real dialogs are checked
// for their words and keys.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "scripted_dialogs.h"
#include "ui/dialogs.h"

namespace cl::ui::test {
namespace {

TEST(ScriptedDialogs, AnswersInOrderAndRecordsTexts) {
    ScriptedDialogs dialogs;
    dialogs.AnswerConfirm(false);
    dialogs.AnswerConfirm(true);
    dialogs.AnswerInput(QStringLiteral("123456"));
    dialogs.AnswerInput(std::nullopt);
    EXPECT_FALSE(dialogs.Confirm(nullptr, QStringLiteral("确认要退出吗?"), false));
    EXPECT_TRUE(dialogs.Confirm(nullptr, QStringLiteral("买入开仓 1 手?"), true));
    EXPECT_EQ(dialogs.InputText(nullptr, {}, QStringLiteral("密码"), {}, true),
              QStringLiteral("123456"));
    EXPECT_EQ(dialogs.InputText(nullptr, {}, QStringLiteral("密码"), {}, true), std::nullopt);
    dialogs.ShowError(nullptr, QStringLiteral("没有数据"));
    ASSERT_EQ(dialogs.Shown().size(), 5u);
    EXPECT_EQ(dialogs.Shown()[0].text, "确认要退出吗?");
    EXPECT_FALSE(dialogs.Shown()[0].defaultYes);
    EXPECT_TRUE(dialogs.Shown()[1].defaultYes);
    EXPECT_EQ(dialogs.LastText(), "没有数据");
    EXPECT_EQ(dialogs.Shown().back().kind, ShownDialog::Error);
}

TEST(ScriptedDialogs, UnscriptedQuestionFailsTheTest) {
    ScriptedDialogs dialogs;
    EXPECT_NONFATAL_FAILURE(dialogs.Confirm(nullptr, QStringLiteral("撤单?"), false),
                            "unexpected confirmation");
    EXPECT_NONFATAL_FAILURE(dialogs.InputText(nullptr, {}, QStringLiteral("止损价"), {}, false),
                            "unexpected input box");
}

// The real confirmation speaks the program's words, Enter takes the default
// the caller chose and Escape never says yes.
TEST(QtDialogs, ConfirmButtonsAndKeys) {
    const struct {
        Qt::Key key;
        bool defaultYes;
        bool answer;
    } cases[] = {{Qt::Key_Return, true, true},
                 {Qt::Key_Return, false, false},
                 {Qt::Key_Escape, true, false}};
    for (const auto& c : cases) {
        TQtDialogs dialogs;
        QStringList buttons;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            for (const QAbstractButton* b : box->buttons()) buttons << b->text();
            QTest::keyClick(box, c.key);
        });
        EXPECT_EQ(c.answer, dialogs.Confirm(nullptr, QStringLiteral("确认?"), c.defaultYes))
            << c.key << " " << c.defaultYes;
        buttons.sort();
        EXPECT_EQ(QStringList({QStringLiteral("否(&N)"), QStringLiteral("是(&Y)")}), buttons);
    }
}

}  // namespace
}  // namespace cl::ui::test
