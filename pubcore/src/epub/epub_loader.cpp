#include "epub/epub_loader.hpp"

namespace pubcore::epub {

std::expected<Book, std::string> load_epub(const std::filesystem::path&) {
  return std::unexpected(std::string("EPUB loading is not available in this build"));
}

}  // namespace pubcore::epub
