#include "state/calc_terms.h"

#include <gtest/gtest.h>

#include "net/ctp_text.h"
#include "store_fixture.h"

namespace cl::state {
namespace {

// Half cents go to the even cent, also where binary arithmetic put the
// product a hair above or below the half (1.015 is 101.49999... cents,
// 2.345 is 234.50000...03).
TEST(CalcTermsTest, RoundsHalfCentsToEven) {
    const struct {
        double x, rounded;
    } cases[] = {
        {1.015, 1.02},   {2.345, 2.34},   {10.005, 10.00}, {0.125, 0.12}, {0.135, 0.14},
        {-2.345, -2.34}, {-1.015, -1.02}, {1.234, 1.23},   {1.236, 1.24}, {7000.0, 7000.0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(R(c.x), c.rounded) << c.x;
}

// The commission of a copper lot at 70010 (multiple 5, 0.0001 of the value)
// is 35.005: booked as 35.00, as the broker books it.
TEST(CalcTermsTest, CommissionOfAHalfCentRoundsToTheEvenCent) {
    TMarketData m;
    m.InstrumentList.push_back(test::Instrument("cu2503", "cu", "SHFE", 5, 10));
    m.RebuildInstrumentIndex();
    CThostFtdcInstrumentCommissionRateField fee{};
    net::WriteRaw(fee.InstrumentID, "cu2503");
    fee.CloseTodayRatioByMoney = 0.0001;
    m.CommissionRateMap["cu2503"] = fee;
    EXPECT_DOUBLE_EQ(R(CommissionOf(m, 0, '3', 1, 70010)), 35.00);
}

}  // namespace
}  // namespace cl::state
