#include "sim/accounting.h"

#include <algorithm>
#include <cmath>

namespace cl::sim {

double MarginOf(const ProductInfo& p, double price, int32_t volume) {
    return price * p.multiple * volume * p.marginRatio;
}

double OpenCommissionOf(const ProductInfo& p, double price, int32_t volume) {
    return price * p.multiple * volume * p.commission.openByMoney +
           volume * p.commission.openByVolume;
}

double CloseCommissionOf(const ProductInfo& p, double price, int32_t volume, bool today) {
    const CommissionRates& c = p.commission;
    const double byMoney = today ? c.closeTodayByMoney : c.closeByMoney;
    const double byVolume = today ? c.closeTodayByVolume : c.closeByVolume;
    return price * p.multiple * volume * byMoney + volume * byVolume;
}

double ProfitOf(const ProductInfo& p, char direction, double from, double to, int32_t volume) {
    const double points = direction == kBuy ? to - from : from - to;
    return points * p.multiple * volume;
}

double Cents(double amount) {
    const double scaled = amount * 100.0;
    const double below = std::floor(scaled);
    const double fraction = scaled - below;
    if (std::fabs(fraction - 0.5) <= std::max(1.0, std::fabs(scaled)) * 1e-12)
        return (std::fmod(below, 2.0) == 0 ? below : below + 1) / 100.0;
    return std::round(scaled) / 100.0;
}

bool OnTickGrid(double price, double tick) {
    if (!(tick > 0) || !std::isfinite(price)) return false;
    const double steps = price / tick;
    return std::fabs(steps - std::round(steps)) < 1e-6;
}

}  // namespace cl::sim
