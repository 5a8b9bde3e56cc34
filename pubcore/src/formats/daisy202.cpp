#include "formats/daisy202.hpp"

namespace pubcore::formats {

std::expected<epub::Book, std::string> convert_daisy202(zip::Archive&, const std::filesystem::path&,
                                                        const std::string&) {
  return std::unexpected(std::string("DAISY 2.02 books are not available in this build"));
}

}  // namespace pubcore::formats
