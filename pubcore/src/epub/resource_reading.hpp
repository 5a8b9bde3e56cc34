#pragma once
// The one road to a loaded book's resource bytes, whatever the format.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "model/book.hpp"

namespace pubcore::epub {

struct Resource {
  std::vector<std::uint8_t> bytes;
  // Named from the cleaned href's extension; what the content protocol sends as Content-Type.
  std::string media_type;
};

// Reads the resource an href names (as the web view asked for it: percent-encoded, maybe with a query
// or fragment). Generated resources come first; a PDF book returns its whole file for any href; a
// package entry comes back with font obfuscation undone, and HTML re-encoded to UTF-8 and with very
// long tables split. A resource declared encrypted with an algorithm we cannot undo is refused.
// Reopens the package on every call and never changes the book.
std::expected<Resource, std::string> read_resource(const model::Book& book, std::string_view href);

// Whether read_resource may give other bytes than the raw package entry for this href (HTML that may be
// re-encoded or split, a font that may be de-obfuscated); byte ranges of such resources must be cut
// from what read_resource returns.
bool resource_reading_may_transform(std::string_view href);

}  // namespace pubcore::epub
