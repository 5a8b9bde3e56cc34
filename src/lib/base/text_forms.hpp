#pragma once
// Texts made from paths and system errors, in the forms the page and the log see.

#include <filesystem>
#include <string>
#include <system_error>

namespace app::lib {

// The display form of a path: its bytes as lossy UTF-8.
std::string path_text(const std::filesystem::path& path);
// "{message} (os error {code})".
std::string os_error_text(const std::error_code& error);

}  // namespace app::lib
