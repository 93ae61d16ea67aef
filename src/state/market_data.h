// The market side of the store: reference data (exchanges, products, product
// groups, instruments), the latest quote and last tick of every instrument,
// instrument states and rate tables, the instrument lists and the trading-time
// table, with their lookups.
//
// A plain aggregate without a lock of its own: TTradeStore guards it with its
// market lock, and every member function here expects the caller to hold that
// lock (TTradeStore::WithMarket). Lookups return -1, nullptr or false when
// nothing matches.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "net/ctp_records.h"
#include "state/store_records.h"

namespace cl::state {

inline constexpr char kCZCE[] = "CZCE";

// Text keys looked up with string_view, without building a string.
struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

struct TMarketData {
    // Parallel lists: QuoteList and TickList have InstrumentList's length and
    // index after RebuildInstrumentIndex (and after AddOrUpdateInstrument).
    std::vector<CThostFtdcInstrumentField> InstrumentList;  // order of arrival
    TextMap<int32_t> InstrumentIndex;                       // id -> index
    std::vector<CThostFtdcDepthMarketDataField> QuoteList;
    std::vector<TTickRec> TickList;
    std::vector<TProdRec> ProductList;  // order of arrival
    TextMap<int32_t> ProductIndex;      // id -> index of the latest copy
    std::vector<CThostFtdcExchangeField> ExchangeList;
    std::vector<CThostFtdcProductGroupField> ProductGroupList;
    TextMap<CThostFtdcInstrumentStatusField> InstrumentStatusMap;  // instrument or product id
    TextMap<CThostFtdcInstrumentMarginRateField> MarginRateMap;    // instrument or product id
    TextMap<CThostFtdcInstrumentCommissionRateField> CommissionRateMap;
    TextMap<CThostFtdcExchangeMarginRateField> ExchangeMarginRateMap;
    std::vector<CThostFtdcExchangeRateField> ExchangeRates;
    std::vector<TActiveCode> CustomCodeList;    // the user's own list, file order
    std::vector<TActiveCode> DominantCodeList;  // one per product, instrument order
    std::vector<std::string> SubscribedList;    // order of confirmation
    std::vector<TProdcutTradeSpans> TradeSpanTable;
    TextMap<int32_t> TradeSpanIndex;  // product id -> index in TradeSpanTable

    // --- instruments
    // Index of the id (its first 30 characters); -1 for an empty or unknown id.
    int32_t FindInstrument(std::string_view id) const;
    const CThostFtdcInstrumentField* GetInstrument(std::string_view id) const;
    const CThostFtdcInstrumentField* InstrumentAt(int32_t index) const;
    // The instrument's name as UTF-8, or empty.
    std::string InstrumentName(std::string_view id) const;
    // Replaces the record with the same id, else appends and maps it (with a
    // zero quote and tick so the parallel lists keep their length).
    void AddOrUpdateInstrument(const CThostFtdcInstrumentField& rec);
    // The quote and tick of an index, null when out of range.
    const CThostFtdcDepthMarketDataField* QuoteAt(int32_t index) const;
    CThostFtdcDepthMarketDataField* QuoteAt(int32_t index);
    const TTickRec* TickAt(int32_t index) const;
    // Last price of an instrument, 0 when unknown.
    double LastPrice(int32_t index) const;
    // VolumeMultiple of an instrument, 0 when unknown.
    int32_t Multiple(int32_t index) const;

    // --- products and groups
    // Linear search comparing 31 characters; the first copy wins.
    int32_t FindProduct(std::string_view productId) const;
    const TProdRec* GetProdRec(std::string_view productId) const;
    TProdRec* GetProdRec(std::string_view productId);
    // A zero TProdRec holding the product is appended; the id maps to it.
    // Records without a ProductID are ignored.
    void AddProduct(const CThostFtdcProductField& rec);
    // ProductGroupID of the first group entry of the product, else empty.
    std::string ProductGroupOf(std::string_view productId) const;

    // --- states and rates
    // Status by the instrument's product id, then by its id: '2' continuous
    // trading or '3' auction ordering.
    bool IsTradingNow(int32_t index) const;
    // By instrument id, then by product id.
    const CThostFtdcInstrumentMarginRateField* GetMarginRate(int32_t index) const;
    // By product id, then by instrument id (the opposite order).
    const CThostFtdcInstrumentCommissionRateField* GetCommissionRate(int32_t index) const;
    bool HasMarginRate(int32_t index) const { return GetMarginRate(index) != nullptr; }
    bool HasCommissionRate(int32_t index) const { return GetCommissionRate(index) != nullptr; }
    // 1 for an empty currency or "USD"; else the ExchangeRate of the first row
    // from that currency to "USD", else of the first row from that currency
    // whose target is not named, else 1. (A service that lists every pair
    // also has rows to other currencies: those are no rate to USD.)
    double ExchangeRateToUSD(std::string_view currency) const;

    // --- lists
    int32_t TradeSpanOf(std::string_view productId) const;
    int32_t IndexInCustomList(int32_t index) const;
    int32_t IndexInDominantList(int32_t index) const;
    bool IsSubscribed(std::string_view id) const;
    // Replaces the trading-time table; each product maps to the last entry
    // listing it.
    void SetTradeSpans(std::vector<TProdcutTradeSpans> table);

    // --- rebuilds
    // Maps every instrument, rebuilds the parallel quote and tick lists (the
    // quote's ExchangeInstID holds the instrument's price format, e.g. "0.00")
    // and every product's Count, bIdx and eIdx.
    void RebuildInstrumentIndex();
    // Per run of consecutive instruments of one product, the one with the
    // largest open interest (the first on ties), when that is above 0.
    void FindDominantContracts();
    // Empties instruments, their map, quotes, ticks, products and their map.
    void ClearReferenceData();
};

// The leading characters of an instrument id up to its first digit (at most 31).
std::string ProductLetters(std::string_view instrumentId);
// The 9-character exchange id differs from "CZCE".
bool IsNotCZCE(std::string_view exchangeId);

}  // namespace cl::state
