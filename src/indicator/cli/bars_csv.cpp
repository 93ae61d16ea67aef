/*
 * Reads a nine-column bar CSV into seven series. The first non-blank line must be the header,
 * matched case-insensitively. Each later line must have nine comma-separated fields, and the
 * columns from open onward are parsed as numbers and appended in order. Date and time are counted
 * as fields but never stored. Every failure throws EBarsError prefixed with the source and the
 * line number.
 */
#include "indicator/cli/bars_csv.h"

#include <array>
#include <vector>

#include "indicator/formula_text.h"
#include "indicator/script/lexer.h"

namespace cl::indicator::cli {

namespace {

constexpr std::array<const char*, 9> kColumns = {"date",  "time",   "open", "high",   "low",
                                                 "close", "volume", "hold", "avprice"};

std::vector<std::string> SplitFields(const std::string& line) {
    // Starts with one field, so an empty line gives one empty field and a trailing comma adds an
    // empty last field; quotes get no special treatment.
    std::vector<std::string> fields(1);
    for (char c : line) {
        if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    for (auto& f : fields) f = std::string(TrimBlanks(f));
    return fields;
}

}  // namespace

BarTable ReadBarsCsv(std::istream& in, const std::string& source) {
    BarTable bars;
    std::array<script::Series*, 7> series = {&bars.open,   &bars.high, &bars.low,    &bars.close,
                                             &bars.volume, &bars.hold, &bars.avprice};
    std::string line;
    int number = 0;
    bool header = false;
    while (std::getline(in, line)) {
        ++number;
        // A fixed three-byte prefix on the first line is removed so that the header still matches.
        if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        if (TrimBlanks(line).empty()) continue;
        const auto fields = SplitFields(line);
        const std::string where = source + ":" + std::to_string(number) + ": ";
        if (!header) {
            bool ok = fields.size() == kColumns.size();
            for (std::size_t i = 0; ok && i < fields.size(); ++i) {
                ok = script::AsciiLower(fields[i]) == kColumns[i];
            }
            if (!ok) {
                throw EBarsError(where +
                                 "the header must be date,time,open,high,low,close,volume,hold,"
                                 "avprice");
            }
            header = true;
            continue;
        }
        if (fields.size() != kColumns.size()) {
            throw EBarsError(where + "expected 9 fields, found " + std::to_string(fields.size()));
        }
        for (std::size_t i = 2; i < fields.size(); ++i) {
            double v = kEmptyMarker;
            if (!fields[i].empty() && !script::ParseNumber(fields[i], v)) {
                throw EBarsError(where + "column " + kColumns[i] + ": '" + fields[i] +
                                 "' is not a number");
            }
            // series leaves out date and time, so column i lands in series i-2; an empty cell
            // keeps kEmptyMarker.
            series[i - 2]->push_back(v);
        }
    }
    if (in.bad()) throw EBarsError(source + ": read error");
    if (!header) throw EBarsError(source + ": no header line");
    return bars;
}

}  // namespace cl::indicator::cli
