#include "formats/open_publication.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <functional>
#include <unistd.h>

#include "epub/epub_loader.hpp"
#include "formats/daisy202.hpp"
#include "formats/daisy3.hpp"
#include "formats/webpub.hpp"
#include "model/manifest.hpp"
#include "text/os_error.hpp"
#include "text/utf8.hpp"
#include "zip/archive.hpp"

namespace pubcore::formats {
namespace {

constexpr std::string_view kPdfMagic = "%PDF-";

bool ends_with_ignoring_ascii_case(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), name.end() - suffix.size(), [](char s, char n) {
    return s == ((n >= 'A' && n <= 'Z') ? static_cast<char>(n - 'A' + 'a') : n);
  });
}

struct Probe {
  PackageFormat format;
  std::function<bool(std::string_view)> matches;
};

// Earlier probes win; the exact names are case-sensitive and must sit at the package root.
const std::array<Probe, 5>& probes() {
  static const std::array<Probe, 5> table{{
      {PackageFormat::Epub, [](std::string_view n) { return n == "META-INF/container.xml"; }},
      {PackageFormat::WebPublication, [](std::string_view n) { return n == "manifest.json"; }},
      {PackageFormat::Lpf, [](std::string_view n) { return n == "publication.json"; }},
      {PackageFormat::Daisy202, [](std::string_view n) { return ends_with_ignoring_ascii_case(n, "ncc.html"); }},
      {PackageFormat::Daisy3, [](std::string_view n) { return ends_with_ignoring_ascii_case(n, ".opf"); }},
  }};
  return table;
}

struct Magic {
  std::string bytes;
  bool regular_file = false;
};

// Reads up to five bytes with one read. Opening does not wait on a FIFO without a writer; the file is
// closed again whatever happens.
std::expected<Magic, std::string> read_magic(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected("open '" + path.string() + "': " + text::os_error_text(errno));
  char buffer[kPdfMagic.size()];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  const int read_error = errno;
  struct stat info {};
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  ::close(fd);
  if (got < 0) return std::unexpected(text::os_error_text(read_error));
  return Magic{std::string(buffer, static_cast<std::size_t>(got)), regular};
}

// The archive reader does not tell an unopenable file from a non-ZIP one; this does, for the OS text.
std::expected<void, std::string> check_readable(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(text::os_error_text(errno));
  ::close(fd);
  return {};
}

std::expected<model::Book, std::string> open_package(PackageFormat format, zip::Archive& archive,
                                                    const std::filesystem::path& path, const std::string& marker,
                                                    model::LoadDepth depth) {
  switch (format) {
    case PackageFormat::Epub:
      return epub::load_epub(path, depth);  // reads the package itself
    case PackageFormat::WebPublication:
      return convert_rwpm_package(archive, path);
    case PackageFormat::Lpf:
      return convert_lpf(archive, path);
    case PackageFormat::Daisy202:
      return convert_daisy202(archive, path, marker);
    case PackageFormat::Daisy3:
      return convert_daisy3(archive, path, marker);
  }
  return std::unexpected(std::string(kNoKnownFormat));
}

}  // namespace

std::optional<DetectedPackage> detect_package_format(const std::vector<std::string>& names) {
  for (const auto& probe : probes()) {
    const auto hit = std::find_if(names.begin(), names.end(), [&](const std::string& n) { return probe.matches(n); });
    if (hit != names.end()) return DetectedPackage{probe.format, *hit};
  }
  return std::nullopt;
}

model::Book pdf_book(const std::filesystem::path& path) {
  const std::string title = path.has_filename() ? text::lossy_utf8(path.stem().string()) : "PDF";
  nlohmann::json reading_order = nlohmann::json::array(
      {{{"href", "publication.pdf"}, {"type", "application/pdf"}, {"title", title}}});
  model::Book book;
  book.source = {model::BookSource::Kind::Pdf, path};
  book.publication_manifest = model::build_webpub_manifest(
      {title, "und", path.string(), std::string(model::kProfilePdf)}, std::move(reading_order),
      nlohmann::json::array());
  book.positions_list = model::empty_positions_list();
  return book;
}

std::expected<model::Book, std::string> open_publication(const std::filesystem::path& path, model::LoadDepth depth) {
  const auto magic = read_magic(path);
  if (!magic) return std::unexpected(magic.error());
  if (magic->bytes == kPdfMagic) return pdf_book(path);
  // Pipes and devices hold no central directory to seek to.
  if (!magic->regular_file) return std::unexpected(std::string(kUnsupportedFormat));

  if (auto readable = check_readable(path); !readable) return std::unexpected(readable.error());
  auto archive = zip::Archive::open(path);
  if (!archive) return std::unexpected(std::string(kUnsupportedFormat));
  const auto detected = detect_package_format(archive->names());
  if (!detected) return std::unexpected(std::string(kNoKnownFormat));
  return open_package(detected->format, *archive, path, detected->marker, depth);
}

}  // namespace pubcore::formats
