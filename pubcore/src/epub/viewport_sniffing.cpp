#include "epub/viewport_sniffing.hpp"

#include <string>

#include "text/ascii.hpp"
#include "text/unicode_scan.hpp"
#include "text/utf8.hpp"

namespace pubcore::epub {
namespace {

// Some occurrence of `key` in the piece is followed, after white space, by an ASCII digit.
bool has_numeric_value(std::string_view piece, std::string_view key) {
  for (std::size_t at = piece.find(key); at != std::string_view::npos; at = piece.find(key, at + 1)) {
    std::size_t i = at + key.size();
    while (i < piece.size() && text::is_white_space_at(piece, i)) {
      ++i;
      while (i < piece.size() && (static_cast<unsigned char>(piece[i]) & 0xC0) == 0x80) ++i;
    }
    if (i < piece.size() && piece[i] >= '0' && piece[i] <= '9') return true;
  }
  return false;
}

bool is_fixed_viewport_element(std::string_view piece) {
  return piece.find("name=\"viewport\"") != std::string_view::npos && has_numeric_value(piece, "width=") &&
         has_numeric_value(piece, "height=");
}

}  // namespace

bool has_fixed_viewport(std::string_view first_bytes) {
  const std::string text = text::ascii_lower(text::lossy_utf8(first_bytes.substr(0, kViewportSniffBytes)));
  constexpr std::string_view kMeta = "<meta";
  // Only the text after each "<meta" counts, up to the next one.
  for (std::size_t at = text.find(kMeta); at != std::string::npos;) {
    const std::size_t start = at + kMeta.size();
    const std::size_t next = text.find(kMeta, start);
    if (is_fixed_viewport_element(std::string_view(text).substr(start, next - start))) return true;
    at = next;
  }
  return false;
}

bool display_options_say_fixed(std::string_view bytes) {
  return text::without_white_space(text::lossy_utf8(bytes)).find("name=\"fixed-layout\">true<") != std::string::npos;
}

bool viewports_decide_fixed(std::size_t documents, std::size_t matching) {
  return matching >= 2 && matching + 1 >= documents;
}

}  // namespace pubcore::epub
