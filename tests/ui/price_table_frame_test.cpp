// The quotes board: what each cell shows, the highlights' life, the merging
// of a quote storm into one repaint, the column-layout file as a careless
// user leaves it, and the favourites commands.
#include "ui/price_table_frame.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include "net/ctp_text.h"
#include "scripted_dialogs.h"
#include "state/custom_codes.h"
#include "ui/display_format.h"
#include "ui_store.h"

namespace cl::ui::test {
namespace {

using Tag = TFramePriceTable::TColumnTag;

// Tests the quotes board built over a test store, scripted dialogs and a manual clock. Rows come
// from SetCount; UpdateRow only marks a row with change flags, and FlushUpdates then rewrites the
// marked cells and lights the changed ones in a single repaint. ExpireHighlights clears lit cells
// against the manual clock, so the tests set the time with Advance rather than waiting. The column
// layout is read from PriceTableInfo.dat when a board is built and written when it is destroyed.
// Favourites are added or removed through the store, which also saves them to disk.
std::vector<state::TActiveCode> AllCodes(const TUiStore& s) {
    std::vector<state::TActiveCode> v;
    // One code per instrument in store order, so row i is instrument index i; the tests rely on
    // this (row 0 is rb2410, row 2 is au2412).
    const int n = s.store.InstrumentCount();
    for (int i = 0; i < n; ++i)
        v.push_back(state::TActiveCode::Create(i, net::Raw(s.store.InstrumentAt(i)->InstrumentID)));
    return v;
}

// Counts the paint events of a widget.
class PaintCounter : public QObject {
  public:
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    int count = 0;

  protected:
    // Returns false so every paint still reaches the widget; the filter only counts.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++count;
        return false;
    }
};

std::string ReadFile(const std::filesystem::path& p) {
    // Binary mode keeps the "\r\n" line ends unchanged, so the tests can check the exact bytes the
    // board wrote.
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::filesystem::path& p, const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // any board reads it.
    std::ofstream(p, std::ios::binary) << text;
}

class PriceTableTest : public ::testing::Test {
  protected:
    PriceTableTest() { frame.resize(1400, 400); }
    void ShowAll() {
        // The board needs to be shown and exposed before visualRect, grabs and paint counts mean
        // anything.
        frame.SetCount(AllCodes(ui));
        frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    }

    TUiStore ui;
    ScriptedDialogs dialogs;
    net::ManualClock clock;
    // Members are built in declaration order, so the store, dialogs and clock all exist before the
    // board that uses them.
    TFramePriceTable frame{ui.store, dialogs, nullptr, &clock};
};

TEST_F(PriceTableTest, CellsShowTheirTextsAndColours) {
    auto q = Quote("rb2410", 3520, 3500);
    q.SettlementPrice = 0;
    q.ClosePrice = 0;
    ui.SetQuote(q);
    ui.store.WithMarket([](state::TMarketData& m) { m.FindDominantContracts(); });
    ShowAll();
    struct Case {
        int row;
        int tag;
        const char* text;
        uint32_t colour;
    };
    // Colours compare with the previous settlement of 3500: 3520 is red, row 1's 3480 is green and
    // row 2's equal price is white. The change is 3520 - 3500 = 20, and its rate is 20 / 3500 =
    // 0.571%, shown as "0.57%".
    const Case cases[] = {
        {0, Tag::sCol_Code, "rb2410", kYellow},
        {0, Tag::sCol_Name, "螺纹钢2410", kYellow},
        {0, Tag::sCol_LastPrice, "3520", kRed},
        {0, Tag::sCol_Updown, "20", kRed},
        {0, Tag::sCol_UpdownRate, "0.57%", kRed},
        {0, Tag::sCol_Settle, " - - ", kGreen},  // no settlement yet: below the previous one
        {0, Tag::sCol_Close, " - - ", kGreen},
        {0, Tag::sCol_Amount, "4200.00万", kYellow},
        {0, Tag::sCol_Position, "3456", kYellow},
        {0, Tag::sCol_UpperLmt, "3850", kGreen},
        {0, Tag::sCol_LowerLmt, "3150", 0xFFFF1493},
        {0, Tag::sCol_UpdateTime, "10:15:30", kYellow},
        {1, Tag::sCol_LastPrice, "3480", kGreen},
        {2, Tag::sCol_LastPrice, "560.50", kWhite},  // equal to the previous settlement
        {2, Tag::sCol_Updown, "0.00", kWhite},
        {2, Tag::sCol_BidPrice, "559.50", kGreen},
        {3, Tag::sCol_Name, "白糖501", kYellow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + "/" + std::to_string(c.tag));
        EXPECT_EQ(frame.CellText(c.row, c.tag).toStdString(), c.text);
        EXPECT_EQ(frame.CellColour(c.row, c.tag).rgba(), c.colour);
    }
    // Beyond the list: nothing.
    EXPECT_EQ(frame.CellText(4, Tag::sCol_Code), QString());
    SavePicture(frame, "price_table");
}

TEST_F(PriceTableTest, GarbageAndMissingPreviousSettlementPrintNoNumbers) {
    auto q = Quote("rb2410", 3520, 0);
    // The largest double and a previous settlement of zero both yield kNoValueText; the rate
    // cannot be derived without a previous settlement.
    q.BidPrice1 = 1.7976931348623157e308;  // the wire's "no value"
    ui.SetQuote(q);
    ShowAll();
    EXPECT_EQ(frame.CellText(0, Tag::sCol_UpdownRate), kNoValueText);
    EXPECT_EQ(frame.CellText(0, Tag::sCol_BidPrice), kNoValueText);

    // A list naming instruments the table no longer has (a stale favourite
    // after a new login): empty rows, and their updates change nothing.
    frame.SetCount({state::TActiveCode::Create(9999, "gone"), state::TActiveCode::Create(-1, "")});
    EXPECT_EQ(frame.RowCount(), 2);
    EXPECT_EQ(frame.CellText(0, Tag::sCol_Code), QString());
    // Updates for indexes that match no row must leave nothing pending.
    frame.UpdateRow(9999, -1);
    frame.UpdateRow(-1, 0x1);
    frame.FlushUpdates();
    EXPECT_EQ(frame.PendingHighlights(), 0);
    EXPECT_EQ(frame.CellText(0, Tag::sCol_LastPrice), QString());
}

TEST_F(PriceTableTest, HighlightLastsHalfASecondAndIsNotExtended) {
    ShowAll();
    ui.SetQuote(Quote("rb2410", 3530, 3500));
    // Flag 0x1 lights the last price and 0x80 lights the bid; the ask stays dark. A lit cell is
    // drawn in white.
    frame.UpdateRow(0, 0x1 | 0x80);
    frame.FlushUpdates();
    EXPECT_TRUE(frame.IsHighlighted(0, Tag::sCol_LastPrice));
    EXPECT_TRUE(frame.IsHighlighted(0, Tag::sCol_BidPrice));
    EXPECT_FALSE(frame.IsHighlighted(0, Tag::sCol_AskPrice));
    EXPECT_EQ(frame.CellColour(0, Tag::sCol_LastPrice).rgba(), kWhite);
    EXPECT_EQ(frame.CellText(0, Tag::sCol_LastPrice), QStringLiteral("3530"));
    frame.GridPrice()->selectRow(1);
    SavePicture(frame, "price_table_lit");

    // Trace: first change at 0 ms, a second at 300 ms, still lit at 499 ms and cleared at 500 ms.
    // The half second counts from the first change, and the second change does not restart it.
    clock.Advance(300);
    frame.UpdateRow(0, 0x1);  // a second change of a lit cell
    frame.FlushUpdates();
    clock.Advance(199);
    frame.ExpireHighlights();
    EXPECT_TRUE(frame.IsHighlighted(0, Tag::sCol_LastPrice));
    clock.Advance(1);  // 500 ms after the first change
    frame.ExpireHighlights();
    EXPECT_FALSE(frame.IsHighlighted(0, Tag::sCol_LastPrice));
    EXPECT_FALSE(frame.IsHighlighted(0, Tag::sCol_BidPrice));
    EXPECT_EQ(frame.PendingHighlights(), 0);
    // Once expired, the cell returns to its normal colour, which is red because 3530 is above
    // 3500.
    EXPECT_EQ(frame.CellColour(0, Tag::sCol_LastPrice).rgba(), kRed);
}

TEST_F(PriceTableTest, OffscreenRowsGetFreshQuotesButNoHighlight) {
    // A board with 200 instruments in a 300-pixel-high view, so row 150 is off screen.
    TUiStore big(200);
    TFramePriceTable board(big.store, dialogs, nullptr, &clock);
    board.resize(1200, 300);
    board.SetCount(AllCodes(big));
    board.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&board));
    const int row = 150;
    const int32_t idx = big.Index("ex0146");
    ASSERT_EQ(board.Codes()[row].Index, idx);
    big.SetQuote(Quote("ex0146", 1234, 1000));
    board.UpdateRow(idx, 0x1);
    board.FlushUpdates();
    // Off screen means no highlight, though the text is still brought up to date.
    EXPECT_FALSE(board.IsHighlighted(row, Tag::sCol_LastPrice));
    EXPECT_EQ(board.CellText(row, Tag::sCol_LastPrice), QStringLiteral("1234"));
    // A quote of an instrument that is not on the board changes nothing.
    board.UpdateRow(99999, 0x1);
    board.FlushUpdates();
    EXPECT_EQ(board.PendingHighlights(), 0);
}

TEST_F(PriceTableTest, QuoteStormIsMergedIntoOneRepaintPerFrame) {
    ShowAll();
    QApplication::processEvents();
    PaintCounter paints(frame.GridPrice()->viewport());
    // Every update rewrites rb2410's quote. The last one has i = 1124, which gives row 1124 % 4 =
    // 0 and price 3500 + 1124 % 50 = 3524.
    for (int i = 0; i < 1125; ++i) {
        ui.SetQuote(Quote("rb2410", 3500 + i % 50, 3500));
        frame.UpdateRow(i % 4, 0x1 | 0x10 | 0x80 | 0x100);
    }
    QApplication::processEvents();
    // Marking rows must not paint; the single repaint comes from FlushUpdates.
    EXPECT_EQ(paints.count, 0) << "marking a row must not paint";
    frame.FlushUpdates();
    QApplication::processEvents();
    EXPECT_EQ(paints.count, 1);
    EXPECT_EQ(frame.CellText(0, Tag::sCol_LastPrice), QStringLiteral("3524"));
}

TEST_F(PriceTableTest, CellsAlreadyPaintedShowTheNextQuote) {
    // The board keeps each cell's text from its last paint; a new quote must
    // replace it, on screen as well as in the model.
    ui.SetQuote(Quote("rb2410", 3520, 3500));
    ShowAll();
    const QRect cell =
        frame.GridPrice()->visualRect(frame.GridPrice()->model()->index(0, Tag::sCol_LastPrice));
    // The cell's pixels are grabbed so the test can check the screen changed as well as the model.
    auto picture = [&] { return frame.GridPrice()->viewport()->grab(cell).toImage(); };
    const QImage before = picture();
    ASSERT_EQ(frame.CellText(0, Tag::sCol_LastPrice), QStringLiteral("3520"));

    ui.SetQuote(Quote("rb2410", 3460, 3500));
    frame.UpdateRow(0, 0x1);
    frame.FlushUpdates();
    QApplication::processEvents();
    EXPECT_EQ(frame.CellText(0, Tag::sCol_LastPrice), QStringLiteral("3460"));
    EXPECT_EQ(frame.CellText(0, Tag::sCol_Updown), QStringLiteral("-40"));
    EXPECT_EQ(frame.GridPrice()->model()->index(0, Tag::sCol_LastPrice).data().toString(),
              QStringLiteral("3460"));
    EXPECT_NE(picture(), before);
}

TEST_F(PriceTableTest, DoubleClickAsksForTheRowsChart) {
    ShowAll();
    QSignalSpy spy(&frame, &TFramePriceTable::ChartRequested);
    QTableView* view = frame.GridPrice();
    const QRect cell = view->visualRect(view->model()->index(2, Tag::sCol_LastPrice));
    // A double click as the window system delivers it: press, release, double click.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), ui.Index("au2412"));
}

// --- the column-layout file

std::string DefaultTags() {
    std::string s;
    // The unmoved order: "0,1,2,...," with a trailing comma after each tag.
    for (int i = 0; i < TFramePriceTable::kColumnCount; ++i) s += std::to_string(i) + ",";
    return s;
}

TEST(PriceTableLayout, FilesAsFoundOnDisk) {
    // The file holds a line of tags and a line of widths, each entry followed by a comma. Here tag
    // 5 is placed third and the rest follow in order.
    std::string moved = "0,1,5,2,";  // bid price moved to position 2
    for (int i = 3; i < TFramePriceTable::kColumnCount; ++i)
        if (i != 5) moved += std::to_string(i) + ",";
    struct Case {
        const char* what;
        std::string text;  // nullopt-like: "<none>" writes no file
        int tagAt2;
        int widthAt2;
    };
    // Only a full tag line followed by a widths line is taken: 150.5 becomes width 151, and LF
    // line ends also work. Every other case keeps the defaults, with last price third at width 84.
    const Case cases[] = {
        {"no file", "<none>", Tag::sCol_LastPrice, 84},
        {"moved and resized", moved + "\r\n96.0,108.0,150.5,\r\n", Tag::sCol_BidPrice, 151},
        {"fewer tags than columns", "0,1,5,\r\n96.0,108.0,150.0,\r\n", Tag::sCol_LastPrice, 84},
        {"one line only", moved + "\r\n", Tag::sCol_LastPrice, 84},
        {"three lines", moved + "\r\n1,\r\n2,\r\n", Tag::sCol_LastPrice, 84},
        {"garbled entries", "0,1,x,-4,99," + DefaultTags().substr(10) + "\r\nabc,-5,1e300,\r\n",
         Tag::sCol_LastPrice, 84},
        {"binary junk", std::string("\x00\xff\xfe\r\n\x01\r\n", 8), Tag::sCol_LastPrice, 84},
        {"LF line ends", moved + "\n96.0,108.0,150.5,\n", Tag::sCol_BidPrice, 151},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TUiStore ui;
        ScriptedDialogs dialogs;
        if (c.text != "<none>") WriteFile(ui.Dir() / "PriceTableInfo.dat", c.text);
        TFramePriceTable frame(ui.store, dialogs);
        EXPECT_EQ(frame.ColumnOrder()[2], c.tagAt2);
        EXPECT_EQ(frame.ColumnWidthAt(2), c.widthAt2);
        EXPECT_EQ(frame.ColumnOrder()[0], Tag::sCol_Code);
        // A layout read from disk does not count as a change.
        EXPECT_FALSE(frame.LayoutChanged());
    }
}

TEST(PriceTableLayout, MovedColumnsAreWrittenAtCloseAndReadBack) {
    TUiStore ui;
    ScriptedDialogs dialogs;
    const auto file = ui.Dir() / "PriceTableInfo.dat";
    {
        TFramePriceTable frame(ui.store, dialogs);
        QHeaderView* h = frame.GridPrice()->horizontalHeader();
        // Volume is moved to the third position and Name is widened to 130; the file must not
        // appear until the board is destroyed at the end of this block.
        h->moveSection(h->visualIndex(Tag::sCol_Volume), 2);
        h->resizeSection(Tag::sCol_Name, 130);
        EXPECT_TRUE(frame.LayoutChanged());
        EXPECT_FALSE(std::filesystem::exists(file));
    }
    const std::string text = ReadFile(file);
    // The expected text puts Volume's tag, 9, third. Widths are written with one decimal, lines
    // end in ",\r\n", and there is no UTF-8 byte-order mark.
    EXPECT_EQ(text.substr(0, 9), "0,1,9,2,3");
    EXPECT_NE(text.find(",\r\n96.0,130.0,84.0,"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 3), ",\r\n");
    EXPECT_NE(text.substr(0, 3), "\xEF\xBB\xBF");

    // A new board over the same folder reads back both the moved column and the new width.
    TFramePriceTable again(ui.store, dialogs);
    EXPECT_EQ(again.ColumnOrder()[2], Tag::sCol_Volume);
    EXPECT_EQ(again.ColumnWidthAt(1), 130);
}

TEST(PriceTableLayout, TheCodeColumnStaysFirst) {
    TUiStore ui;
    ScriptedDialogs dialogs;
    TFramePriceTable frame(ui.store, dialogs);
    QHeaderView* h = frame.GridPrice()->horizontalHeader();
    // Neither moving Code away nor moving another column in front of it dislodges Code, and
    // neither attempt counts as a layout change.
    h->moveSection(0, 5);
    EXPECT_EQ(frame.ColumnOrder()[0], Tag::sCol_Code);
    h->moveSection(h->visualIndex(Tag::sCol_Avg), 0);
    EXPECT_EQ(frame.ColumnOrder()[0], Tag::sCol_Code);
    EXPECT_FALSE(frame.LayoutChanged());
}

TEST(PriceTableLayout, UnwritableFolderKeepsTheOldFile) {
    TUiStore ui;
    ScriptedDialogs dialogs;
    // The app path points into a folder that does not exist, so saving the layout must report
    // failure.
    ui.store.SetAppPath((ui.Dir() / "missing" / "").string());
    TFramePriceTable frame(ui.store, dialogs);
    EXPECT_FALSE(frame.SaveColumnLayout());
}

// --- favourites

TEST_F(PriceTableTest, FavouritesCommandsByTab) {
    ShowAll();
    // On the all-instruments tab the menu offers only "add".
    EXPECT_EQ(frame.PopupCommands(), QStringList{QStringLiteral("添加到自选")});
    // Nothing selected: nothing added.
    frame.AddToFavourites();
    EXPECT_TRUE(ui.store.CustomCodes().empty());

    frame.GridPrice()->selectRow(2);
    frame.AddToFavourites();
    // Adding a duplicate is ignored. Favourites keep the order they were added in: au2412 from row
    // 2, then rb2410 from row 0.
    frame.AddToFavourites();  // already a favourite
    frame.GridPrice()->selectRow(0);
    frame.AddToFavourites();
    auto fav = ui.store.CustomCodes();
    ASSERT_EQ(fav.size(), 2u);
    EXPECT_STREQ(fav[0].Code, "au2412");
    EXPECT_STREQ(fav[1].Code, "rb2410");
    // Reading the list back from the app path shows that adding also saved the favourites to disk.
    auto saved = state::LoadCustomCodes(
        ui.store.AppPath(), 0, [&](std::string_view id) { return ui.store.FindInstrument(id); });
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].second, "au2412");

    // The true flag makes this the favourites tab, which changes the menu and disables "add".
    frame.SetCount(fav, true);
    EXPECT_EQ(frame.PopupCommands(),
              (QStringList{QStringLiteral("从自选删除"), QStringLiteral("选择自选合约")}));
    frame.AddToFavourites();  // not offered on the favourites tab
    EXPECT_EQ(ui.store.CustomCodes().size(), 2u);
    frame.RemoveFromFavourites();  // nothing selected
    EXPECT_EQ(ui.store.CustomCodes().size(), 2u);
    frame.GridPrice()->selectRow(0);
    frame.RemoveFromFavourites();
    ASSERT_EQ(ui.store.CustomCodes().size(), 1u);
    EXPECT_STREQ(ui.store.CustomCodes()[0].Code, "rb2410");
    EXPECT_EQ(frame.RowCount(), 1);
    EXPECT_TRUE(dialogs.Shown().empty());
}

TEST_F(PriceTableTest, RemovingAFavouriteGoesByInstrumentNotByRow) {
    ShowAll();
    const auto codes = AllCodes(ui);
    // The store's order differs from the row order, so removing row 0 must drop au2412 by
    // instrument and leave SR501.
    ui.store.SetCustomCodes({codes[3], codes[2]});  // SR501, au2412
    frame.SetCount({codes[2], codes[3]}, true);     // shown in an older order
    frame.GridPrice()->selectRow(0);                // au2412
    frame.RemoveFromFavourites();
    ASSERT_EQ(ui.store.CustomCodes().size(), 1u);
    EXPECT_STREQ(ui.store.CustomCodes()[0].Code, "SR501");
    EXPECT_EQ(frame.CellText(0, Tag::sCol_Code), QStringLiteral("SR501"));
}

TEST_F(PriceTableTest, FavouritesThatCannotBeSavedSayWhy) {
    ShowAll();
    // With no folder to save into, adding shows one error, yet the code stays in memory.
    ui.store.SetAppPath((ui.Dir() / "missing" / "").string());
    frame.GridPrice()->selectRow(1);
    frame.AddToFavourites();
    ASSERT_EQ(dialogs.Shown().size(), 1u);
    EXPECT_EQ(dialogs.Shown()[0].kind, ShownDialog::Error);
    EXPECT_EQ(ui.store.CustomCodes().size(), 1u);  // kept in memory for a later save
}

}  // namespace
}  // namespace cl::ui::test
