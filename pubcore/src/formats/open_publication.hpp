#pragma once
// Turning a book file into a publication record: the format is recognised by content, never by extension.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/book.hpp"

namespace pubcore::formats {

inline constexpr std::string_view kUnsupportedFormat = "지원하지 않는 형식 (zip 컨테이너도 PDF도 아님)";
inline constexpr std::string_view kNoKnownFormat =
    "zip 안에서 아는 포맷 못 찾음 (container.xml/manifest.json/publication.json/ncc.html/.opf 없음)";

// A PDF when the file begins "%PDF-", else a ZIP package recognised by its marker entry and handed to
// that format's reader, whose result is returned unchanged. At the listing depth an EPUB is read no
// further than its package document.
std::expected<model::Book, std::string> open_publication(const std::filesystem::path& path,
                                                        model::LoadDepth depth = model::LoadDepth::Reading);

// Whether open_publication would take the file for a publication, by the same test of its content and
// without loading it: a PDF, or a ZIP package holding a marker entry of a known format. Otherwise the
// text open_publication would fail with (kUnsupportedFormat, kNoKnownFormat, or the system's text for a
// file that cannot be read).
std::expected<void, std::string> check_publication_format(const std::filesystem::path& path);

enum class PackageFormat { Epub, WebPublication, Lpf, Daisy202, Daisy3 };

struct DetectedPackage {
  PackageFormat format;
  std::string marker;  // the entry that decided, as listed
};

// The first marker found, in this order: "META-INF/container.xml", "manifest.json", "publication.json"
// (exact names), then the first name ending in "ncc.html", then the first ending in ".opf" (ASCII case
// ignored, in any folder). `names` are the entry names in central-directory order.
std::optional<DetectedPackage> detect_package_format(const std::vector<std::string>& names);

// The record of a PDF file: one reading-order item "publication.pdf" titled after the file's stem.
model::Book pdf_book(const std::filesystem::path& path);

}  // namespace pubcore::formats
