/*
 * Turns catalog entries into zero-initialised CTP wire records for exchanges, products and
 * instruments, and filters them for the reference queries. Each record builder starts from `{}`,
 * so every field it does not set stays zero. It then writes ids with WriteRaw and display names
 * with WriteText, and sets fixed flag and order-volume constants. The three query functions walk
 * the catalog in its own order, keep the entries whose ids pass the non-empty filters, and build
 * one record for each match. InstrumentRecord needs the catalog to reach the instrument's product,
 * which supplies exchange, tick, multiplier and margin data.
 */
#include "sim/reference_records.h"

#include "net/ctp_text.h"
#include "sim/wall_clock.h"

namespace cl::sim {

CThostFtdcExchangeField ExchangeRecord(const ExchangeInfo& e) {
    CThostFtdcExchangeField r{};
    net::WriteRaw(r.ExchangeID, e.id);
    net::WriteText(r.ExchangeName, e.name);
    r.ExchangeProperty = '0';
    return r;
}

// The order volume limits are the same constants for every product: 1 to 500 lots for market
// orders and 1 to 1000 for limit orders. PositionDateType is chosen by the product's separateToday
// flag.
CThostFtdcProductField ProductRecord(const ProductInfo& p) {
    CThostFtdcProductField r{};
    net::WriteRaw(r.ProductID, p.id);
    net::WriteText(r.ProductName, p.name);
    net::WriteRaw(r.ExchangeID, p.exchange);
    r.ProductClass = '1';
    r.VolumeMultiple = p.multiple;
    r.PriceTick = p.priceTick;
    r.MaxMarketOrderVolume = 500;
    r.MinMarketOrderVolume = 1;
    r.MaxLimitOrderVolume = 1000;
    r.MinLimitOrderVolume = 1;
    r.PositionType = '2';
    r.PositionDateType = p.separateToday ? '1' : '2';
    r.CloseDealType = '0';
    net::WriteRaw(r.TradeCurrencyID, p.currency);
    r.MortgageFundUseRange = '0';
    net::WriteRaw(r.ExchangeProductID, p.id);
    r.UnderlyingMultiple = 1;
    return r;
}

// Exchange, product id, multiplier, tick and margin settings all come from the instrument's
// product. ExchangeInstID repeats the instrument id.
CThostFtdcInstrumentField InstrumentRecord(const MarketCatalog& catalog,
                                           const InstrumentInfo& inst) {
    const ProductInfo& p = catalog.ProductOf(inst);
    CThostFtdcInstrumentField r{};
    net::WriteRaw(r.InstrumentID, inst.id);
    net::WriteRaw(r.ExchangeID, p.exchange);
    net::WriteText(r.InstrumentName, inst.name);
    net::WriteRaw(r.ExchangeInstID, inst.id);
    net::WriteRaw(r.ProductID, p.id);
    r.ProductClass = '1';
    r.DeliveryYear = inst.deliveryYear;
    r.DeliveryMonth = inst.deliveryMonth;
    r.MaxMarketOrderVolume = 500;
    r.MinMarketOrderVolume = 1;
    r.MaxLimitOrderVolume = 1000;
    r.MinLimitOrderVolume = 1;
    r.VolumeMultiple = p.multiple;
    r.PriceTick = p.priceTick;
    // Each catalog date is written as DateText of the stored day number.
    net::WriteRaw(r.CreateDate, DateText(inst.createDate));
    net::WriteRaw(r.OpenDate, DateText(inst.openDate));
    net::WriteRaw(r.ExpireDate, DateText(inst.expireDate));
    net::WriteRaw(r.StartDelivDate, DateText(inst.startDelivDate));
    net::WriteRaw(r.EndDelivDate, DateText(inst.endDelivDate));
    r.InstLifePhase = '1';
    r.IsTrading = 1;
    r.PositionType = '2';
    r.PositionDateType = p.separateToday ? '1' : '2';
    // Long and short margin ratios are both the product's single marginRatio. Only
    // MaxMarginSideAlgorithm changes with largerSideMargin.
    r.LongMarginRatio = p.marginRatio;
    r.ShortMarginRatio = p.marginRatio;
    r.MaxMarginSideAlgorithm = p.largerSideMargin ? '1' : '0';
    r.UnderlyingMultiple = 1;
    r.CombinationType = '0';
    return r;
}

// An empty exchange returns every exchange. Otherwise only exact id matches are returned, so an
// unknown id gives an empty vector.
std::vector<CThostFtdcExchangeField> Exchanges(const MarketCatalog& catalog,
                                               std::string_view exchange) {
    std::vector<CThostFtdcExchangeField> out;
    for (const ExchangeInfo& e : catalog.Exchanges())
        if (exchange.empty() || e.id == exchange) out.push_back(ExchangeRecord(e));
    return out;
}

// Both filters must pass, and each empty one matches everything.
std::vector<CThostFtdcProductField> Products(const MarketCatalog& catalog, std::string_view product,
                                             std::string_view exchange) {
    std::vector<CThostFtdcProductField> out;
    for (const ProductInfo& p : catalog.Products())
        if ((product.empty() || p.id == product) && (exchange.empty() || p.exchange == exchange))
            out.push_back(ProductRecord(p));
    return out;
}

std::vector<CThostFtdcInstrumentField> Instruments(const MarketCatalog& catalog,
                                                   std::string_view instrument,
                                                   std::string_view exchange,
                                                   std::string_view product) {
    // The instrument field may carry an exchange or a product id instead of an
    // instrument: match whichever it names.
    const bool namesInstrument = instrument.empty() || catalog.FindInstrument(instrument) >= 0;
    // The product lookup runs only when the text is not an instrument, so an id that is both is
    // taken as an instrument. Text that is neither is compared with exchange ids. Example: "cu" as
    // a product gives every instrument of that product, and unknown text matches nothing.
    const bool namesProduct = !namesInstrument && catalog.FindProduct(instrument) >= 0;
    std::vector<CThostFtdcInstrumentField> out;
    for (const InstrumentInfo& inst : catalog.Instruments()) {
        const ProductInfo& p = catalog.ProductOf(inst);
        bool match;
        if (namesInstrument)
            match = instrument.empty() || inst.id == instrument;
        else if (namesProduct)
            match = p.id == instrument;
        else
            match = p.exchange == instrument;
        if (!match) continue;
        // The exchange and product fields narrow the result further. A product in the instrument
        // field combined with a different product field gives an empty result.
        if (!exchange.empty() && p.exchange != exchange) continue;
        if (!product.empty() && p.id != product) continue;
        out.push_back(InstrumentRecord(catalog, inst));
    }
    return out;
}

}  // namespace cl::sim
