#include "state/calc_terms.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace cl::state {

double R(double x) {
    // Amounts are products of decimal prices and rates, so a half cent such as
    // 35.005 lands a few units of the last place either side of .5 in binary;
    // it is still a half and goes to the even cent.
    const double scaled = x * 100.0;
    const double below = std::floor(scaled);
    if (std::fabs(scaled - below - 0.5) <= std::max(1.0, std::fabs(scaled)) * 1e-12) {
        return (std::fmod(below, 2.0) == 0 ? below : below + 1) / 100.0;
    }
    return std::nearbyint(scaled) / 100.0;
}

bool SameValue(double a, double b) {
    double tolerance = std::max(std::min(std::fabs(a), std::fabs(b)) * 1e-12, 1e-12);
    return std::fabs(a - b) <= tolerance;
}

double TCalc::Rate(std::string_view currency) const {
    return foreign ? m.ExchangeRateToUSD(currency) : 1.0;
}

double MarginOf(const TMarketData& m, int32_t index, char direction, int32_t v, double p,
                double* byMoney, double* byVolume) {
    const CThostFtdcInstrumentMarginRateField* rate = m.GetMarginRate(index);
    double money = 0, volume = 0;
    if (rate) {
        money = direction == '0' ? rate->ShortMarginRatioByMoney : rate->LongMarginRatioByMoney;
        volume = direction == '0' ? rate->ShortMarginRatioByVolume : rate->LongMarginRatioByVolume;
    }
    if (byMoney) *byMoney = money;
    if (byVolume) *byVolume = volume;
    return double(v) * m.Multiple(index) * p * money + double(v) * volume;
}

double CommissionOf(const TMarketData& m, int32_t index, char offset, int32_t v, double p) {
    const CThostFtdcInstrumentCommissionRateField* rate = m.GetCommissionRate(index);
    if (!rate) return 0.0;
    double money = rate->CloseRatioByMoney, volume = rate->CloseRatioByVolume;
    if (offset == '0') {
        money = rate->OpenRatioByMoney;
        volume = rate->OpenRatioByVolume;
    } else if (offset == '3') {
        money = rate->CloseTodayRatioByMoney;
        volume = rate->CloseTodayRatioByVolume;
    }
    return double(v) * m.Multiple(index) * p * money + double(v) * volume;
}

std::string_view CurrencyText(const char* field, size_t size) {
    size_t n = std::min<size_t>(size, 4);
    const void* zero = std::memchr(field, 0, n);
    return {field, zero ? size_t(static_cast<const char*>(zero) - field) : n};
}

}  // namespace cl::state
