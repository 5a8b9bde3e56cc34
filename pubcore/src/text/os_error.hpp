#pragma once
// Operating-system failures passed on as text.

#include <string>

namespace pubcore::text {

// "{message} (os error {code})", the system's message for `code` (an errno value).
std::string os_error_text(int code);
// The same for the current errno.
std::string last_os_error_text();

}  // namespace pubcore::text
