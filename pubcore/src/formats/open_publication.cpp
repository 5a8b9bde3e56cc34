#include "formats/open_publication.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "epub/epub_loader.hpp"
#include "formats/daisy202.hpp"
#include "formats/daisy3.hpp"
#include "formats/webpub.hpp"
#include "model/manifest.hpp"
#include "text/ascii.hpp"
#include "text/os_error.hpp"
#include "text/utf8.hpp"
#include "zip/archive.hpp"

namespace pubcore::formats {
namespace {

constexpr std::string_view kPdfMagic = "%PDF-";

// How a package is read once its marker entry is found: from the archive already open, with the marker
// that decided. Only an EPUB reads less at the listing depth; the other formats are small enough whole.
using OpenPackage = std::expected<model::Book, std::string> (*)(zip::Archive& archive,
                                                                const std::filesystem::path& path,
                                                                const std::string& marker, model::LoadDepth depth);

struct PackageReader {
  PackageFormat format;
  bool (*recognises)(std::string_view entry_name);
  OpenPackage open;
};

// Earlier rows win; the exact names are case-sensitive and must sit at the package root.
constexpr std::array<PackageReader, 5> kPackageReaders{{
    {PackageFormat::Epub, [](std::string_view n) { return n == "META-INF/container.xml"; },
     [](zip::Archive& archive, const std::filesystem::path& path, const std::string&, model::LoadDepth depth) {
       return epub::load_epub(archive, path, depth);
     }},
    {PackageFormat::WebPublication, [](std::string_view n) { return n == "manifest.json"; },
     [](zip::Archive& archive, const std::filesystem::path& path, const std::string&, model::LoadDepth) {
       return convert_rwpm_package(archive, path);
     }},
    {PackageFormat::Lpf, [](std::string_view n) { return n == "publication.json"; },
     [](zip::Archive& archive, const std::filesystem::path& path, const std::string&, model::LoadDepth) {
       return convert_lpf(archive, path);
     }},
    {PackageFormat::Daisy202, [](std::string_view n) { return text::ends_with_ascii_ci(n, "ncc.html"); },
     [](zip::Archive& archive, const std::filesystem::path& path, const std::string& marker, model::LoadDepth) {
       return convert_daisy202(archive, path, marker);
     }},
    {PackageFormat::Daisy3, [](std::string_view n) { return text::ends_with_ascii_ci(n, ".opf"); },
     [](zip::Archive& archive, const std::filesystem::path& path, const std::string& marker, model::LoadDepth) {
       return convert_daisy3(archive, path, marker);
     }},
}};

struct FoundPackage {
  const PackageReader* reader;
  std::string marker;
};

std::optional<FoundPackage> find_package(const std::vector<std::string>& names) {
  for (const PackageReader& reader : kPackageReaders) {
    const auto hit = std::ranges::find_if(names, reader.recognises);
    if (hit != names.end()) return FoundPackage{&reader, *hit};
  }
  return std::nullopt;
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

// A file recognised by its content: a PDF, or a package open with the reader its marker names.
struct Recognised {
  std::optional<zip::Archive> archive;  // none for a PDF
  std::optional<FoundPackage> package;
};

std::expected<Recognised, std::string> recognise(const std::filesystem::path& path) {
  const auto magic = read_magic(path);
  if (!magic) return std::unexpected(magic.error());
  if (magic->bytes == kPdfMagic) return Recognised{};
  // Pipes and devices hold no central directory to seek to.
  if (!magic->regular_file) return std::unexpected(std::string(kUnsupportedFormat));

  if (auto readable = check_readable(path); !readable) return std::unexpected(readable.error());
  auto archive = zip::Archive::open(path);
  if (!archive) return std::unexpected(std::string(kUnsupportedFormat));
  auto found = find_package(archive->names());
  if (!found) return std::unexpected(std::string(kNoKnownFormat));
  return Recognised{std::move(*archive), std::move(*found)};
}

}  // namespace

std::optional<DetectedPackage> detect_package_format(const std::vector<std::string>& names) {
  auto found = find_package(names);
  if (!found) return std::nullopt;
  return DetectedPackage{found->reader->format, std::move(found->marker)};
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
  return book;
}

std::expected<void, std::string> check_publication_format(const std::filesystem::path& path) {
  auto recognised = recognise(path);
  if (!recognised) return std::unexpected(std::move(recognised.error()));
  return {};
}

std::expected<model::Book, std::string> open_publication(const std::filesystem::path& path, model::LoadDepth depth) {
  auto recognised = recognise(path);
  if (!recognised) return std::unexpected(std::move(recognised.error()));
  if (!recognised->package) return pdf_book(path);
  zip::Archive& archive = *recognised->archive;
  const FoundPackage& found = *recognised->package;
  auto book = found.reader->open(archive, path, found.marker, depth);
  // The directory just read serves the open book's first reads, while the file stays as it is.
  if (book && depth == model::LoadDepth::Reading) book->source.package.keep(archive);
  return book;
}

}  // namespace pubcore::formats
