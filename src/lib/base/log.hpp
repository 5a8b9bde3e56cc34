#pragma once
// Process-wide logging facade. The shell installs the sink (rotating file plus standard output);
// until then records go to standard error, so tests and tools need no set-up.

#include <functional>
#include <string_view>

namespace app::lib {

enum class LogLevel { Error, Warn, Info, Debug, Trace };

using LogSink = std::function<void(LogLevel, std::string_view target, std::string_view message)>;

void set_log_sink(LogSink sink);
void log(LogLevel level, std::string_view target, std::string_view message);

inline void log_info(std::string_view message) { log(LogLevel::Info, "app_lib", message); }
inline void log_warn(std::string_view message) { log(LogLevel::Warn, "app_lib", message); }
inline void log_error(std::string_view message) { log(LogLevel::Error, "app_lib", message); }

}  // namespace app::lib
