// Trading sessions per product: "TradeTimeList.Json" in the program folder,
// or the same JSON text from the market-data query front.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "quote/quote_records.h"

namespace cl::state {

struct TProdcutTradeSpans {
    int id = 0;
    int systype = 0;  // the service entry the sessions belong to
    std::string describe;
    double settletime = 0;          // time of day
    TTimeSpans tradetime;           // the whole trading window
    std::vector<TTimeSpans> spans;  // the sessions
    std::vector<std::string> products;

    // The first product equal to p with p's ASCII letters upper-cased; -1 when
    // none or p is empty.
    int IndexOf(const std::string& p) const;
    // The first session holding time of day t; -1 when none. A session past
    // midnight (close before open) holds t >= open or t < close.
    int CheckTime(double t) const;
};

struct TTradeTimeTable {
    std::vector<TProdcutTradeSpans> entries;
    // Product id -> index of the last kept entry that lists it.
    std::map<std::string, int> index;
};

inline constexpr const char* kTradeTimeFile = "TradeTimeList.Json";

// Every entry of the file with id, describe, spans and products only.
// Missing or malformed file: empty.
std::vector<TProdcutTradeSpans> LoadTradeTimesAll(const std::string& appPath);
// The entries of one service entry, in file order, with every field, and the
// product index. Missing or malformed file: empty.
TTradeTimeTable LoadTradeTimes(const std::string& appPath, int serverIndex);
TTradeTimeTable LoadTradeTimesFromText(const std::string& jsonText, int serverIndex);

// "HH:MM:SS" (or "HH:MM") as a time of day; anything else is 00:00:00.
double ParseTimeOfDay(const std::string& text);

}  // namespace cl::state
