// Structured log lines of the simulator, one event per line on stderr:
//
//   2025-01-02T09:30:00.123+08:00 level=info comp=trade msg="order filled" user=u1 qty=2
//
// Values that contain spaces, quotes or '=' are quoted; control characters
// and bytes that are not UTF-8 (text a client sent) are written as \xNN, so
// no value can forge a line or drive the terminal. Thread-safe: lines from
// different threads never interleave.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace cl::sim {

enum class LogLevel { Debug = 0, Info = 1, Warn = 2, Error = 3 };

using LogField = std::pair<std::string_view, std::string>;

void Log(LogLevel level, std::string_view component, std::string_view message,
         std::initializer_list<LogField> fields = {});
void LogFields(LogLevel level, std::string_view component, std::string_view message,
               std::span<const LogField> fields);

// Log for an event a client can cause at will: the first line is written,
// repeats within windowMs (keyed by component and message) are only
// counted, and the first line after the window carries repeated=N.
void LogRepeated(LogLevel level, std::string_view component, std::string_view message,
                 std::initializer_list<LogField> fields = {}, int64_t windowMs = 10'000);

// Lines below the level are dropped. Default Info.
void SetLogLevel(LogLevel level);
// Replaces the output (default: stderr); an empty function restores stderr.
// Tests use it to keep their output quiet or to look for a line.
void SetLogSink(std::function<void(const std::string& line)> sink);

}  // namespace cl::sim
