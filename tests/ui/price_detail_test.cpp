// The selected instrument's texts: the price detail, the book, the order
// panel's live prices and the funds strip, each rewritten only by the flags
// that name it.
#include "ui/price_detail.h"

#include <gtest/gtest.h>

#include <QTest>

#include "state/price_kinds.h"
#include "ui/display_format.h"
#include "ui/fund_strip.h"
#include "ui/order_panel.h"
#include "ui_store.h"

namespace cl::ui::test {
namespace {

uint32_t Colour(const QLabel* l) {
    return l->palette().color(QPalette::WindowText).rgba();
}

TEST(PriceDetail, OnlyMinusOneRewritesTheLimitsAndPreviousSettlement) {
    TUiStore ui;
    TPriceDetail detail(ui.store);
    const int32_t rb = ui.Index("rb2410");
    detail.ResetPriceText(rb, -1);
    EXPECT_EQ(detail.Text_Detail_Name->text(), QStringLiteral("螺纹钢2410"));
    EXPECT_EQ(detail.Text_Detail_Code->text(), QStringLiteral("rb2410"));
    EXPECT_EQ(detail.Text_Detail_UpperLimitPrice->text(), QStringLiteral("3850"));
    EXPECT_EQ(detail.Text_Detail_PreSettle->text(), QStringLiteral("3500"));

    // A new day's quote: every flag but -1 leaves the three texts alone.
    auto q = Quote("rb2410", 3700, 3600);
    ui.SetQuote(q);
    detail.ResetPriceText(rb, 0x3FFFF);
    EXPECT_EQ(detail.Text_Detail_New->text(), QStringLiteral("3700"));
    EXPECT_EQ(detail.Text_Detail_UpperLimitPrice->text(), QStringLiteral("3850"));
    EXPECT_EQ(detail.Text_Detail_LowerLimitPrice->text(), QStringLiteral("3150"));
    EXPECT_EQ(detail.Text_Detail_PreSettle->text(), QStringLiteral("3500"));
    detail.ResetPriceText(rb, -1);
    EXPECT_EQ(detail.Text_Detail_UpperLimitPrice->text(), QStringLiteral("3960"));
    EXPECT_EQ(detail.Text_Detail_LowerLimitPrice->text(), QStringLiteral("3240"));
    EXPECT_EQ(detail.Text_Detail_PreSettle->text(), QStringLiteral("3600"));
}

TEST(PriceDetail, FlagsRewriteOnlyTheirTexts) {
    TUiStore ui;
    const int32_t rb = ui.Index("rb2410");
    auto q = Quote("rb2410", 3530, 3500);
    q.BidPrice1 = 3528;
    q.BidVolume1 = 40;
    q.OpenPrice = 3490;
    q.Volume = 5000;
    struct Case {
        int32_t flag;
        const char* label;
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {0x1, "Text_Detail_New", "3520", "3530"},
        {0x2, "Text_Detail_OpenPrice", "3500", "3490"},
        {0x10, "Text_Detail_Volume", "1200", "5000"},
        {0x80, "Text_Detail_Bid", "3519 / 12", "3528 / 40"},
        {0x80, "Text_5D_BidPrice1", "3519", "3528"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ui.SetQuote(Quote("rb2410", 3520, 3500));
        TPriceDetail detail(ui.store);
        detail.ResetPriceText(rb, -1);
        const QLabel* l = detail.findChild<QLabel*>(QString::fromLatin1(c.label));
        ASSERT_NE(l, nullptr);
        ui.SetQuote(q);
        detail.ResetPriceText(rb, c.flag == 0x1 ? 0x2 : 0x1);  // another text's flag
        EXPECT_EQ(l->text().toStdString(), c.before);
        detail.ResetPriceText(rb, c.flag);
        EXPECT_EQ(l->text().toStdString(), c.after);
    }
}

TEST(PriceDetail, ChangeColoursAndEmptyBookLevels) {
    TUiStore ui;
    TPriceDetail detail(ui.store);
    struct Case {
        double last;
        uint32_t colour;
        const char* rate;
    };
    const Case cases[] = {
        {3500, kGreen, "0.00"},  // unchanged is green, not white
        {3535, kCrimson, "1.00"},
        {3465, kGreen, "-1.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last);
        ui.SetQuote(Quote("rb2410", c.last, 3500));
        detail.ResetPriceText(ui.Index("rb2410"), -1);
        for (QLabel* l :
             {detail.Text_Detail_New, detail.Text_Detail_Updown, detail.Text_Detail_UpdownRate})
            EXPECT_EQ(Colour(l), c.colour) << l->objectName().toStdString();
        EXPECT_EQ(detail.Text_Detail_UpdownRate->text().toStdString(), c.rate);
    }
    // Levels 2 to 5 hold nothing: blank, not a green zero.
    EXPECT_EQ(detail.Text_5D_BidPrice[1]->text(), QString());
    EXPECT_EQ(detail.Text_5D_AskVolume[4]->text(), QString());
    EXPECT_EQ(detail.Text_5D_AskPrice[0]->text(), QStringLiteral("3466"));  // the last case's ask
    SavePicture(detail, "price_detail");

    // The book moved to a page of the main window's own is still written.
    QWidget page;
    detail.Book->setParent(&page);
    ui.SetQuote(Quote("rb2410", 3535, 3500));
    detail.ResetPriceText(ui.Index("rb2410"), 0x100);
    EXPECT_EQ(detail.Text_5D_AskPrice[0]->text(), QStringLiteral("3536"));

    // An instrument the store does not know empties the panel.
    detail.ResetPriceText(9999, -1);
    EXPECT_EQ(detail.Text_Detail_New->text(), QString());
    EXPECT_EQ(detail.Text_Detail_Code->text(), QString());
    EXPECT_EQ(detail.Text_5D_AskPrice[0]->text(), QString());
}

// Counts the layout requests a widget receives.
class LayoutRequests : public QObject {
  public:
    explicit LayoutRequests(QWidget* w) { w->installEventFilter(this); }
    int count = 0;

  protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::LayoutRequest) ++count;
        return false;
    }
};

TEST(PriceDetail, NewValuesLayNothingOutUnlessTheyNeedRoom) {
    TUiStore ui;
    TPriceDetail detail(ui.store);
    detail.resize(260, 480);
    detail.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&detail));
    const int32_t rb = ui.Index("rb2410");
    detail.ResetPriceText(rb, -1);
    // A selection may lay the panel out, one level per turn of the loop.
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
    LayoutRequests panel(&detail), values(detail.Detail), book(detail.Book);

    // The storm's case: prices of the same width, every frame.
    for (int i = 0; i < 5; ++i) {
        ui.SetQuote(Quote("rb2410", 3501 + i, 3500));
        detail.ResetPriceText(rb, 0x3FFFF);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(detail.Text_Detail_New->text(), QStringLiteral("3505"));
    EXPECT_EQ(panel.count + values.count + book.count, 0);

    // A price far wider than the column: the value widens, nothing is cut.
    ui.SetQuote(Quote("rb2410", 123456789, 3500));
    detail.ResetPriceText(rb, 0x1 | 0x80);
    QCoreApplication::processEvents();
    for (QLabel* l : {detail.Text_Detail_New, detail.Text_Detail_Bid, detail.Text_5D_BidPrice[0]}) {
        SCOPED_TRACE(l->objectName().toStdString());
        EXPECT_GE(l->width(), l->fontMetrics().horizontalAdvance(l->text()));
        EXPECT_LE(l->geometry().right(), l->parentWidget()->width());
    }
    // The next instrument starts from the narrow columns again.
    const int wide = detail.Text_Detail_New->width();
    detail.ResetPriceText(ui.Index("au2412"), -1);
    EXPECT_LT(detail.Text_Detail_New->width(), wide);
}

TEST(OrderPanel, PricesOfTheKindAndTheInstrumentsPriceBoxes) {
    TUiStore ui;
    TOrderPanel panel(ui.store);
    const int32_t au = ui.Index("au2412");
    panel.ResetPriceText(au, -1);
    EXPECT_EQ(panel.Edit_Code->text(), QStringLiteral("au2412  黄金2412"));
    EXPECT_EQ(panel.edt_Code_Normal->text(), panel.Edit_Code->text());
    EXPECT_EQ(panel.SB_Order_Price->decimals(), 2);
    EXPECT_DOUBLE_EQ(panel.SB_Order_Price->singleStep(), 0.02);
    EXPECT_DOUBLE_EQ(panel.SB_Order_Price->value(), 560.5);
    EXPECT_DOUBLE_EQ(panel.SB_Order_Price->maximum(), 616.55);
    EXPECT_DOUBLE_EQ(panel.NBox_OrderPrice->minimum(), 504.45);
    EXPECT_EQ(panel.Text_PV_Buy->text(), QStringLiteral("559.5 / 12"));
    EXPECT_EQ(panel.Text_PV_Sell->text(), QStringLiteral("561.5 / 7"));

    struct Case {
        int32_t kind;
        const char* label;
        const char* buy;
        const char* sell;
    };
    const Case cases[] = {
        {0, "对手价", "561.5", "559.5"},
        {1, "挂单价", "559.5", "561.5"},
        {2, "最新价", "560.5", "560.5"},
        {3, "涨跌停", "616.55", "504.45"},  // what a click at this kind would send
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        panel.SetPriceKind(c.kind);
        EXPECT_EQ(panel.PriceKind(), c.kind);
        EXPECT_EQ(panel.Text_OrderPrice->text().toStdString(), c.label);
        EXPECT_EQ(panel.Text_Btn_Buy->text().toStdString(), c.buy);
        EXPECT_EQ(panel.Text_Btn_Sell->text().toStdString(), c.sell);
    }
    panel.CyclePriceKind();
    EXPECT_EQ(panel.PriceKind(), 0);
    panel.SetPriceKind(42);
    EXPECT_EQ(panel.PriceKind(), 0);

    // The ask moves: only the ask flag rewrites the texts that show it.
    auto q = Quote("au2412", 560.5, 560.5);
    q.AskPrice1 = 562;
    ui.SetQuote(q);
    panel.ResetPriceText(au, 0x80);
    EXPECT_EQ(panel.Text_PV_Sell->text(), QStringLiteral("561.5 / 7"));
    panel.ResetPriceText(au, 0x100);
    EXPECT_EQ(panel.Text_PV_Sell->text(), QStringLiteral("562 / 7"));
    EXPECT_EQ(panel.Text_Btn_Buy->text(), QStringLiteral("562"));
    EXPECT_FALSE(panel.Rect_Btn_Close->isEnabled());

    // The standard panel's price labels copy their price into the price box;
    // a click on the kind label cycles the kind.
    QTest::mouseClick(panel.Text_PV_Sell, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(panel.SB_Order_Price->value(), 562);
    QTest::mouseClick(panel.Text_PV_Buy, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(panel.SB_Order_Price->value(), 559.5);
    QTest::mouseClick(panel.Text_OrderPrice, Qt::LeftButton);
    EXPECT_EQ(panel.PriceKind(), 1);
    panel.resize(360, 230);
    SavePicture(panel, "order_panel");
    panel.TabControl_OrderPanel->setCurrentIndex(1);
    SavePicture(panel, "order_panel_normal");
    // The offset frame says what the order does: dark red open, dark green
    // close, dark blue close today; the submit button red buy, green sell.
    auto* frame = panel.findChild<QWidget*>(QStringLiteral("GroupBox_Offset"));
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->styleSheet().contains(QStringLiteral("#8b0000")));
    panel.RB_Close->setChecked(true);
    EXPECT_TRUE(frame->styleSheet().contains(QStringLiteral("#006400")));
    panel.RB_CloseToday->setChecked(true);
    EXPECT_TRUE(frame->styleSheet().contains(QStringLiteral("#00008b")));
    panel.RB_Order_Sell->setChecked(true);
    EXPECT_TRUE(panel.Rect_Btn_Order->styleSheet().contains(QStringLiteral("#409f5f")));
}

TEST(OrderPanel, ForeignServiceAndMissingLimits) {
    TUiStore ui;
    ui.store.SetServerIndex(state::kServerForeign);
    TOrderPanel panel(ui.store);
    panel.SetPriceKind(state::kPriceLimit);
    EXPECT_EQ(panel.PriceKind(), 0);
    for (int i = 0; i < 3; ++i) panel.CyclePriceKind();
    EXPECT_EQ(panel.PriceKind(), 0);

    auto q = Quote("rb2410", 3520, 3500);
    q.UpperLimitPrice = 0;
    q.LowerLimitPrice = 0;
    ui.SetQuote(q);
    panel.ResetPriceText(ui.Index("rb2410"), -1);
    EXPECT_DOUBLE_EQ(panel.SB_Order_Price->maximum(), 999999);
    EXPECT_DOUBLE_EQ(panel.SB_Order_Price->value(), 3520);
    ui.store.SetServerIndex(state::kServerDomestic);
    panel.ResetPriceText(ui.Index("rb2410"), -1);
    // No limits yet: the box is not squeezed to 0..0.
    EXPECT_DOUBLE_EQ(panel.SB_Order_Price->value(), 3520);
    EXPECT_DOUBLE_EQ(panel.NBox_OrderPrice->value(), 3520);
}

TEST(FundStrip, KindOneWritesAllSixAndProfitsAreColoured) {
    TUiStore ui;
    CThostFtdcTradingAccountField a{};
    a.Balance = 1000123.6;
    a.Available = 900000.4;
    a.CurrMargin = 100000;
    a.CloseProfit = -250;
    a.PositionProfit = 320.5;
    a.Commission = 12.3;
    ui.store.SetTradingAccount(a);
    TFundStrip strip(ui.store);
    strip.SetFundText(0);
    EXPECT_EQ(strip.Text_Fund_Balance->text(), QStringLiteral("1000124"));
    EXPECT_EQ(strip.Text_Fund_Aviable->text(), QStringLiteral("900000"));
    EXPECT_EQ(strip.Text_Fund_PosProfit->text(), QStringLiteral("321"));  // halves away from 0
    EXPECT_EQ(Colour(strip.Text_Fund_PosProfit), kCrimson);
    EXPECT_EQ(strip.Text_Fund_Margin->text(), QStringLiteral("0"));  // kind 0 leaves it
    strip.SetFundText(1);
    EXPECT_EQ(strip.Text_Fund_Margin->text(), QStringLiteral("100000"));
    EXPECT_EQ(strip.Text_Fund_Fare->text(), QStringLiteral("12"));
    EXPECT_EQ(strip.Text_Fund_CloseProfit->text(), QStringLiteral("-250"));
    EXPECT_EQ(Colour(strip.Text_Fund_CloseProfit), kGreen);
    strip.resize(760, 28);
    SavePicture(strip, "fund_strip");
}

}  // namespace
}  // namespace cl::ui::test
