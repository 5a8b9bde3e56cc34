#include "epub/resource_reading.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "epub/charset_sniffing.hpp"
#include "epub/font_obfuscation.hpp"
#include "epub/table_split.hpp"
#include "model/hrefs.hpp"
#include "model/limits.hpp"
#include "model/media_types.hpp"
#include "text/ascii.hpp"
#include "text/os_error.hpp"
#include "text/unicode_scan.hpp"
#include "zip/archive.hpp"
#include "zip/package_entry.hpp"

namespace pubcore::epub {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::array<std::string_view, 3> kHtmlSuffixes = {".xhtml", ".html", ".htm"};
constexpr std::string_view kUnsupportedProtection = "지원하지 않는 보호 방식: ";

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string too_large_to_read_whole(std::uint64_t size) {
  return "file is too large to read whole: " + std::to_string(size) + " bytes, the limit is " +
         std::to_string(model::kMaxResourceBytes) + " bytes";
}

// A whole PDF is held in memory only up to the bound of every whole read; a larger one is refused before
// reading (its ranges are served from the file).
std::expected<Bytes, std::string> read_whole_file(const std::filesystem::path& path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::unexpected(text::last_os_error_text());
  std::error_code ec;
  if (const auto size = std::filesystem::file_size(path, ec); !ec && size > model::kMaxResourceBytes) {
    return std::unexpected(too_large_to_read_whole(size));
  }
  Bytes bytes;
  std::array<std::uint8_t, 1 << 16> chunk;
  while (true) {
    const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), file.get());
    if (n > 0) {
      if (bytes.size() + n > model::kMaxResourceBytes)
        return std::unexpected(too_large_to_read_whole(bytes.size() + n));
      bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
    }
    if (n < chunk.size()) break;
  }
  if (std::ferror(file.get())) return std::unexpected(text::os_error_text(errno ? errno : EIO));
  return bytes;
}

std::expected<Bytes, std::string> read_package_resource(const std::filesystem::path& path, const std::string& cleaned) {
  auto archive = zip::Archive::open(path);
  if (!archive) return std::unexpected(archive.error());
  auto bytes = zip::read_entry(*archive, cleaned, model::kMaxResourceBytes);
  if (!bytes) return bytes;
  deobfuscate_font(*archive, cleaned, *bytes);
  return bytes;
}

std::expected<Bytes, std::string> read_source(const model::Book& book, const std::string& cleaned) {
  if (const auto it = book.generated_resources.find(cleaned); it != book.generated_resources.end()) {
    return it->second;
  }
  if (book.source.kind == model::BookSource::Kind::Pdf) return read_whole_file(book.source.path);
  auto bytes = read_package_resource(book.source.path, cleaned);
  if (bytes) {
    if (const auto it = book.encrypted_resources.find(cleaned); it != book.encrypted_resources.end()) {
      return std::unexpected(std::string(kUnsupportedProtection) + it->second);
    }
  }
  return bytes;
}

bool names_html(std::string_view raw_href) { return text::ends_with_any_ascii_ci(raw_href, kHtmlSuffixes); }

// The old bytes are dropped before the step's text is copied in, so a large document never exists more
// than twice, and twice only while one step runs.
void replace_with(Bytes& bytes, std::string text) {
  Bytes().swap(bytes);
  bytes.assign(text.begin(), text.end());
}

// Legacy charsets become UTF-8 and very long tables are cut; each step may leave the bytes as they are.
void normalise_html(Bytes& bytes) {
  if (auto reencoded = reencode_legacy_html(text::bytes_as_text(bytes))) replace_with(bytes, std::move(*reencoded));
  if (auto split = split_long_tables(text::bytes_as_text(bytes))) replace_with(bytes, std::move(*split));
}

}  // namespace

bool resource_reading_may_transform(std::string_view href) {
  return names_html(href) || is_font_name(model::clean_href(href));
}

std::expected<Resource, std::string> read_resource(const model::Book& book, std::string_view href) {
  const std::string cleaned = model::clean_href(href);
  auto bytes = read_source(book, cleaned);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // The raw href decides: a query or fragment after the extension skips the HTML steps.
  if (names_html(href)) normalise_html(*bytes);
  return Resource{std::move(*bytes), std::string(model::media_type_for_path(cleaned))};
}

}  // namespace pubcore::epub
