// The reference data of one service entry: exchanges, products, listed
// instruments, their margin and commission rates and the exchange rates.
//
// Built once per run from the embedded product facts: every product lists a
// few delivery months after the current trading day, with ids in each
// exchange's style (rb2505, SR505). Immutable after building; safe to read
// from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace cl::sim {

// The service entries; the value is the entry's index in the client's server
// list and its "systype" in the trading-time table.
enum class Entry : int32_t { Domestic = 0, Foreign = 1 };
const char* EntryName(Entry entry);  // "domestic" / "foreign"

struct CommissionRates {
    double openByMoney = 0, openByVolume = 0;
    double closeByMoney = 0, closeByVolume = 0;
    double closeTodayByMoney = 0, closeTodayByVolume = 0;
};

struct ExchangeInfo {
    std::string id;
    std::string name;  // UTF-8
};

struct ProductInfo {
    std::string id;    // as the exchange writes it: "cu", "SR", "IF"
    std::string name;  // UTF-8
    std::string exchange;
    std::string currency;  // "CNY", "USD", "HKD"
    double priceTick = 1;
    int32_t multiple = 1;
    double typicalPrice = 0;
    double marginRatio = 0.1;  // by money, both sides
    CommissionRates commission;
    std::string sessionGroup;
    double limitRatio = 0.07;  // daily price limit around the previous settlement
    // The exchange keeps today's and yesterday's positions apart (close-today
    // and close-yesterday are distinct orders).
    bool separateToday = false;
    // Margin of one product is charged on its larger side only.
    bool largerSideMargin = false;
    int32_t liquidity = 100;  // typical lots on a book level
};

struct InstrumentInfo {
    std::string id;
    std::string name;    // UTF-8
    size_t product = 0;  // index into Products()
    int32_t deliveryYear = 0, deliveryMonth = 0;
    int32_t createDate = 0, openDate = 0, expireDate = 0, startDelivDate = 0, endDelivDate = 0;
    double basePrice = 0;  // reference price level of this contract
};

struct ExchangeRate {
    std::string from, to;
    double rate = 1;
};

class MarketCatalog {
  public:
    // Lists the instruments current on tradingDay (yyyymmdd) plus any of
    // `keep` (ids with open positions) that are no longer listed. Throws
    // std::runtime_error when the product facts cannot be read.
    static MarketCatalog Build(Entry entry, int32_t tradingDay, uint64_t seed,
                               const std::vector<std::string>& keep = {},
                               std::string_view productsJson = {});

    Entry GetEntry() const { return entry_; }
    const std::string& AccountCurrency() const { return accountCurrency_; }
    const std::vector<ExchangeInfo>& Exchanges() const { return exchanges_; }
    const std::vector<ProductInfo>& Products() const { return products_; }
    const std::vector<InstrumentInfo>& Instruments() const { return instruments_; }
    const std::vector<ExchangeRate>& ExchangeRates() const { return rates_; }

    // Index of the instrument or product, or -1.
    int32_t FindInstrument(std::string_view id) const;
    int32_t FindProduct(std::string_view id) const;
    const ProductInfo& ProductOf(const InstrumentInfo& inst) const {
        return products_[inst.product];
    }
    const ProductInfo& ProductOf(size_t instrument) const {
        return products_[instruments_[instrument].product];
    }
    // Units of the account currency per unit of `currency`.
    double RateToAccount(const std::string& currency) const;

  private:
    Entry entry_ = Entry::Domestic;
    std::string accountCurrency_ = "CNY";
    std::vector<ExchangeInfo> exchanges_;
    std::vector<ProductInfo> products_;
    std::vector<InstrumentInfo> instruments_;
    std::vector<ExchangeRate> rates_;
    std::map<std::string, int32_t, std::less<>> instrumentIndex_;
    std::map<std::string, int32_t, std::less<>> productIndex_;
    std::map<std::string, double, std::less<>> toAccount_;
};

// Instrument id of a product's delivery month in the exchange's style.
std::string InstrumentIdFor(const ProductInfo& product, int32_t year, int32_t month);

}  // namespace cl::sim
