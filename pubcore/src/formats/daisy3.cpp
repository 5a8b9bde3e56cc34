#include "formats/daisy3.hpp"

namespace pubcore::formats {

std::expected<epub::Book, std::string> convert_daisy3(zip::Archive&, const std::filesystem::path&,
                                                      const std::string&) {
  return std::unexpected(std::string("DAISY 3 books are not available in this build"));
}

}  // namespace pubcore::formats
