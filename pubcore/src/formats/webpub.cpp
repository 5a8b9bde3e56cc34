/*
 * Both converters here ignore their arguments and return a fixed error text, so a caller gets a
 * message and no book.
 */
#include "formats/webpub.hpp"

namespace pubcore::formats {

std::expected<epub::Book, std::string> convert_rwpm_package(zip::Archive&, const std::filesystem::path&) {
  return std::unexpected(std::string("packaged web publications are not available in this build"));
}

std::expected<epub::Book, std::string> convert_lpf(zip::Archive&, const std::filesystem::path&) {
  return std::unexpected(std::string("LPF packages are not available in this build"));
}

}  // namespace pubcore::formats
