/*
 * Forwards to the shared text helpers; only the error's number is passed on, not its category.
 */
#include "lib/base/text_forms.hpp"

#include "text/os_error.hpp"
#include "text/utf8.hpp"

namespace app::lib {

std::string path_text(const std::filesystem::path& path) { return pubcore::text::lossy_utf8(path.native()); }

std::string os_error_text(const std::error_code& error) { return pubcore::text::os_error_text(error.value()); }

}  // namespace app::lib
