/*
 * Implements the recording dialogs: each call first appends a ShownDialog to shown_, so even an
 * unexpected question is recorded. Confirm and InputText then pop the oldest queued answer. An
 * empty queue adds a non-fatal gtest failure and answers with the caller's defaultYes or initial
 * text.
 */
#include "scripted_dialogs.h"

#include <gtest/gtest.h>

namespace cl::ui::test {

void ScriptedDialogs::ShowMessage(QWidget*, const QString& text) {
    shown_.push_back({ShownDialog::Message, text.toStdString()});
}

void ScriptedDialogs::ShowError(QWidget*, const QString& text) {
    shown_.push_back({ShownDialog::Error, text.toStdString()});
}

bool ScriptedDialogs::Confirm(QWidget*, const QString& text, bool defaultYes) {
    shown_.push_back({ShownDialog::Confirm, text.toStdString(), defaultYes});
    if (confirms_.empty()) {
        ADD_FAILURE() << "unexpected confirmation: " << text.toStdString();
        return defaultYes;
    }
    const bool yes = confirms_.front();
    confirms_.pop_front();
    return yes;
}

std::optional<QString> ScriptedDialogs::InputText(QWidget*, const QString&, const QString& prompt,
                                                  const QString& initial, bool) {
    shown_.push_back({ShownDialog::Input, prompt.toStdString()});
    if (inputs_.empty()) {
        ADD_FAILURE() << "unexpected input box: " << prompt.toStdString();
        return initial;
    }
    const auto [answered, text] = inputs_.front();
    inputs_.pop_front();
    // An entry queued as unanswered reads as Cancel and returns nullopt instead of its stored
    // empty text.
    if (!answered) return std::nullopt;
    return text;
}

}  // namespace cl::ui::test
