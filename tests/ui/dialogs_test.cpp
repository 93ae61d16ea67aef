// The scripted dialogs are what every window test answers through; a window
// that asks something the test did not script must fail that test, not hang
// on a modal box or pass with a silent default.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "scripted_dialogs.h"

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

}  // namespace
}  // namespace cl::ui::test
