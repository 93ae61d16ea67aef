/*
 * Instruments are found by their id cut to 30 characters through InstrumentIndex, and quotes,
 * ticks, prices and multiples are then read by that index behind bounds checks that turn a bad
 * index into null or zero. Products are scanned linearly, while states and rates go through text
 * maps with a second key as fallback. Trading spans go through an index keyed by upper-cased
 * product ids. RebuildInstrumentIndex lays out the quote list and the product runs that
 * FindDominantContracts later reads.
 */
#include "state/market_data.h"

#include <cstring>

#include "net/ctp_text.h"
#include "state/text_helpers.h"

namespace cl::state {

using cl::net::Raw;

namespace {

// Ids are compared on at most 30 characters, so a longer id finds the same entry as its first 30.
std::string_view Id30(std::string_view id) {
    return id.substr(0, 30);
}

template <class V>
const V* Find(const TextMap<V>& map, std::string_view key) {
    // An empty key never matches, whatever the map holds.
    if (key.empty()) return nullptr;
    auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

// Returns the position of the first list entry holding that instrument index, or -1.
int32_t IndexOfCode(const std::vector<TActiveCode>& list, int32_t index) {
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].Index == index) return int32_t(i);
    }
    return -1;
}

}  // namespace

int32_t TMarketData::FindInstrument(std::string_view id) const {
    id = Id30(id);
    if (id.empty()) return -1;
    auto it = InstrumentIndex.find(id);
    return it == InstrumentIndex.end() ? -1 : it->second;
}

const CThostFtdcInstrumentField* TMarketData::GetInstrument(std::string_view id) const {
    // A -1 from FindInstrument falls through InstrumentAt's bounds check to null.
    return InstrumentAt(FindInstrument(id));
}

const CThostFtdcInstrumentField* TMarketData::InstrumentAt(int32_t index) const {
    if (index < 0 || size_t(index) >= InstrumentList.size()) return nullptr;
    return &InstrumentList[size_t(index)];
}

std::string TMarketData::InstrumentName(std::string_view id) const {
    const CThostFtdcInstrumentField* inst = GetInstrument(id);
    return inst ? cl::net::ReadText(inst->InstrumentName) : std::string();
}

void TMarketData::AddOrUpdateInstrument(const CThostFtdcInstrumentField& rec) {
    std::string_view id = Id30(Raw(rec.InstrumentID));
    int32_t at = FindInstrument(id);
    if (at >= 0) {
        // A known id overwrites the record in place; its index, quote and tick are kept.
        InstrumentList[size_t(at)] = rec;
        return;
    }
    InstrumentList.push_back(rec);
    int32_t index = int32_t(InstrumentList.size() - 1);
    // An empty id is appended but never mapped, so it cannot be found by id.
    if (!id.empty()) InstrumentIndex[std::string(id)] = index;
    // A quote may arrive for the new id before the next rebuild.
    QuoteList.resize(InstrumentList.size(), CThostFtdcDepthMarketDataField{});
    TickList.resize(InstrumentList.size(), TTickRec{});
    // Only the id is written; ExchangeInstID stays empty until RebuildInstrumentIndex writes the
    // price format.
    cl::net::WriteRaw(QuoteList[size_t(index)].InstrumentID, id);
}

const CThostFtdcDepthMarketDataField* TMarketData::QuoteAt(int32_t index) const {
    if (index < 0 || size_t(index) >= QuoteList.size()) return nullptr;
    return &QuoteList[size_t(index)];
}

CThostFtdcDepthMarketDataField* TMarketData::QuoteAt(int32_t index) {
    if (index < 0 || size_t(index) >= QuoteList.size()) return nullptr;
    return &QuoteList[size_t(index)];
}

const TTickRec* TMarketData::TickAt(int32_t index) const {
    if (index < 0 || size_t(index) >= TickList.size()) return nullptr;
    return &TickList[size_t(index)];
}

double TMarketData::LastPrice(int32_t index) const {
    const CThostFtdcDepthMarketDataField* q = QuoteAt(index);
    return q ? q->LastPrice : 0.0;
}

int32_t TMarketData::Multiple(int32_t index) const {
    const CThostFtdcInstrumentField* inst = InstrumentAt(index);
    return inst ? inst->VolumeMultiple : 0;
}

int32_t TMarketData::FindProduct(std::string_view productId) const {
    // The scan returns the first copy with that id, whereas AddProduct points ProductIndex at the
    // latest copy.
    productId = productId.substr(0, 31);
    for (size_t i = 0; i < ProductList.size(); ++i) {
        if (Raw(ProductList[i].Prod.ProductID) == productId) return int32_t(i);
    }
    return -1;
}

const TProdRec* TMarketData::GetProdRec(std::string_view productId) const {
    int32_t i = FindProduct(productId);
    return i < 0 ? nullptr : &ProductList[size_t(i)];
}

TProdRec* TMarketData::GetProdRec(std::string_view productId) {
    int32_t i = FindProduct(productId);
    return i < 0 ? nullptr : &ProductList[size_t(i)];
}

void TMarketData::AddProduct(const CThostFtdcProductField& rec) {
    std::string_view id = Raw(rec.ProductID);
    if (id.empty()) return;
    TProdRec p{};
    p.Prod = rec;
    ProductList.push_back(p);
    // A repeated id appends another copy and remaps ProductIndex to it.
    ProductIndex[std::string(id)] = int32_t(ProductList.size() - 1);
}

std::string TMarketData::ProductGroupOf(std::string_view productId) const {
    for (const CThostFtdcProductGroupField& g : ProductGroupList) {
        if (Raw(g.ProductID) == productId) return std::string(Raw(g.ProductGroupID));
    }
    return {};
}

bool TMarketData::IsTradingNow(int32_t index) const {
    const CThostFtdcInstrumentField* inst = InstrumentAt(index);
    if (!inst) return false;
    // The product-level status is tried first, so it takes precedence over one set for the single
    // instrument.
    const CThostFtdcInstrumentStatusField* st = Find(InstrumentStatusMap, Raw(inst->ProductID));
    if (!st) st = Find(InstrumentStatusMap, Raw(inst->InstrumentID));
    // Any other status, or none found, counts as not trading.
    return st && (st->InstrumentStatus == '2' || st->InstrumentStatus == '3');
}

const CThostFtdcInstrumentMarginRateField* TMarketData::GetMarginRate(int32_t index) const {
    const CThostFtdcInstrumentField* inst = InstrumentAt(index);
    if (!inst) return nullptr;
    const auto* r = Find(MarginRateMap, Raw(inst->InstrumentID));
    // An instrument's own margin rate takes precedence over its product's.
    return r ? r : Find(MarginRateMap, Raw(inst->ProductID));
}

const CThostFtdcInstrumentCommissionRateField* TMarketData::GetCommissionRate(int32_t index) const {
    const CThostFtdcInstrumentField* inst = InstrumentAt(index);
    if (!inst) return nullptr;
    const auto* r = Find(CommissionRateMap, Raw(inst->ProductID));
    return r ? r : Find(CommissionRateMap, Raw(inst->InstrumentID));
}

double TMarketData::ExchangeRateToUSD(std::string_view currency) const {
    // For "EUR" with rows EUR to HKD 8.4, EUR to unnamed 1.1 and EUR to USD 1.08, the loop returns
    // 1.08 at the USD row; without that row the result is 1.1, and with no EUR rows it is 1.
    if (currency.empty() || currency == "USD") return 1.0;
    const CThostFtdcExchangeRateField* unnamed = nullptr;
    for (const CThostFtdcExchangeRateField& r : ExchangeRates) {
        if (Raw(r.FromCurrencyID) != currency) continue;
        if (Raw(r.ToCurrencyID) == "USD") return r.ExchangeRate;
        if (!unnamed && Raw(r.ToCurrencyID).empty()) unnamed = &r;
    }
    return unnamed ? unnamed->ExchangeRate : 1.0;
}

int32_t TMarketData::TradeSpanOf(std::string_view productId) const {
    // The table lists products in upper case ("CU") while the exchanges that
    // write theirs in lower case ("cu") send them so: matched as the table's
    // own IndexOf matches, or those instruments' charts get no trading minutes
    // and drop every live tick.
    std::string upper(productId);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    }
    // For example "cu" becomes "CU", the form SetTradeSpans stored; an unlisted product gives -1.
    const int32_t* i = Find(TradeSpanIndex, upper);
    return i ? *i : -1;
}

int32_t TMarketData::IndexInCustomList(int32_t index) const {
    return IndexOfCode(CustomCodeList, index);
}

int32_t TMarketData::IndexInDominantList(int32_t index) const {
    return IndexOfCode(DominantCodeList, index);
}

bool TMarketData::IsSubscribed(std::string_view id) const {
    // Exact comparison of the whole id, without FindInstrument's 30-character cut.
    for (const std::string& s : SubscribedList) {
        if (s == id) return true;
    }
    return false;
}

void TMarketData::SetTradeSpans(std::vector<TProdcutTradeSpans> table) {
    TradeSpanTable = std::move(table);
    TradeSpanIndex.clear();
    for (size_t i = 0; i < TradeSpanTable.size(); ++i) {
        for (const std::string& p : TradeSpanTable[i].products) {
            std::string upper(p);
            for (char& c : upper) {
                if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
            }
            // Later entries overwrite earlier ones, so a product listed twice maps to its last
            // entry.
            TradeSpanIndex[upper] = int32_t(i);
        }
    }
}

void TMarketData::RebuildInstrumentIndex() {
    InstrumentIndex.clear();
    QuoteList.clear();
    TickList.clear();
    // Counts start again, so a second rebuild does not double them.
    for (TProdRec& p : ProductList) {
        p.Count = 0;
        p.bIdx = 0;
        p.eIdx = 0;
    }
    QuoteList.reserve(InstrumentList.size());
    TickList.reserve(InstrumentList.size());
    for (size_t i = 0; i < InstrumentList.size(); ++i) {
        const CThostFtdcInstrumentField& inst = InstrumentList[i];
        std::string_view id = Id30(Raw(inst.InstrumentID));
        if (!id.empty()) InstrumentIndex[std::string(id)] = int32_t(i);
        // Each quote starts zeroed, so LastPrice reads 0 until quote data is written into it.
        CThostFtdcDepthMarketDataField q{};
        cl::net::WriteRaw(q.InstrumentID, id);
        cl::net::WriteRaw(q.ExchangeInstID, DecimalFormat(PriceDecimals(inst.PriceTick)));
        QuoteList.push_back(q);
        TickList.push_back(TTickRec{});
        // Instruments whose product is not in ProductList are indexed but counted for no product.
        if (TProdRec* p = GetProdRec(Raw(inst.ProductID))) {
            // bIdx is the product's first instrument and eIdx its last; with instruments of
            // products A, B, A at 0, 1, 2, A gets bIdx 0, eIdx 2 and Count 2, so the range can
            // span other products.
            if (p->Count == 0) p->bIdx = int32_t(i);
            ++p->Count;
            p->eIdx = int32_t(i);
        }
    }
}

void TMarketData::FindDominantContracts() {
    DominantCodeList.clear();
    size_t i = 0;
    // Walks runs of consecutive instruments sharing a product; a product split into separate runs
    // gets one candidate per run.
    while (i < InstrumentList.size()) {
        std::string_view product = Raw(InstrumentList[i].ProductID);
        size_t best = i;
        // Missing quotes count as zero open interest, so a quote list shorter than the instruments
        // is read without going out of range.
        double bestOi = i < QuoteList.size() ? QuoteList[i].OpenInterest : 0.0;
        size_t j = i + 1;
        for (; j < InstrumentList.size() && Raw(InstrumentList[j].ProductID) == product; ++j) {
            double oi = j < QuoteList.size() ? QuoteList[j].OpenInterest : 0.0;
            // Strictly greater keeps the first on ties: open interest 500, 800, 800 picks the
            // second instrument.
            if (oi > bestOi) {
                bestOi = oi;
                best = j;
            }
        }
        // A run whose quotes are all zero or missing adds nothing.
        if (bestOi > 0) {
            DominantCodeList.push_back(
                TActiveCode::Create(int32_t(best), Raw(InstrumentList[best].InstrumentID)));
        }
        // Jumping to j resumes after the run, so each instrument is visited once.
        i = j;
    }
}

// Exchanges, groups, states, rates, code lists, subscriptions and trading spans are left as they
// are.
void TMarketData::ClearReferenceData() {
    InstrumentList.clear();
    InstrumentIndex.clear();
    QuoteList.clear();
    TickList.clear();
    ProductList.clear();
    ProductIndex.clear();
}

std::string ProductLetters(std::string_view instrumentId) {
    instrumentId = instrumentId.substr(0, 31);
    size_t n = 0;
    while (n < instrumentId.size() && !(instrumentId[n] >= '0' && instrumentId[n] <= '9')) ++n;
    return std::string(instrumentId.substr(0, n));
}

bool IsNotCZCE(std::string_view exchangeId) {
    // Compares at most 9 characters exactly, so "CZCE" gives false and any other id, an empty one
    // included, gives true.
    return exchangeId.substr(0, 9) != kCZCE;
}

}  // namespace cl::state
