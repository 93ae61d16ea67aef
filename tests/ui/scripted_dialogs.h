// Dialogs answered by the test: every question is recorded with its text, and
// answered from the queue of answers the test gave beforehand. A question
// without a queued answer is a test failure (the window asked something the
// test did not expect) and is answered with the window's default.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/dialogs.h"

namespace cl::ui::test {

struct ShownDialog {
    enum Kind { Message, Error, Confirm, Input } kind;
    std::string text;  // UTF-8, for readable assertion output
    bool defaultYes = false;
};

class ScriptedDialogs final : public IDialogs {
  public:
    void AnswerConfirm(bool yes) { confirms_.push_back(yes); }
    // nullopt answers as the Cancel button.
    void AnswerInput(std::optional<QString> text) {
        inputs_.push_back({text.has_value(), text.value_or(QString())});
    }

    const std::vector<ShownDialog>& Shown() const { return shown_; }
    // The text of the last dialog shown, or "" when none was.
    std::string LastText() const { return shown_.empty() ? std::string() : shown_.back().text; }
    void Clear() { shown_.clear(); }

    void ShowMessage(QWidget* parent, const QString& text) override;
    void ShowError(QWidget* parent, const QString& text) override;
    bool Confirm(QWidget* parent, const QString& text, bool defaultYes) override;
    std::optional<QString> InputText(QWidget* parent, const QString& caption, const QString& prompt,
                                     const QString& initial, bool password) override;

  private:
    std::vector<ShownDialog> shown_;
    std::deque<bool> confirms_;
    std::deque<std::pair<bool, QString>> inputs_;  // (answered, text)
};

}  // namespace cl::ui::test
