// Trading sessions per product: "TradeTimeList.Json" in the program folder,
// or the same JSON text from the market-data query front.
#pragma once

#include <string>
#include <vector>

#include "state/store_records.h"

namespace cl::state {

inline constexpr const char* kTradeTimeFile = "TradeTimeList.Json";

// Every entry of the file with id, describe, spans and products only.
// Missing or malformed file: empty.
std::vector<TProdcutTradeSpans> LoadTradeTimesAll(const std::string& appPath);
// The entries of one service entry, in file order, with every field (the
// store maps each product to the last entry listing it). Missing or malformed
// file: empty.
std::vector<TProdcutTradeSpans> LoadTradeTimes(const std::string& appPath, int serverIndex);
std::vector<TProdcutTradeSpans> LoadTradeTimesFromText(const std::string& jsonText,
                                                       int serverIndex);

// "HH:MM:SS" (or "HH:MM") as a time of day; anything else is 00:00:00.
double ParseTimeOfDay(const std::string& text);

}  // namespace cl::state
