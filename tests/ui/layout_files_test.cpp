// The layout files: clamped positions, the K-line panes' pairs, case-blind
// sections, and files that are garbled or missing.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "../state/full_disk.h"
#include "ui/layout_files.h"

namespace cl::ui::test {
namespace {

namespace fs = std::filesystem;

// Each test gets its own directory, named by process id and test name, so tests never read each
// other's layout files; the directory is emptied before use and removed afterwards.
class LayoutFilesTest : public ::testing::Test {
  protected:
    LayoutFilesTest()
        : dir(fs::temp_directory_path() /
              ("cl_layout_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        // Removing first means a directory left by an earlier run of the same test does not leak
        // its files into this one.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~LayoutFilesTest() override { fs::remove_all(dir); }
    void Write(const char* name, const std::string& text) {
        // Binary mode writes the text byte for byte, with no newline translation; the temporary
        // stream is flushed and closed when the statement ends.
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    // Reads against a 1920 by 1080 screen, which is the bound the position cases below are clamped
    // to.
    std::optional<TMainLayout> Read() { return ReadMainConfig(dir.string(), {}, 1920, 1080); }

    fs::path dir;
};

TEST_F(LayoutFilesTest, PositionsOffTheScreenOpenAtZero) {
    struct Case {
        const char* text;
        int top, left;
    };
    // Top=-5 gives 0, and Left=2500 is past 1920 so it gives 0; 1081 and -1 both give 0; 1080 and
    // 1920 are kept, so the screen size itself is allowed; text or empty values give 0. The
    // lower-case section and keys show that names match without case.
    const Case cases[] = {
        {"[Main]\nTop=-5\nLeft=30\n", 0, 30},  {"[Main]\nTop=40\nLeft=2500\n", 40, 0},
        {"[main]\ntop=1081\nleft=-1\n", 0, 0}, {"[Main]\nTop=1080\nLeft=1920\n", 1080, 1920},
        {"[Main]\nTop=abc\nLeft=\n", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Write(kMainConfigFile, c.text);
        const auto l = Read();
        ASSERT_TRUE(l);
        EXPECT_EQ(c.top, l->Top);
        EXPECT_EQ(c.left, l->Left);
    }
}

TEST_F(LayoutFilesTest, PanesStopAtTheFirstEmptyMainAndSubDefaultsToMacd) {
    // [Kline] fills pane 0 and [KlineSub] numbers the rest from 1. Main3 is empty, so reading
    // stops there and Main4/Sub4 are never seen. Pane 2 has no Sub2, so it gets MACD.
    Write(kMainConfigFile,
          "[Kline]\nMain=均线主图\nSub=MA\n"
          "[KlineSub]\nMain1=副图指标\nSub1=KDJ\nMain2=副图指标\nMain3=\nSub3=RSI\n"
          "Main4=副图指标\nSub4=WR\n");
    const auto l = Read();
    ASSERT_TRUE(l);
    ASSERT_EQ(3u, l->Panes.size());
    EXPECT_EQ("均线主图", l->Panes[0].Main);
    EXPECT_EQ("MA", l->Panes[0].Sub);
    EXPECT_EQ("KDJ", l->Panes[1].Sub);
    EXPECT_EQ("副图指标", l->Panes[2].Main);
    EXPECT_EQ("MACD", l->Panes[2].Sub);
}

TEST_F(LayoutFilesTest, WrittenLayoutReadsBackAndDropsOldPanes) {
    // The stale Main5 pane and the unrelated [Other] section are in the file before the write.
    // Afterwards the stale pane must be gone and the other section must still be there.
    Write(kMainConfigFile, "[KlineSub]\nMain5=old\nSub5=old\n[Other]\nKeep=1\n");
    TMainLayout l;
    l.Top = 12;
    l.Left = 34;
    l.Width = 1300;
    l.Height = 700;
    l.TradePanel = 222;
    l.PriceKind = 2;
    l.Panes = {{"主图", "MA"}, {"副图", "MACD"}};
    ASSERT_TRUE(WriteMainConfig(dir.string(), l));
    const auto back = Read();
    ASSERT_TRUE(back);
    EXPECT_EQ(12, back->Top);
    EXPECT_EQ(34, back->Left);
    EXPECT_EQ(1300, back->Width);
    EXPECT_EQ(700, back->Height);
    EXPECT_EQ(222, back->TradePanel);
    EXPECT_EQ(2, back->PriceKind);
    ASSERT_EQ(2u, back->Panes.size());
    EXPECT_EQ("副图", back->Panes[1].Main);
    std::ifstream in(dir / kMainConfigFile);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(std::string::npos, text.find("Main5"));
    EXPECT_NE(std::string::npos, text.find("Keep"));
    // A successful write leaves no ".tmp" file next to the layout file.
    EXPECT_FALSE(fs::exists(dir / (std::string(kMainConfigFile) + ".tmp")));
}

// Closing the window on a full disk: both layout files keep what the last
// close wrote instead of becoming empty, and the writers say they failed.
TEST_F(LayoutFilesTest, AFullDiskKeepsTheLayoutSavedBefore) {
    TMainLayout l;
    l.Top = 12;
    l.Panes = {{"主图", "MA"}, {"副图", "KDJ"}};
    // Grid name, then column name, then width.
    const TGridWidths widths = {{"gridposition", {{"col1", 80}}}};
    ASSERT_TRUE(WriteMainConfig(dir.string(), l));
    ASSERT_TRUE(WriteGridWidths(dir.string(), widths));
    auto text = [&](const char* name) {
        std::ifstream in(dir / name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    // The exact bytes of both files are kept before the failing writes, so the check afterwards
    // can compare them byte for byte.
    const std::string main = text(kMainConfigFile), grids = text(kGridWidthsFile);
    {
        // The full disk lasts only for this block, so the checks after the closing brace run on a
        // working disk.
        cl::test::FullDisk full;
        l.Top = 99;
        EXPECT_FALSE(WriteMainConfig(dir.string(), l));
        EXPECT_FALSE(WriteGridWidths(dir.string(), {{"gridposition", {{"col1", 120}}}}));
    }
    EXPECT_EQ(main, text(kMainConfigFile));
    EXPECT_EQ(grids, text(kGridWidthsFile));
    // A failed write leaves no temporary files behind either.
    EXPECT_EQ(std::vector<std::string>{}, cl::test::LeftoverTemporaries(dir));
    EXPECT_EQ(12, Read()->Top);
    // The lookup uses different letter case from what was written, yet it still finds 80.
    EXPECT_EQ(80, GridWidth(ReadGridWidths(dir.string()), "GridPosition", "Col1", 0));
}

TEST_F(LayoutFilesTest, MissingOrGarbledFilesGiveDefaults) {
    // With no files at all, Read gives no layout and the grid widths are empty instead of an
    // error.
    EXPECT_FALSE(Read());
    EXPECT_TRUE(ReadGridWidths(dir.string()).empty());
    // The explicit length keeps the embedded NUL bytes, which the C-string constructor would stop
    // at.
    Write(kMainConfigFile, std::string("\x00\xff\xfe[[[=\n\x01Top=9\n", 16));
    const auto l = Read();
    ASSERT_TRUE(l);
    // Garbled content still gives a layout: default width and a single pane whose Main is empty.
    EXPECT_EQ(TMainLayout{}.Width, l->Width);
    ASSERT_EQ(1u, l->Panes.size());
    EXPECT_TRUE(l->Panes[0].Main.empty());
}

TEST_F(LayoutFilesTest, GridWidthsMatchWithoutCaseAndSkipNonNumbers) {
    TGridWidths w;
    w["GridPosition"]["SC_PosCode"] = 88.5;
    w["Grid_Trades"]["SC_TradeTime"] = 70;
    ASSERT_TRUE(WriteGridWidths(dir.string(), w));
    // An unrelated file in the same directory must not disturb reading the grid widths.
    Write("extra.cfg", "");
    auto back = ReadGridWidths(dir.string());
    // The last argument is the fallback returned when the grid or column has no width.
    EXPECT_DOUBLE_EQ(88.5, GridWidth(back, "gridposition", "sc_poscode", 1));
    EXPECT_DOUBLE_EQ(70, GridWidth(back, "Grid_Trades", "SC_TradeTime", 1));
    EXPECT_DOUBLE_EQ(5, GridWidth(back, "Grid_Trades", "SC_Missing", 5));

    // "wide" is not a number and -3 is negative; both are skipped, so their lookups return the
    // fallback 1, while 42 is kept.
    Write(kGridWidthsFile, "[GridPosition]\nSC_A=wide\nSC_B=-3\nSC_C=42\n");
    back = ReadGridWidths(dir.string());
    EXPECT_DOUBLE_EQ(1, GridWidth(back, "GridPosition", "SC_A", 1));
    EXPECT_DOUBLE_EQ(1, GridWidth(back, "GridPosition", "SC_B", 1));
    EXPECT_DOUBLE_EQ(42, GridWidth(back, "GridPosition", "SC_C", 1));
}

}  // namespace
}  // namespace cl::ui::test
