// Reference data as wire records, shared by the trade front and the
// market-data query front: exchanges, products, instruments and rates.
#pragma once

#include <string_view>
#include <vector>

#include "net/ctp_records.h"
#include "sim/market_catalog.h"

namespace cl::sim {

CThostFtdcExchangeField ExchangeRecord(const ExchangeInfo& e);
CThostFtdcProductField ProductRecord(const ProductInfo& p);
CThostFtdcInstrumentField InstrumentRecord(const MarketCatalog& catalog,
                                           const InstrumentInfo& inst);

// Filters of the reference queries (empty fields match everything).
std::vector<CThostFtdcExchangeField> Exchanges(const MarketCatalog& catalog,
                                               std::string_view exchange);
std::vector<CThostFtdcProductField> Products(const MarketCatalog& catalog, std::string_view product,
                                             std::string_view exchange);
// An instrument filter that names a product, an exchange or an instrument.
std::vector<CThostFtdcInstrumentField> Instruments(const MarketCatalog& catalog,
                                                   std::string_view instrument,
                                                   std::string_view exchange,
                                                   std::string_view product);

}  // namespace cl::sim
