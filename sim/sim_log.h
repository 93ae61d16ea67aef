// Structured log lines of the simulator, one event per line on stderr:
//
//   2025-01-02T09:30:00.123+08:00 level=info comp=trade msg="order filled" user=u1 qty=2
//
// Values that contain spaces, quotes or '=' are quoted. Thread-safe: lines
// from different threads never interleave.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace cl::sim {

enum class LogLevel { Debug = 0, Info = 1, Warn = 2, Error = 3 };

using LogField = std::pair<std::string_view, std::string>;

void Log(LogLevel level, std::string_view component, std::string_view message,
         std::initializer_list<LogField> fields = {});

// Lines below the level are dropped. Default Info.
void SetLogLevel(LogLevel level);
// Replaces the output (default: stderr); an empty function restores stderr.
// Tests use it to keep their output quiet or to look for a line.
void SetLogSink(std::function<void(const std::string& line)> sink);

}  // namespace cl::sim
