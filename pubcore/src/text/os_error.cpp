#include "text/os_error.hpp"

#include <cerrno>
#include <cstring>

namespace pubcore::text {

std::string os_error_text(int code) {
  char buffer[256] = {};
  // GNU strerror_r returns the message, which may or may not live in `buffer`.
  const char* message = strerror_r(code, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(code) + ")";
}

std::string last_os_error_text() { return os_error_text(errno); }

}  // namespace pubcore::text
