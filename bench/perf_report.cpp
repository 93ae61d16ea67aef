// Turns the JSON results of the benchmark programs into the Markdown table of
// docs/performance.md: every figure beside the ceiling or peer measured in the
// same run, their ratio and the goal.
// Usage: perf_report <out.md> <load text> <results.json>...
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;

// One timed run of one benchmark program: `name` has its timing suffixes removed, so
// `program/name` is the key the pair patterns match and `byKey` is built on.
struct Result {
    std::string program;
    std::string name;
    std::string label;
    double value = 0;  // in `unit`
    std::string unit;
    // Every numeric field of the entry that is not in Load's known list, keyed by field name;
    // being a std::map, they print sorted by name.
    std::map<std::string, double> counters;
};

// A figure and what it stands beside. `figure` and `ceiling` are regular
// expressions over "program/benchmark name"; the ceiling's text may use the
// figure's groups ($1...). maxRatio is the goal (figure / ceiling at most),
// 0 for none; goalText says it in words.
struct Pair {
    std::string figure;
    std::string ceiling;
    const char* kind;  // "ceiling" or "peer" or "goal"
    // For kind "goal" this is a limit in milliseconds on the figure itself, not a ratio. For
    // example, BM_TickRepaint at 250 us is 0.25 ms, so the ratio is 0.25 / 0.3 = 0.83 and the goal
    // is met.
    double maxRatio;
    const char* goalText;
};

// Order matters: main uses the first pattern that matches a key and then stops. A key that two
// figures would match only ever gets the earlier pair.
const std::vector<Pair> kPairs = {
    {R"(framing_bench/BM_CutBurst(InReads)?)", "framing_bench/BM_Memcpy", "ceiling", 0,
     "framing is a copy in and out"},
    {R"(indicator_bench/BM_Library/fn:(\d+))", "indicator_bench/BM_PlainLoop/fn:$1", "ceiling", 2,
     "library within 2x of a plain loop"},
    {R"(indicator_bench/BM_Interpreted/indicator:(\d+)/bars:(\d+))",
     "indicator_bench/BM_Native/indicator:$1/bars:$2", "peer", 1.5,
     "interpreter within 1.5x of the library"},
    {R"(indicator_bench/BM_TickIncrementalThreePanes)",
     "indicator_bench/BM_TickRecomputeThreePanesNative", "peer", 1,
     "a tick bar by bar no slower than the library over 60 bars"},
    {R"(indicator_bench/BM_TickFullRecomputeThreePanes)",
     "indicator_bench/BM_TickIncrementalThreePanes", "peer", 0, "what the bar-by-bar path saves"},
    {R"(quote_bench/BM_QuoteClientDiffStream)", "quote_bench/BM_RawReaderCeiling", "ceiling", 0,
     "a socket reader that only counts bytes"},
    {R"(quote_path_bench/BM_QuotePath(Simulator)?)", "quote_path_bench/BM_RawReaderCeiling",
     "ceiling", 0, "a socket reader that only counts bytes"},
    {R"(sim_bench/BM_OrderInsertToFirstReport/finished:(\d+)/store:1/poll:(\d+))",
     "sim_bench/BM_OrderInsertToFirstReport/finished:$1/store:0/poll:$2", "peer", 0,
     "the same path, the store's commit in memory"},
    {R"(order_path_bench/BM_OrderToSimulatorWhileFundsQueryHeld)",
     "order_path_bench/BM_OrderToSimulatorIdle", "peer", 1.5,
     "an order never waits behind a query"},
    {R"(chart_bench/BM_TickRepaint)", "", "goal", 0.3, "under 0.3 ms"},
    {R"(chart_bench/BM_FullRepaint)", "", "goal", 16, "within a 16 ms frame"},
    {R"(chart_bench/BM_TickHandled)", "", "goal", 16, "within a 16 ms frame"},
    {R"(board_bench/BM_BoardFrame/\d+)", "", "goal", 16, "within a 16 ms frame"},
    {R"(board_bench/BM_OrderGridReload/\d+)", "", "goal", 16, "within a 16 ms frame"},
};

// Brings every figure to milliseconds so that runs with different time units compare; for example,
// 2500 ns becomes 0.0025. Any other unit, "ms" included, passes through unchanged.
double ToMs(double v, const std::string& unit) {
    if (unit == "ns") return v / 1e6;
    if (unit == "us") return v / 1e3;
    if (unit == "s") return v * 1e3;
    return v;
}

// Chooses the precision by size: 150.4 prints as "150", 12.34 as "12.3", and 0.012345 as "0.0123"
// (three significant digits).
std::string Format(double v, const std::string& unit) {
    char buf[64];
    std::snprintf(buf, sizeof buf,
                  v >= 100  ? "%.0f %s"
                  : v >= 10 ? "%.1f %s"
                            : "%.3g %s",
                  v, unit.c_str());
    return buf;
}

// On a parse error this reports on stderr and returns an empty list, so the remaining files still
// make the report.
std::vector<Result> Load(const std::string& path) {
    std::vector<Result> out;
    std::ifstream in(path);
    json j;
    try {
        in >> j;
    } catch (const std::exception& e) {
        std::cerr << "perf_report: " << path << ": " << e.what() << "\n";
        return out;
    }
    // The program name is the file name cut at its first dot: "out/quote_bench.json" gives
    // "quote_bench". With no slash, npos + 1 wraps to 0 and the whole path is kept.
    std::string program = path.substr(path.find_last_of('/') + 1);
    program = program.substr(0, program.find('.'));
    for (const json& b : j.value("benchmarks", json::array())) {
        // Skipping aggregate rows (the statistics over repetitions) and failed runs leaves
        // individual runs only. With repetitions, several entries share one key.
        if (b.value("run_type", "") == "aggregate" || b.contains("error_message")) continue;
        Result r;
        r.program = program;
        r.name = b.value("name", "");
        r.label = b.value("label", "");
        // Benchmarks with their own time (UseManualTime, UseRealTime) report it
        // as real time; the others as CPU time of the thread that ran them.
        const bool manual = r.name.find("manual_time") != std::string::npos ||
                            r.name.find("real_time") != std::string::npos;
        // A missing field gives 0, and a missing time_unit gives "ns" on the next line.
        r.value = manual ? b.value("real_time", 0.0) : b.value("cpu_time", 0.0);
        r.unit = b.value("time_unit", "ns");
        for (auto it = b.begin(); it != b.end(); ++it) {
            static const std::vector<std::string> known = {
                "name",        "run_name",         "run_type",
                "repetitions", "repetition_index", "threads",
                "iterations",  "real_time",        "cpu_time",
                "time_unit",   "family_index",     "per_family_instance_index",
                "label"};
            // Only numeric fields that are not standard Google Benchmark fields become counters,
            // such as the benchmarks' own median_us or rss_MiB.
            if (it.value().is_number() &&
                std::find(known.begin(), known.end(), it.key()) == known.end())
                r.counters[it.key()] = it.value().get<double>();
        }
        // "/iterations:N", "/manual_time" and "/real_time" say how it was
        // timed, not what.
        r.name =
            std::regex_replace(r.name, std::regex("/(iterations:\\d+|manual_time|real_time)"), "");
        out.push_back(r);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: perf_report <out.md> <load text> <results.json>...\n";
        return 2;
    }
    std::vector<Result> all;
    // Everything from argv[3] on is a results file. argv[1] is the output and argv[2] is copied
    // into the text as it stands.
    for (int i = 3; i < argc; ++i) {
        std::vector<Result> r = Load(argv[i]);
        all.insert(all.end(), r.begin(), r.end());
    }
    std::map<std::string, const Result*> byKey;
    // When keys repeat, the later entry wins. The pointers stay valid because `all` is not changed
    // after this point.
    for (const Result& r : all) byKey[r.program + "/" + r.name] = &r;

    std::ostringstream md;
    md << "# Performance\n\n"
       << "Written by `tools/bench.sh` from one run of every program in `bench/` (the "
          "optimised build of `tools/test.sh`, Google Benchmark). Each figure stands beside a "
          "ceiling (the least the same "
          "work can cost, written for the benchmark) or a peer (the same path with one part "
          "left out) measured in the same run; the ratio is figure / ceiling. A goal of "
          "\"under\" compares with the figure itself.\n\n"
       << "Machine load during the run: " << argv[2] << "\n\n"
       << "| figure | value | ceiling or peer | its value | ratio | goal | met |\n"
       << "|---|---|---|---|---|---|---|\n";
    int missed = 0;
    // Rows follow the order of the files on the command line and, within each file, the order of
    // its benchmarks.
    for (const Result& r : all) {
        const std::string key = r.program + "/" + r.name;
        std::string what = "`" + key + "`" + (r.label.empty() ? "" : " (" + r.label + ")");
        // These stay as dashes with an empty "met" when no pattern matches the key.
        std::string ceilingName = "—", ceilingValue = "—", ratio = "—", goal = "—", met = "";
        for (const Pair& p : kPairs) {
            std::smatch m;
            const std::regex re(p.figure);
            // regex_match needs the whole key to match, so "(InReads)?" lets BM_CutBurst and
            // BM_CutBurstInReads both pair with BM_Memcpy.
            if (!std::regex_match(key, m, re)) continue;
            // The goal is set before the ceiling lookup. If the ceiling is absent (the break
            // below), the row keeps this text but shows dashes and no verdict.
            goal = p.goalText;
            if (std::string(p.kind) == "goal") {
                const double ms = ToMs(r.value, r.unit);
                ceilingName = "goal";
                ceilingValue = Format(p.maxRatio, "ms");
                char b[32];
                std::snprintf(b, sizeof b, "%.2f", ms / p.maxRatio);
                ratio = b;
                met = ms <= p.maxRatio ? "yes" : "**no**";
            } else {
                // Fills the ceiling's $n from the match: "indicator_bench/BM_Library/fn:3" gives
                // "indicator_bench/BM_PlainLoop/fn:3".
                const std::string c = m.format(p.ceiling);
                auto it = byKey.find(c);
                if (it == byKey.end()) break;
                const Result& cr = *it->second;
                ceilingName = std::string(p.kind) + " `" + c + "`";
                ceilingValue = Format(cr.value, cr.unit);
                // Both values go to milliseconds, so mixed units divide correctly: a 2 us figure
                // against a 1000 ns ceiling is 0.002 / 0.001 = 2.00.
                const double q = ToMs(r.value, r.unit) / ToMs(cr.value, cr.unit);
                char b[32];
                std::snprintf(b, sizeof b, "%.2f", q);
                ratio = b;
                // Pairs whose maxRatio is 0 show the ratio without a verdict, so they never count
                // as missed.
                if (p.maxRatio > 0) met = q <= p.maxRatio ? "yes" : "**no**";
            }
            if (met == "**no**") ++missed;
            break;
        }
        std::string counters;
        for (const auto& [k, v] : r.counters) {
            char b[64];
            // Counters are joined as "name value" with four significant digits, separated by
            // commas, under the value cell.
            std::snprintf(b, sizeof b, "%s%s %.4g", counters.empty() ? "" : ", ", k.c_str(), v);
            counters += b;
        }
        md << "| " << what << " | " << Format(r.value, r.unit)
           << (counters.empty() ? "" : "<br>" + counters) << " | " << ceilingName << " | "
           << ceilingValue << " | " << ratio << " | " << goal << " | " << met << " |\n";
    }
    md << "\nGoals missed in this run: " << missed << ".\n";
    // The same Markdown goes to the file and to stdout. The exit status is 0 however many goals
    // were missed.
    std::ofstream(argv[1]) << md.str();
    std::cout << md.str();
    return 0;
}
