/*
 * Turns the trading-session JSON, from the file in the program folder or from text handed in, into
 * TProdcutTradeSpans entries. ReadFile yields the file's text with a UTF-8 byte-order mark
 * removed, ParseArray makes it an array, and Entry maps each object, with the small readers giving
 * an empty string or 0 for a missing or mistyped key. LoadTradeTimesAll keeps every object with
 * the short field set; LoadTradeTimesFromText keeps only the objects whose systype equals the
 * server index, with every field.
 */
#include "state/trade_time_table.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace cl::state {
namespace {

using nlohmann::json;

std::string Str(const json& o, const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

int Int(const json& o, const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->is_number() ? it->get<int>() : 0;
}

TTimeSpans Span(const json& o) {
    TTimeSpans s;
    if (o.is_object()) {
        s.open = ParseTimeOfDay(Str(o, "open"));
        s.close = ParseTimeOfDay(Str(o, "close"));
    }
    return s;
}

TProdcutTradeSpans Entry(const json& o, bool allFields) {
    TProdcutTradeSpans e;
    e.id = Int(o, "id");
    e.describe = Str(o, "describe");
    if (auto it = o.find("spans"); it != o.end() && it->is_array()) {
        for (const json& s : *it) e.spans.push_back(Span(s));
    }
    if (auto it = o.find("products"); it != o.end() && it->is_array()) {
        for (const json& p : *it) {
            if (p.is_string()) e.products.push_back(p.get<std::string>());
        }
    }
    if (allFields) {
        e.systype = Int(o, "systype");
        e.settletime = ParseTimeOfDay(Str(o, "settletime"));
        if (auto it = o.find("tradetime"); it != o.end()) e.tradetime = Span(*it);
    }
    return e;
}

json ParseArray(const std::string& text) {
    // With exceptions off, malformed text parses to a discarded value instead of throwing; that is
    // not an array, so the caller gets an empty one, as it does for any document that is not an
    // array.
    json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
    return doc.is_array() ? doc : json::array();
}

std::string ReadFile(const std::string& appPath) {
    // A missing file reads as empty text, which ParseArray turns into an empty list.
    std::ifstream in(std::filesystem::path(appPath) / kTradeTimeFile, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    return text;
}

}  // namespace

double ParseTimeOfDay(const std::string& text) {
    int h = 0, m = 0, s = 0;
    char tail = 0;
    // The trailing %c catches anything after the seconds, raising n to 4 and rejecting the text:
    // "9:30" gives n 2 with s left at 0, "09:30:00" gives 3, "09:30:00x" gives 4.
    const int n = std::sscanf(text.c_str(), "%d:%d:%d%c", &h, &m, &s, &tail);
    if (n < 2 || n > 3 || h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59) return 0;
    return quote::EncodeTimeOfDay(h, m, s);
}

std::vector<TProdcutTradeSpans> LoadTradeTimesAll(const std::string& appPath) {
    std::vector<TProdcutTradeSpans> all;
    for (const json& o : ParseArray(ReadFile(appPath))) {
        if (o.is_object()) all.push_back(Entry(o, false));
    }
    return all;
}

std::vector<TProdcutTradeSpans> LoadTradeTimesFromText(const std::string& jsonText,
                                                       int serverIndex) {
    std::vector<TProdcutTradeSpans> kept;
    for (const json& o : ParseArray(jsonText)) {
        if (o.is_object() && Int(o, "systype") == serverIndex) kept.push_back(Entry(o, true));
    }
    return kept;
}

std::vector<TProdcutTradeSpans> LoadTradeTimes(const std::string& appPath, int serverIndex) {
    return LoadTradeTimesFromText(ReadFile(appPath), serverIndex);
}

}  // namespace cl::state
