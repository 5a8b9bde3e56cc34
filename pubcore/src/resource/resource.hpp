#pragma once
// The one road to a loaded book's resource bytes, whatever the format: a length and any byte range for
// an href, whole or a range at a time.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/book.hpp"
#include "zip/file.hpp"
#include "zip/package_entry.hpp"

namespace pubcore::resource {

using Bytes = std::vector<std::uint8_t>;

// How the caller means to read: every byte at once, or ranges of it.
enum class Reading { Whole, Ranges };

// A resource opened for reading. Its bytes are either held (read whole through every layer that applies,
// or generated while loading) or, for ranges of what reading leaves as it is, read where they lie: the
// raw package entry or the PDF file.
class OpenResource {
 public:
  enum class Source { Held, PackageEntry, PdfFile };

  Source source() const { return source_; }
  bool held() const { return source_ == Source::Held; }
  // Named from the cleaned href's extension; what the content protocol sends as Content-Type.
  const std::string& media_type() const { return media_type_; }
  // The declared length for a raw entry (a damaged entry may hold less), else the exact length.
  std::uint64_t length() const;
  // At most `len` bytes from `start`; fewer at the end, and fewer where a raw entry holds less than it
  // declares.
  std::expected<Bytes, std::string> read(std::uint64_t start, std::uint64_t len) const;
  // The held bytes, given up without a copy; empty for a resource read where it lies.
  Bytes take_bytes() &&;

 private:
  friend std::expected<OpenResource, std::string> open_resource(const model::Book&, std::string_view, Reading);
  OpenResource(Source source, std::string media_type) : source_(source), media_type_(std::move(media_type)) {}

  Source source_;
  std::string media_type_;
  Bytes bytes_;
  std::optional<zip::RangeEntry> entry_;
  std::optional<zip::File> file_;
};

// Opens the resource an href names (as the web view asked for it: percent-encoded, maybe with a query
// or fragment). Generated resources come first; a PDF book gives its whole file for any href; a package
// entry comes through the layers (see layers.hpp). A resource declared encrypted with an algorithm we
// cannot undo is refused. For ranges, a resource whose raw entry or file reading leaves as it is stays
// where it lies; anything else is read whole. Reopens the package on every call (its directory is read
// again only when the file has changed since the last read), never changes what the book holds.
std::expected<OpenResource, std::string> open_resource(const model::Book& book, std::string_view href,
                                                       Reading reading);

struct Resource {
  Bytes bytes;
  std::string media_type;
};

// The resource read whole.
std::expected<Resource, std::string> read_resource(const model::Book& book, std::string_view href);

}  // namespace pubcore::resource
