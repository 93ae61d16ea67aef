// The instrument picker in both modes: what it posts to the main window and
// what it saves as favourites.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <fstream>
#include <sstream>
#include <tuple>
#include <vector>

#include "scripted_dialogs.h"
#include "state/custom_codes.h"
#include "ui/code_list_frame.h"
#include "ui_store.h"

namespace cl::ui::test {
namespace {

using Posted = std::tuple<uint16_t, intptr_t, intptr_t>;

// Drives a TFrameCodes over TUiStore's instruments, which give four rows in selection mode. Every
// message the frame posts is recorded instead of delivered.
class CodeListTest : public ::testing::Test {
  protected:
    CodeListTest() {
        // Each post is kept as (message, wParam, lParam) in the order it was made, so tests can
        // compare the whole sequence.
        frame.SetPost([this](uint16_t m, intptr_t w, intptr_t l) { posted.emplace_back(m, w, l); });
    }
    // Returns the first row whose text starts with id, or null; the tests dereference the result,
    // so the id must be listed.
    QListWidgetItem* Row(const char* id) {
        for (int i = 0; i < frame.LBCodes->count(); ++i) {
            if (frame.LBCodes->item(i)->text().startsWith(QString::fromLatin1(id))) {
                return frame.LBCodes->item(i);
            }
        }
        return nullptr;
    }

    TUiStore ui;
    ScriptedDialogs dialogs;
    // Declared after ui and dialogs because the frame is built from both, and members initialise
    // in declaration order.
    TFrameCodes frame{ui.store, dialogs};
    std::vector<Posted> posted;
};

TEST_F(CodeListTest, SelectionModePostsThePickedInstrument) {
    // The current row follows the index passed in.
    frame.InitSelectCodes(ui.Index("au2412"));
    EXPECT_FALSE(frame.Rectangle_Cap->isVisibleTo(&frame));
    ASSERT_EQ(4, frame.LBCodes->count());
    EXPECT_EQ(Row("au2412"), frame.LBCodes->currentItem());
    // A single click, OK on the current row and a double click each post 1141 with the instrument
    // index; only the double click sets lParam to 1.
    Q_EMIT frame.LBCodes->itemClicked(Row("SR501"));
    frame.LBCodes->setCurrentItem(Row("rb2501"));
    frame.PathOK->click();
    Q_EMIT frame.LBCodes->itemDoubleClicked(Row("rb2410"));
    EXPECT_EQ((std::vector<Posted>{{1141, ui.Index("SR501"), 0},
                                   {1141, ui.Index("rb2501"), 0},
                                   {1141, ui.Index("rb2410"), 1}}),
              posted);
    // Typing filters by id or name, case ignored.
    frame.SearchBox1->setText(QStringLiteral("RB"));
    EXPECT_FALSE(Row("rb2410")->isHidden());
    EXPECT_TRUE(Row("au2412")->isHidden());
    // The Chinese text matches au2412 by its name, not its id.
    frame.SearchBox1->setText(QStringLiteral("黄金"));
    EXPECT_FALSE(Row("au2412")->isHidden());
    EXPECT_TRUE(Row("rb2410")->isHidden());
}

TEST_F(CodeListTest, FavouritesModeSavesTheCheckedItemsInListOrder) {
    // A favourite stored before InitComstorCodes comes up already checked.
    ui.store.SetCustomCodes({state::TActiveCode::Create(ui.Index("SR501"), "SR501")});
    frame.InitComstorCodes();
    EXPECT_TRUE(frame.Rectangle_Cap->isVisibleTo(&frame));
    EXPECT_EQ(Qt::Checked, Row("SR501")->checkState());
    EXPECT_EQ(Qt::Unchecked, Row("rb2410")->checkState());
    Q_EMIT frame.LBCodes->itemClicked(Row("au2412"));
    Q_EMIT frame.LBCodes->itemClicked(Row("rb2410"));
    // A second click on the same row unchecks it, so only au2412 and SR501 remain checked.
    Q_EMIT frame.LBCodes->itemClicked(Row("rb2410"));  // toggled back off
    frame.PathOK->click();
    const auto saved = ui.store.CustomCodes();
    ASSERT_EQ(2u, saved.size());
    // au2412 comes first because it is above SR501 in the list, even though SR501 was checked
    // earlier.
    EXPECT_STREQ("au2412", saved[0].Code);
    EXPECT_STREQ("SR501", saved[1].Code);
    // OK in favourites mode posts 1142 with both parameters zero, and nothing else.
    EXPECT_EQ((std::vector<Posted>{{1142, 0, 0}}), posted);
    // Reloads the saved favourites through the store's folder and server index, turning each id
    // back into an index.
    const auto onDisk = state::LoadCustomCodes(ui.store.AppPath(), ui.store.ServerIndex(),
                                               [&](std::string_view id) { return ui.Index(id); });
    ASSERT_EQ(2u, onDisk.size());
    EXPECT_EQ("au2412", onDisk[0].second);

    // "清空" then OK leaves no favourites.
    frame.InitComstorCodes();
    // After clearing, OK saves an empty favourites list.
    frame.Text_Clear->click();
    frame.PathOK->click();
    EXPECT_TRUE(ui.store.CustomCodes().empty());
}

}  // namespace
}  // namespace cl::ui::test
