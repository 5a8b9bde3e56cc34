#include "resource/resource.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "model/hrefs.hpp"
#include "model/limits.hpp"
#include "model/media_types.hpp"
#include "resource/layers.hpp"
#include "text/os_error.hpp"
#include "zip/archive.hpp"

namespace pubcore::resource {
namespace {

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

// A package entry read whole, through the layer that needs the package (fonts).
std::expected<Bytes, std::string> read_package_resource(const model::BookSource& source, const std::string& cleaned) {
  auto archive = source.package.open(source.path);
  if (!archive) return std::unexpected(archive.error());
  auto bytes = zip::read_entry(*archive, cleaned, model::kMaxResourceBytes);
  if (!bytes) return bytes;
  apply_entry_layers(*archive, cleaned, *bytes);
  return bytes;
}

std::expected<Bytes, std::string> read_source(const model::Book& book, const std::string& cleaned) {
  if (const auto it = book.generated_resources.find(cleaned); it != book.generated_resources.end()) {
    return it->second;
  }
  if (book.source.kind == model::BookSource::Kind::Pdf) return read_whole_file(book.source.path);
  auto bytes = read_package_resource(book.source, cleaned);
  if (bytes) {
    if (const auto it = book.encrypted_resources.find(cleaned); it != book.encrypted_resources.end()) {
      return std::unexpected(std::string(kUnsupportedProtection) + it->second);
    }
  }
  return bytes;
}

}  // namespace

std::uint64_t OpenResource::length() const {
  switch (source_) {
    case Source::Held:
      return bytes_.size();
    case Source::PackageEntry:
      return entry_->size;
    case Source::PdfFile:
      return file_->size();
  }
  return 0;
}

std::expected<Bytes, std::string> OpenResource::read(std::uint64_t start, std::uint64_t len) const {
  const std::uint64_t from = std::min(start, length());
  const std::uint64_t count = std::min(len, length() - from);
  switch (source_) {
    case Source::Held:
      return Bytes(bytes_.begin() + static_cast<std::ptrdiff_t>(from),
                   bytes_.begin() + static_cast<std::ptrdiff_t>(from + count));
    case Source::PackageEntry:
      return entry_->archive.read_range(entry_->index, start, len);
    case Source::PdfFile: {
      Bytes out(static_cast<std::size_t>(count));
      auto got = file_->read_at(from, out);
      if (!got) return std::unexpected(got.error());
      out.resize(*got);
      return out;
    }
  }
  return Bytes{};
}

Bytes OpenResource::take_bytes() && { return std::move(bytes_); }

std::expected<OpenResource, std::string> open_resource(const model::Book& book, std::string_view href,
                                                       Reading reading) {
  const std::string cleaned = model::clean_href(href);
  std::string type(model::media_type_for_path(cleaned));
  if (reading == Reading::Ranges) {
    if (book.source.kind == model::BookSource::Kind::Pdf) {
      // A file that does not open here is read whole below, which says why.
      if (auto file = zip::File::open(book.source.path); file && book.encrypted_resources.empty()) {
        OpenResource resource(OpenResource::Source::PdfFile, std::move(type));
        resource.file_.emplace(std::move(*file));
        return resource;
      }
    } else if (!raw_entry_differs(book, href, cleaned)) {
      auto archive = book.source.package.open(book.source.path);
      if (!archive) return std::unexpected(std::move(archive.error()));
      auto entry = zip::open_range_entry(std::move(*archive), cleaned);
      if (!entry) return std::unexpected(std::move(entry.error()));
      OpenResource resource(OpenResource::Source::PackageEntry, std::move(type));
      resource.entry_.emplace(std::move(*entry));
      return resource;
    }
  }
  auto bytes = read_source(book, cleaned);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  apply_html_layers(href, *bytes);
  OpenResource resource(OpenResource::Source::Held, std::move(type));
  resource.bytes_ = std::move(*bytes);
  return resource;
}

std::expected<Resource, std::string> read_resource(const model::Book& book, std::string_view href) {
  auto opened = open_resource(book, href, Reading::Whole);
  if (!opened) return std::unexpected(std::move(opened.error()));
  std::string type = opened->media_type();
  return Resource{std::move(*opened).take_bytes(), std::move(type)};
}

}  // namespace pubcore::resource
