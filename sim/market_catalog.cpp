/*
 * Builds the reference data of one entry from a JSON document of product facts and answers lookups
 * on the result. Build reads the entry's product list, skipping products without an id or exchange
 * or without a positive tick and multiple, and records each exchange the first time a product
 * names it. It then lists a few delivery months per product after the trading day and adds kept
 * ids that are no longer current. Instruments are then sorted by product and delivery and the id
 * index is rebuilt. Last, rates to CNY become rates between each pair of currencies and rates to
 * the account currency.
 */
#include "sim/market_catalog.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <stdexcept>

#include "sim/embedded_data.h"
#include "sim/sim_random.h"
#include "sim/wall_clock.h"

namespace cl::sim {
namespace {

using nlohmann::json;

// Delivery months that trade actively, by product; products not listed here
// list every month.
const std::map<std::string, std::vector<int>, std::less<>>& ActiveMonths() {
    // Looked up by exact, case-sensitive product id.
    static const std::map<std::string, std::vector<int>, std::less<>> months = {
        {"rb", {1, 5, 10}},
        {"hc", {1, 5, 10}},
        {"ru", {1, 5, 9}},
        {"fu", {1, 5, 9}},
        {"bu", {6, 9, 12}},
        {"sp", {1, 5, 9}},
        {"au", {2, 4, 6, 8, 10, 12}},
        {"ag", {2, 4, 6, 8, 10, 12}},
        {"nr", {1, 5, 9}},
        {"lu", {1, 5, 9}},
        {"m", {1, 5, 9}},
        {"y", {1, 5, 9}},
        {"p", {1, 5, 9}},
        {"c", {1, 5, 9}},
        {"cs", {1, 5, 9}},
        {"a", {1, 5, 9}},
        {"i", {1, 5, 9}},
        {"j", {1, 5, 9}},
        {"jm", {1, 5, 9}},
        {"l", {1, 5, 9}},
        {"v", {1, 5, 9}},
        {"pp", {1, 5, 9}},
        {"eg", {1, 5, 9}},
        {"eb", {1, 5, 9}},
        {"pg", {1, 5, 9}},
        {"jd", {1, 5, 9}},
        {"lh", {1, 3, 5, 7, 9, 11}},
        {"SR", {1, 5, 9}},
        {"CF", {1, 5, 9}},
        {"TA", {1, 5, 9}},
        {"MA", {1, 5, 9}},
        {"FG", {1, 5, 9}},
        {"RM", {1, 5, 9}},
        {"OI", {1, 5, 9}},
        {"SA", {1, 5, 9}},
        {"PF", {1, 5, 9}},
        {"AP", {1, 5, 10}},
        {"UR", {1, 5, 9}},
        {"SF", {1, 5, 9}},
        {"SM", {1, 5, 9}},
        {"CJ", {1, 5, 9}},
        {"T", {3, 6, 9, 12}},
        {"TF", {3, 6, 9, 12}},
        {"TS", {3, 6, 9, 12}},
        {"ES", {3, 6, 9, 12}},
        {"NQ", {3, 6, 9, 12}},
        {"GC", {2, 4, 6, 8, 10, 12}},
        {"SI", {3, 5, 7, 9, 12}},
        {"HG", {3, 5, 7, 9, 12}},
        {"ZS", {1, 3, 5, 7, 8, 9, 11}},
        {"ZC", {3, 5, 7, 9, 12}},
    };
    return months;
}

// A missing key and a non-numeric value both give the fallback, so a malformed field reads as
// absent instead of throwing.
double Num(const json& j, const char* key, double fallback = 0) {
    auto it = j.find(key);
    return it != j.end() && it->is_number() ? it->get<double>() : fallback;
}

std::string Str(const json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// For example, 3512.3 with tick 2 gives round(1756.15) = 1756, so 3512.
double RoundToTick(double price, double tick) {
    return std::round(price / tick) * tick;
}

}  // namespace

const char* EntryName(Entry entry) {
    return entry == Entry::Domestic ? "domestic" : "foreign";
}

// CZCE ids carry one year digit and the others carry two: SR for 2025-05 gives SR505, rb gives
// rb2505.
std::string InstrumentIdFor(const ProductInfo& product, int32_t year, int32_t month) {
    char buf[48];
    if (product.exchange == "CZCE")
        std::snprintf(buf, sizeof buf, "%s%d%02d", product.id.c_str(), year % 10, month);
    else
        std::snprintf(buf, sizeof buf, "%s%02d%02d", product.id.c_str(), year % 100, month);
    return buf;
}

MarketCatalog MarketCatalog::Build(Entry entry, int32_t tradingDay, uint64_t seed,
                                   const std::vector<std::string>& keep,
                                   std::string_view productsJson) {
    if (productsJson.empty()) productsJson = EmbeddedProductsJson();
    json doc;
    try {
        // Parse errors are rethrown as std::runtime_error, the type Build promises.
        doc = json::parse(productsJson);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("product facts: ") + e.what());
    }
    const bool domestic = entry == Entry::Domestic;
    const json& list = doc.at(domestic ? "domestic" : "foreign");
    // Missing sections read as empty objects, so every product falls back to the defaults below.
    const json& limits = doc.value("limitPriceRatio", json::object());
    const json& names = doc.value("exchangeNames", json::object());

    MarketCatalog cat;
    cat.entry_ = entry;
    cat.accountCurrency_ = domestic ? "CNY" : "USD";

    std::set<std::string> exchangesSeen;
    for (const json& p : list) {
        ProductInfo info;
        info.id = Str(p, "product");
        info.name = Str(p, "name");
        info.exchange = Str(p, "exchange");
        info.currency = Str(p, "currency");
        if (info.currency.empty()) info.currency = cat.accountCurrency_;
        info.priceTick = Num(p, "priceTick", 1);
        info.multiple = int32_t(Num(p, "volumeMultiple", 1));
        info.typicalPrice = Num(p, "typicalPrice", 100);
        info.marginRatio = Num(p, "marginRatioByMoney", 0.1);
        if (auto c = p.find("commission"); c != p.end()) {
            info.commission.openByMoney = Num(*c, "openByMoney");
            info.commission.openByVolume = Num(*c, "openByVolume");
            info.commission.closeByMoney = Num(*c, "closeByMoney");
            info.commission.closeByVolume = Num(*c, "closeByVolume");
            info.commission.closeTodayByMoney = Num(*c, "closeTodayByMoney");
            info.commission.closeTodayByVolume = Num(*c, "closeTodayByVolume");
        }
        info.sessionGroup = Str(p, "sessionGroup");
        // Domestic products take their own ratio, else the document's "default", else 0.07;
        // foreign ones always take 0.15.
        info.limitRatio =
            domestic ? Num(limits, info.id.c_str(), Num(limits, "default", 0.07)) : 0.15;
        info.separateToday = info.exchange == "SHFE" || info.exchange == "INE";
        info.largerSideMargin =
            info.exchange == "SHFE" || info.exchange == "INE" || info.exchange == "CFFEX";
        // The floor of 1 keeps the division finite when price or multiple is zero. For example,
        // price 3500 with multiple 10 is 35000 per lot, and 6e6 / 35000 is about 171 lots, clamped
        // to 5..400.
        const double notional = std::max(1.0, info.typicalPrice * info.multiple);
        info.liquidity = int32_t(std::clamp(6e6 / notional, 5.0, 400.0));
        if (info.id.empty() || info.exchange.empty() || info.priceTick <= 0 || info.multiple <= 0)
            continue;
        if (exchangesSeen.insert(info.exchange).second) {
            ExchangeInfo ex;
            ex.id = info.exchange;
            ex.name = names.value(info.exchange, info.exchange);
            cat.exchanges_.push_back(ex);
        }
        // A repeated product id points the index at the later entry, while both stay in products_.
        cat.productIndex_[info.id] = int32_t(cat.products_.size());
        cat.products_.push_back(std::move(info));
    }

    // Delivery months: the first listed months after the trading day's month.
    const int32_t year = tradingDay / 10000, month = tradingDay / 100 % 100;
    // For trading day 20250314, year is 2025 and month is 3.
    const size_t perProduct = domestic ? 3 : 2;
    std::set<std::string> listed;
    for (size_t pi = 0; pi < cat.products_.size(); ++pi) {
        const ProductInfo& prod = cat.products_[pi];
        auto cycle = ActiveMonths().find(prod.id);
        // Seeded from the run seed and the product id, so a product's prices do not depend on its
        // place in the list.
        SimRandom rng(MixSeed(seed, prod.id, 7));
        // The product's level lies within 3% either side of its typical price.
        const double level = prod.typicalPrice * (1.0 + (rng.Uniform() - 0.5) * 0.06);
        size_t made = 0;
        // k starts at 1, so the trading day's own month is never listed, and at most 36 months
        // ahead are searched. For month 11 and k = 3: y = year + 13/12 = year + 1 and m = 13 % 12
        // + 1 = 2.
        for (int32_t k = 1; made < perProduct && k <= 36; ++k) {
            const int32_t y = year + (month - 1 + k) / 12;
            const int32_t m = (month - 1 + k) % 12 + 1;
            if (cycle != ActiveMonths().end() &&
                std::find(cycle->second.begin(), cycle->second.end(), m) == cycle->second.end())
                continue;
            InstrumentInfo inst;
            inst.id = InstrumentIdFor(prod, y, m);
            char suffix[8];
            std::snprintf(suffix, sizeof suffix, "%02d%02d", y % 100, m);
            inst.name = prod.name + suffix;
            inst.product = pi;
            inst.deliveryYear = y;
            inst.deliveryMonth = m;
            // Each contract expires on the 15th of its delivery month and delivers from the 15th
            // to the 20th. It is created a year before the 1st of that month.
            const int32_t first = y * 10000 + m * 100 + 1;
            inst.expireDate = y * 10000 + m * 100 + 15;
            inst.startDelivDate = inst.expireDate;
            inst.endDelivDate = y * 10000 + m * 100 + 20;
            inst.createDate = AddDays(first, -365);
            inst.openDate = NextBusinessDay(AddDays(inst.createDate, -1));
            // Later months a little dearer (carry), each contract its own level.
            inst.basePrice = RoundToTick(
                level * (1.0 + 0.004 * double(made)) * (1.0 + (rng.Uniform() - 0.5) * 0.01),
                prod.priceTick);
            listed.insert(inst.id);
            cat.instrumentIndex_[inst.id] = int32_t(cat.instruments_.size());
            cat.instruments_.push_back(std::move(inst));
            ++made;
        }
    }
    // Instruments that still carry positions stay listed until they are closed.
    for (const std::string& id : keep) {
        if (listed.count(id)) continue;
        for (size_t pi = 0; pi < cat.products_.size(); ++pi) {
            const ProductInfo& prod = cat.products_[pi];
            // The id must be longer than the product id and begin with it. With "c" listed before
            // "cs", the id cs2505 leaves "s2505" for c, fails the digit test and falls through to
            // cs.
            if (id.size() <= prod.id.size() || id.compare(0, prod.id.size(), prod.id) != 0)
                continue;
            const std::string digits = id.substr(prod.id.size());
            if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
            int32_t y = 0, m = 0;
            // A CZCE year digit is placed in the trading year's decade and moved a decade on when
            // it would lie over a year back. In 2025, digits 501 give 2025; in 2029, 001 gives
            // 2020, which is before 2028, so 2030.
            if (prod.exchange == "CZCE" && digits.size() == 3) {
                y = (year / 10) * 10 + (digits[0] - '0');
                if (y < year - 1) y += 10;
                m = std::stoi(digits.substr(1));
            } else if (digits.size() == 4) {
                // The century comes from the trading year: 2505 in 2025 gives 2025-05.
                y = (year / 100) * 100 + std::stoi(digits.substr(0, 2));
                m = std::stoi(digits.substr(2));
            } else {
                continue;
            }
            if (m < 1 || m > 12) continue;
            InstrumentInfo inst;
            inst.id = id;
            inst.name = prod.name + digits;
            inst.product = pi;
            inst.deliveryYear = y;
            inst.deliveryMonth = m;
            inst.expireDate = y * 10000 + m * 100 + 15;
            inst.startDelivDate = inst.expireDate;
            inst.endDelivDate = y * 10000 + m * 100 + 20;
            inst.createDate = AddDays(y * 10000 + m * 100 + 1, -365);
            // Kept contracts open on their creation date and take the typical price rounded to the
            // tick, without random drift.
            inst.openDate = inst.createDate;
            inst.basePrice = RoundToTick(prod.typicalPrice, prod.priceTick);
            listed.insert(id);
            cat.instrumentIndex_[id] = int32_t(cat.instruments_.size());
            cat.instruments_.push_back(std::move(inst));
            // The first product that parses the id claims it; an id that no product parses is left
            // out of the catalog.
            break;
        }
    }
    // Keep each product's instruments together, in product order.
    std::stable_sort(cat.instruments_.begin(), cat.instruments_.end(),
                     [](const InstrumentInfo& a, const InstrumentInfo& b) {
                         if (a.product != b.product) return a.product < b.product;
                         return a.deliveryYear * 100 + a.deliveryMonth <
                                b.deliveryYear * 100 + b.deliveryMonth;
                     });
    // The sort moved instruments, so the index built during listing is stale and is rebuilt from
    // the sorted order.
    cat.instrumentIndex_.clear();
    for (size_t i = 0; i < cat.instruments_.size(); ++i)
        cat.instrumentIndex_[cat.instruments_[i].id] = int32_t(i);

    // Exchange rates between every pair of currencies the facts know.
    std::map<std::string, double> toCny;
    const json rates = doc.value("exchangeRatesToCNY", json::object());
    for (auto it = rates.begin(); it != rates.end(); ++it)
        if (it->is_number()) toCny[it.key()] = it->get<double>();
    // Any CNY entry in the document is overridden: CNY to CNY is always 1.
    toCny["CNY"] = 1.0;
    // For example, USD at 7.2 and HKD at 0.92 give a USD to HKD rate of 7.2 / 0.92, about 7.83,
    // and the reverse pair about 0.128.
    for (const auto& [from, fromCny] : toCny)
        for (const auto& [to, toCnyRate] : toCny)
            if (from != to && fromCny > 0 && toCnyRate > 0)
                cat.rates_.push_back({from, to, fromCny / toCnyRate});
    // A USD account stores CNY as 1 / 7.2. With no rate for the account currency, the values stay
    // in CNY per unit.
    const double accountCny = toCny.count(cat.accountCurrency_) ? toCny[cat.accountCurrency_] : 1.0;
    for (const auto& [cur, v] : toCny) cat.toAccount_[cur] = v / accountCny;
    return cat;
}

// The transparent comparator lets a string_view be looked up without building a string.
int32_t MarketCatalog::FindInstrument(std::string_view id) const {
    auto it = instrumentIndex_.find(id);
    return it == instrumentIndex_.end() ? -1 : it->second;
}

int32_t MarketCatalog::FindProduct(std::string_view id) const {
    auto it = productIndex_.find(id);
    return it == productIndex_.end() ? -1 : it->second;
}

// An unknown currency counts as the account currency itself, at 1.0.
double MarketCatalog::RateToAccount(const std::string& currency) const {
    auto it = toAccount_.find(currency);
    return it == toAccount_.end() ? 1.0 : it->second;
}

}  // namespace cl::sim
