#include "resource/charset_sniffing.hpp"

#include <algorithm>
#include <array>

#include "text/ascii.hpp"
#include "text/decode.hpp"
#include "text/encoding_label.hpp"
#include "text/unicode_scan.hpp"
#include "text/utf8.hpp"

namespace pubcore::resource {
namespace {

constexpr std::size_t kPrescanBytes = 1024;
constexpr std::size_t kRewriteChars = 1024;
constexpr std::array<std::string_view, 2> kPatterns = {"encoding=", "charset="};
constexpr std::string_view kUtf8Label = "UTF-8";

bool is_label_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool is_blank_or_quote(char c) { return c == ' ' || c == '"' || c == '\''; }

// Offsets of the label after a pattern ending at `from`: [start, end).
std::pair<std::size_t, std::size_t> label_span(std::string_view text, std::size_t from) {
  std::size_t start = from;
  while (start < text.size() && is_blank_or_quote(text[start])) ++start;
  std::size_t end = start;
  while (end < text.size() && is_label_char(text[end])) ++end;
  return {start, end};
}

// An ASCII-compatible prescan that finds a UTF-16 label proves the bytes are not UTF-16.
bool names_utf16(const text::Encoding& encoding) { return encoding.name == "UTF-16LE" || encoding.name == "UTF-16BE"; }

struct Content {
  text::Encoding encoding;
  std::string_view bytes;
};

// A byte-order mark overrides the declared label.
Content choose_decoder(std::string_view bytes, const text::Encoding& declared) {
  struct Mark {
    std::string_view bom;
    std::string_view label;
  };
  static constexpr std::array<Mark, 3> kMarks = {Mark{"\xEF\xBB\xBF", "utf-8"}, Mark{"\xFF\xFE", "utf-16le"},
                                                 Mark{"\xFE\xFF", "utf-16be"}};
  for (const Mark& mark : kMarks) {
    if (bytes.starts_with(mark.bom)) return {*text::encoding_for_label(mark.label), bytes.substr(mark.bom.size())};
  }
  return {declared, bytes};
}

// Byte length of the first `chars` characters of UTF-8 text.
std::size_t prefix_bytes(std::string_view text, std::size_t chars) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < chars && i < text.size(); ++n) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return i;
}

}  // namespace

std::optional<std::string> declared_charset_label(std::string_view head_bytes) {
  const std::string head = text::ascii_lower(text::lossy_utf8(head_bytes.substr(0, kPrescanBytes)));
  for (std::string_view pattern : kPatterns) {
    const std::size_t at = head.find(pattern);
    if (at == std::string::npos) continue;
    const auto [start, end] = label_span(head, at + pattern.size());
    return head.substr(start, end - start);
  }
  return std::nullopt;
}

void rewrite_charset_declarations(std::string& text) {
  const std::size_t head_len = prefix_bytes(text, kRewriteChars);
  std::string head = text.substr(0, head_len);
  for (std::string_view pattern : kPatterns) {
    const std::size_t at = text::ascii_lower(head).find(pattern);
    if (at == std::string::npos) continue;
    const auto [start, end] = label_span(head, at + pattern.size());
    head.replace(start, end - start, kUtf8Label);
  }
  text.replace(0, head_len, head);
}

std::optional<std::string> reencode_legacy_html(std::string_view bytes) {
  const auto label = declared_charset_label(bytes);
  if (!label) return std::nullopt;
  const auto declared = text::encoding_for_label(*label);
  if (!declared || text::is_utf8(*declared) || names_utf16(*declared)) return std::nullopt;
  const Content content = choose_decoder(bytes, *declared);
  std::string decoded = text::decode_lossy(content.encoding, content.bytes);
  rewrite_charset_declarations(decoded);
  return decoded;
}

}  // namespace pubcore::resource
