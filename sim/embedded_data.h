// Market facts compiled into the simulator, so it runs from any folder
// without data files next to it.
#pragma once

#include <string_view>

namespace cl::sim {

// Products of both entries: exchanges, ticks, multipliers, typical prices,
// margin and commission rates, session groups, exchange rates.
std::string_view EmbeddedProductsJson();
// The trading-time table in the format the client loads (systype per entry).
std::string_view EmbeddedTradeTimesJson();

}  // namespace cl::sim
