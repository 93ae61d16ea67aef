/*
 * Formats log lines as a Beijing-time stamp followed by level, component, message and key=value
 * fields, and hands each line to a replaceable sink or to stderr. Levels below an atomic threshold
 * are dropped before any formatting. gLock guards both calling the sink and replacing it, so sink
 * calls never overlap. LogRepeated keeps its own lock-guarded map from (component, message) to a
 * steady-clock window and a count of suppressed calls. It reports that count as a repeated field
 * on the next line it lets through.
 */
#include "sim/sim_log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

#include "sim/wall_clock.h"

namespace cl::sim {
namespace {

std::mutex gLock;
std::function<void(const std::string&)> gSink;
// Stored as an int, so the threshold can be read and set without gLock.
std::atomic<int> gLevel{int(LogLevel::Info)};

const char* LevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Debug:
            return "debug";
        case LogLevel::Info:
            return "info";
        case LogLevel::Warn:
            return "warn";
        case LogLevel::Error:
            return "error";
    }
    return "info";
}

// Length of the UTF-8 sequence at p, or 0 when it is not one (or is a C1
// control character, which a terminal would obey).
size_t Utf8Length(const unsigned char* p, size_t left) {
    const unsigned char c = p[0];
    size_t n = 0;
    // Lead bytes 0xc0, 0xc1 and anything above 0xf4 are rejected. A sequence cut off by the end of
    // the value also returns 0.
    if (c >= 0xc2 && c <= 0xdf)
        n = 2;
    else if (c >= 0xe0 && c <= 0xef)
        n = 3;
    else if (c >= 0xf0 && c <= 0xf4)
        n = 4;
    if (n == 0 || n > left) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((p[k] & 0xc0) != 0x80) return 0;
    // 0xc2 followed by 0x80–0x9f encodes U+0080–U+009F, the C1 range.
    if (c == 0xc2 && p[1] < 0xa0) return 0;
    return n;
}

// An empty value is quoted so that `key=""` still shows a value. Any byte of 0x7f or above forces
// quoting, UTF-8 included.
bool NeedsQuote(std::string_view v) {
    if (v.empty()) return true;
    for (char ch : v) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c == '"' || c == '=' || c == '\\' || c >= 0x7f) return true;
    }
    return false;
}

// Inside quotes, printable ASCII and whole valid UTF-8 sequences are kept. Quote and backslash get
// a backslash and newline becomes \n. Any other byte becomes \xNN, so a tab becomes \x09.
void AppendValue(std::string& out, std::string_view v) {
    if (!NeedsQuote(v)) {
        out.append(v);
        return;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    const auto* p = reinterpret_cast<const unsigned char*>(v.data());
    for (size_t i = 0; i < v.size();) {
        const unsigned char c = p[i];
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(char(c));
            ++i;
        } else if (c == '\n') {
            out.append("\\n");
            ++i;
        } else if (c >= 0x20 && c < 0x7f) {
            out.push_back(char(c));
            ++i;
        } else if (const size_t n = c >= 0x80 ? Utf8Length(p + i, v.size() - i) : 0; n > 0) {
            out.append(v.substr(i, n));
            i += n;
        } else {
            out.append("\\x");
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
            ++i;
        }
    }
    out.push_back('"');
}

struct Repeats {
    int64_t windowStartMs = 0;
    uint64_t suppressed = 0;
};
std::mutex gRepeatLock;
// The transparent comparator allows lookups by a key of another type without building a
// std::string.
std::map<std::string, Repeats, std::less<>> gRepeats;

int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void Log(LogLevel level, std::string_view component, std::string_view message,
         std::initializer_list<LogField> fields) {
    LogFields(level, component, message, std::span<const LogField>(fields.begin(), fields.size()));
}

void LogFields(LogLevel level, std::string_view component, std::string_view message,
               std::span<const LogField> fields) {
    if (int(level) < gLevel.load()) return;
    // The stamp splits the YYYYMMDD date and the second of day, so secondOfDay 34215 prints as
    // 09:30:15.
    const BeijingTime t = ToBeijing(SystemWallClock().NowUnixMs());
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03d+08:00", t.date / 10000,
                  t.date / 100 % 100, t.date % 100, t.secondOfDay / 3600, t.secondOfDay / 60 % 60,
                  t.secondOfDay % 60, t.millis);
    std::string line = stamp;
    line += " level=";
    line += LevelName(level);
    line += " comp=";
    AppendValue(line, component);
    line += " msg=";
    AppendValue(line, message);
    for (const auto& [key, value] : fields) {
        line.push_back(' ');
        line.append(key);
        line.push_back('=');
        AppendValue(line, value);
    }
    // Formatting happens before the lock is taken, so only the sink call is serialised. The sink
    // gets the line without a newline, while stderr gets one appended.
    std::lock_guard<std::mutex> guard(gLock);
    if (gSink) {
        gSink(line);
    } else {
        line.push_back('\n');
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
}

// The key joins component and message with a NUL, so ("ab","c") and ("a","bc") stay distinct. A
// call within windowMs of the last line emitted for its key is only counted. Otherwise it is
// logged and the window restarts at now.
void LogRepeated(LogLevel level, std::string_view component, std::string_view message,
                 std::initializer_list<LogField> fields, int64_t windowMs) {
    if (int(level) < gLevel.load()) return;
    uint64_t repeated = 0;
    {
        std::string key(component);
        key.push_back('\0');
        key.append(message);
        const int64_t now = SteadyMs();
        std::lock_guard<std::mutex> guard(gRepeatLock);
        auto it = gRepeats.find(key);
        if (it != gRepeats.end() && now - it->second.windowStartMs < windowMs) {
            ++it->second.suppressed;
            return;
        }
        if (it == gRepeats.end()) {
            // Keys are a fixed set of (component, message) pairs; the bound
            // only guards against a caller putting client text in a message.
            if (gRepeats.size() > 4096) gRepeats.clear();
            it = gRepeats.emplace(std::move(key), Repeats{}).first;
        }
        repeated = it->second.suppressed;
        it->second = Repeats{now, 0};
    }
    // With nothing suppressed, the caller's fields go out unchanged. Otherwise a repeated=N field
    // is appended to a copy of them.
    if (repeated == 0) return Log(level, component, message, fields);
    std::vector<LogField> all(fields.begin(), fields.end());
    all.emplace_back("repeated", std::to_string(repeated));
    LogFields(level, component, message, all);
}

void SetLogLevel(LogLevel level) {
    gLevel = int(level);
}

void SetLogSink(std::function<void(const std::string&)> sink) {
    std::lock_guard<std::mutex> guard(gLock);
    gSink = std::move(sink);
}

}  // namespace cl::sim
