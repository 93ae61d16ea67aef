#include "sim/accounting.h"

#include <cmath>

namespace cl::sim {

double MarginOf(const ProductInfo& p, double price, int32_t volume) {
    return price * p.multiple * volume * p.marginRatio;
}

double OpenCommissionOf(const ProductInfo& p, double price, int32_t volume) {
    return price * p.multiple * volume * p.commission.openByMoney + volume * p.commission.openByVolume;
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

bool OnTickGrid(double price, double tick) {
    if (!(tick > 0) || !std::isfinite(price)) return false;
    const double steps = price / tick;
    return std::fabs(steps - std::round(steps)) < 1e-6;
}

}  // namespace cl::sim
