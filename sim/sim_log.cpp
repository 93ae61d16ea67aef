#include "sim/sim_log.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "sim/wall_clock.h"

namespace cl::sim {
namespace {

std::mutex gLock;
std::function<void(const std::string&)> gSink;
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

void AppendValue(std::string& out, std::string_view v) {
    const bool quote = v.empty() || v.find_first_of(" \"=\t\n") != std::string_view::npos;
    if (!quote) {
        out.append(v);
        return;
    }
    out.push_back('"');
    for (char c : v) {
        if (c == '"' || c == '\\') out.push_back('\\');
        if (c == '\n') {
            out.append("\\n");
            continue;
        }
        out.push_back(c);
    }
    out.push_back('"');
}

}  // namespace

void Log(LogLevel level, std::string_view component, std::string_view message,
         std::initializer_list<LogField> fields) {
    if (int(level) < gLevel.load()) return;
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
    std::lock_guard<std::mutex> guard(gLock);
    if (gSink) {
        gSink(line);
    } else {
        line.push_back('\n');
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
}

void SetLogLevel(LogLevel level) {
    gLevel = int(level);
}

void SetLogSink(std::function<void(const std::string&)> sink) {
    std::lock_guard<std::mutex> guard(gLock);
    gSink = std::move(sink);
}

}  // namespace cl::sim
