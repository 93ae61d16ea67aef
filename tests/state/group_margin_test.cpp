/*
 * Checks how margin is grouped and charged. MarginGroupOf picks a book for each instrument,
 * AddGroupMargin and SetGroupMargin keep one margin record per group, and RecalcCurrMargin charges
 * each record either both its sides or only its larger side. The last test adds a locked position
 * through its details and rebuilds it, to check the same charging.
 */
#include "state/group_margin.h"

#include <gtest/gtest.h>

#include "net/ctp_text.h"
#include "state/position_calc.h"
#include "store_fixture.h"

namespace cl::state {
namespace {

using cl::net::Raw;
using cl::net::WriteRaw;
using test::Instrument;

// The product group wins, then the larger-side flag, then the exchange decides between the
// instrument's own book and the shared "*" book.
TEST(GroupMarginTest, GroupOfAnInstrument) {
    TMarketData m;
    m.InstrumentList.push_back(Instrument("rb2410", "rb", "SHFE"));
    m.InstrumentList.push_back(Instrument("cu2410", "cu", "SHFE"));
    m.InstrumentList.push_back(Instrument("SR501", "SR", "CZCE"));
    m.InstrumentList.push_back(Instrument("TA501", "TA", "CZCE"));
    // Only this instrument has the larger-side flag, so only it books under its product ID.
    m.InstrumentList.back().MaxMarginSideAlgorithm = '1';
    m.RebuildInstrumentIndex();
    CThostFtdcProductGroupField g{};
    WriteRaw(g.ProductID, "rb");
    WriteRaw(g.ProductGroupID, "ferrous");
    m.ProductGroupList.push_back(g);

    EXPECT_EQ(MarginGroupOf(m, 0), "ferrous");
    EXPECT_EQ(MarginGroupOf(m, 1), "cu2410");  // outside CZCE: the instrument
    EXPECT_EQ(MarginGroupOf(m, 2), "*");       // CZCE, no group, two-sided
    EXPECT_EQ(MarginGroupOf(m, 3), "TA");      // larger side by product
    // An index past the list gives an empty group, not an error.
    EXPECT_EQ(MarginGroupOf(m, 9), "");
}

// The fixture adds a CZCE sugar contract with no product group, so its margin books under "*" and
// charges both sides.
class GroupMarginCalcTest : public test::CalcTest {
  protected:
    GroupMarginCalcTest() {
        store.AddOrUpdateInstrument(Instrument("SR501", "SR", "CZCE", 10));
        sr = store.FindInstrument("SR501");
    }
    // Returns a copy of the margin records, so a test can check them after the store has changed
    // again.
    std::vector<TMarginRecord> Groups() {
        return store.WithAccount([](const TAccountData& a) { return a.MarginRecordList; });
    }
    int32_t sr = -1;
};

TEST_F(GroupMarginCalcTest, CzceInstrumentWithoutGroupBooksUnderStar) {
    AddGroupMargin(store, sr, '0', 100);
    AddGroupMargin(store, sr, '1', 40);
    auto groups = Groups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(Raw(groups[0].Margin.ProductGroupID), "*");
    EXPECT_FALSE(groups[0].isMaxSide);
    EXPECT_DOUBLE_EQ(groups[0].Margin.LongUseMargin, 100);
    EXPECT_DOUBLE_EQ(groups[0].Margin.ShortUseMargin, 40);
    RecalcCurrMargin(store);
    // 100 long plus 40 short: the "*" group charges both sides, not the larger one.
    EXPECT_DOUBLE_EQ(Account().CurrMargin, 140);
}

TEST_F(GroupMarginCalcTest, GroupsComeAndGoWithTheirMargin) {
    // Adding zero or a negative amount to a group that has no record creates no record.
    AddGroupMargin(store, sr, '0', 0);  // nothing to book: no record
    AddGroupMargin(store, sr, '1', -5);
    EXPECT_TRUE(Groups().empty());
    AddGroupMargin(store, sr, '0', 100);
    // The record is dropped once both sides are back to 0, not kept as an empty group.
    AddGroupMargin(store, sr, '0', -100);  // sides sum to 0: removed
    EXPECT_TRUE(Groups().empty());
}

TEST_F(GroupMarginCalcTest, QueriedGroupsChargeTheirLargerSide) {
    CThostFtdcInvestorProductGroupMarginField g{};
    WriteRaw(g.ProductGroupID, "ferrous");
    g.LongUseMargin = 300;
    g.ShortUseMargin = 200;
    SetGroupMargin(store, g);
    AddGroupMargin(store, sr, '0', 50);
    RecalcCurrMargin(store);
    // Ferrous charges max(300, 200) = 300, and "*" adds 50, giving 350.
    EXPECT_DOUBLE_EQ(Account().CurrMargin, 350);

    g.ShortUseMargin = 400;  // replaces the margin, keeps the record's kind
    SetGroupMargin(store, g);
    RecalcCurrMargin(store);
    // The larger side is now the short 400, so 400 + 50 = 450.
    EXPECT_DOUBLE_EQ(Account().CurrMargin, 450);
    auto groups = Groups();
    ASSERT_EQ(groups.size(), 2u);
    // The queried group comes first and is the larger-side kind; the "*" record from
    // AddGroupMargin is the second.
    EXPECT_TRUE(groups[0].isMaxSide);
}

// A lock (one lot long, one short) rebuilt from its details costs only the
// larger side where the group nets the two sides, and both sides elsewhere.
TEST(GroupMarginRebuildTest, LocksCostTheLargerSideWhereTheGroupNetsThem) {
    struct Case {
        const char* what;
        const char* exchange;
        char maxMarginSideAlgorithm;
        const char* productGroup;
        double currMargin;
    };
    // Each case holds 100 long and 40 short: a group that nets the sides charges 100, the others
    // charge 140.
    const Case cases[] = {
        {"larger-side product", "SHFE", '1', "", 100},
        {"product group", "DCE", '0', "ferrous", 100},
        {"own instrument", "DCE", '0', "", 140},
        {"CZCE without a group", "CZCE", '0', "", 140},
    };
    for (const Case& k : cases) {
        TTradeStore store(false);
        store.SetServerIndex(kServerDomestic);
        CThostFtdcInstrumentField inst = Instrument("rb2410", "rb", k.exchange, 10);
        inst.MaxMarginSideAlgorithm = k.maxMarginSideAlgorithm;
        store.AddOrUpdateInstrument(inst);
        // An empty name means no product group is added, so the exchange and the larger-side flag
        // decide the book.
        if (*k.productGroup) {
            CThostFtdcProductGroupField g{};
            WriteRaw(g.ProductID, "rb");
            WriteRaw(g.ProductGroupID, k.productGroup);
            store.AddProductGroup(g);
        }
        store.RebuildInstrumentIndex();
        store.SetTradingDay("20240601");
        for (auto [direction, margin] : {std::pair{'0', 100.0}, std::pair{'1', 40.0}}) {
            CThostFtdcInvestorPositionDetailField d{};
            WriteRaw(d.InstrumentID, "rb2410");
            WriteRaw(d.OpenDate, "20240601");
            WriteRaw(d.TradingDay, "20240601");
            // Each detail gets its own TradeID, so the two lots stay separate details.
            WriteRaw(d.TradeID, direction == '0' ? "1" : "2");
            d.HedgeFlag = '1';
            d.Direction = direction;
            d.Volume = 1;
            d.OpenPrice = 3500;
            d.Margin = margin;
            AddPositionDetail(store, d);
        }
        // CurrMargin comes only from this rebuild, from the details' own margins.
        RebuildPositions(store);
        EXPECT_DOUBLE_EQ(store.GetTradingAccount().CurrMargin, k.currMargin) << k.what;
    }
}

}  // namespace
}  // namespace cl::state
