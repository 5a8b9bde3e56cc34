#include "resource/layers.hpp"

#include <array>
#include <string>

#include "epub/font_obfuscation.hpp"
#include "model/hrefs.hpp"
#include "resource/charset_sniffing.hpp"
#include "resource/table_split.hpp"
#include "text/ascii.hpp"
#include "text/unicode_scan.hpp"

namespace pubcore::resource {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::array<std::string_view, 3> kHtmlSuffixes = {".xhtml", ".html", ".htm"};

// The raw href decides: a query or fragment after the extension skips the HTML steps.
bool names_html(std::string_view raw_href) { return text::ends_with_any_ascii_ci(raw_href, kHtmlSuffixes); }

// The old bytes are dropped before the step's text is copied in, so a large document never exists more
// than twice, and twice only while one step runs.
void replace_with(Bytes& bytes, std::string text) {
  Bytes().swap(bytes);
  bytes.assign(text.begin(), text.end());
}

}  // namespace

bool resource_reading_may_transform(std::string_view href) {
  return names_html(href) || epub::is_font_name(model::clean_href(href));
}

bool raw_entry_differs(const model::Book& book, std::string_view href, std::string_view cleaned) {
  const std::string key(cleaned);
  return book.generated_resources.contains(key) || book.encrypted_resources.contains(key) ||
         resource_reading_may_transform(href);
}

void apply_entry_layers(const zip::Archive& archive, std::string_view cleaned, Bytes& bytes) {
  epub::deobfuscate_font(archive, cleaned, bytes);
}

void apply_html_layers(std::string_view href, Bytes& bytes) {
  if (!names_html(href)) return;
  if (auto reencoded = reencode_legacy_html(text::bytes_as_text(bytes))) replace_with(bytes, std::move(*reencoded));
  if (auto split = split_long_tables(text::bytes_as_text(bytes))) replace_with(bytes, std::move(*split));
}

}  // namespace pubcore::resource
