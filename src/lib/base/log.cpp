/*
 * Passes each record to the installed sink, or prints it to standard error while there is none.
 * One mutex guards both the sink and its use, so records don't interleave.
 */
#include "lib/base/log.hpp"

#include <cstdio>
#include <mutex>
#include <string>

namespace app::lib {
namespace {

std::mutex sink_mutex;
LogSink installed_sink;

const char* level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Error: return "ERROR";
    case LogLevel::Warn: return "WARN";
    case LogLevel::Info: return "INFO";
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Trace: return "TRACE";
  }
  return "INFO";
}

}  // namespace

void set_log_sink(LogSink sink) {
  std::lock_guard lock(sink_mutex);
  installed_sink = std::move(sink);
}

// The sink runs with the mutex held, so it must not call log or set_log_sink itself.
void log(LogLevel level, std::string_view target, std::string_view message) {
  std::lock_guard lock(sink_mutex);
  if (installed_sink) {
    installed_sink(level, target, message);
    return;
  }
  // Levels are declared from most to least severe, so a greater value means Debug or Trace.
  if (level > LogLevel::Info) return;
  std::fprintf(stderr, "[%s][%.*s] %.*s\n", level_name(level), int(target.size()), target.data(),
               int(message.size()), message.data());
}

}  // namespace app::lib
