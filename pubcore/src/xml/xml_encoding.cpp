/*
 * Picks the encoding of an XML document from its first bytes and converts the whole to UTF-8.
 * xml_bytes_to_utf8() tries the signature table, then the label found by declared_xml_encoding(),
 * and otherwise repairs the input as UTF-8.
 */
#include "xml/xml_encoding.hpp"

#include <optional>

#include "text/decode.hpp"
#include "text/encoding_label.hpp"
#include "text/utf8.hpp"

namespace pubcore::xml {
namespace {

struct Signature {
  std::string_view bytes;
  std::string_view label;
  bool strip;  // a byte-order mark is removed; the first bytes of "<?" are content
};

constexpr std::string_view kUtf8Bom{"\xEF\xBB\xBF", 3};
// Lengths are spelled out because two of the patterns contain NUL bytes, at which a view built
// from the bare literal would end.
constexpr Signature kSignatures[] = {
    {kUtf8Bom, "utf-8", true},
    {{"\xFF\xFE", 2}, "utf-16le", true},
    {{"\xFE\xFF", 2}, "utf-16be", true},
    {{"<\0?\0", 4}, "utf-16le", false},
    {{"\0<\0?", 4}, "utf-16be", false},
};

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string decode_as(std::string_view label, std::string_view bytes) {
  const auto encoding = text::encoding_for_label(label);
  // A label without a known encoding falls back to UTF-8 repair, so some text is still returned.
  return encoding ? text::decode_lossy(*encoding, bytes) : text::lossy_utf8(bytes);
}

}  // namespace

std::string_view declared_xml_encoding(std::string_view bytes) {
  // The white space after "<?xml" tells a declaration from other instructions such as
  // <?xml-stylesheet.
  if (!bytes.starts_with("<?xml") || bytes.size() < 6 || !is_xml_space(bytes[5])) return {};
  const auto end = bytes.find("?>");
  // Without a closing "?>", `end` is npos and the rest of the input is searched.
  std::string_view decl = bytes.substr(0, end);
  const auto key = decl.find("encoding");
  if (key == std::string_view::npos) return {};
  // 8 is the length of "encoding". From encoding = 'euc-kr' the steps below skip the spaces and
  // "=", note the quote and return euc-kr, a view into `bytes`.
  std::size_t i = key + 8;
  while (i < decl.size() && is_xml_space(decl[i])) ++i;
  if (i >= decl.size() || decl[i] != '=') return {};
  ++i;
  while (i < decl.size() && is_xml_space(decl[i])) ++i;
  if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\'')) return {};
  const char quote = decl[i++];
  const auto close = decl.find(quote, i);
  if (close == std::string_view::npos) return {};
  return decl.substr(i, close - i);
}

std::string xml_bytes_to_utf8(std::string_view bytes) {
  for (const auto& sig : kSignatures) {
    if (bytes.starts_with(sig.bytes)) return decode_as(sig.label, sig.strip ? bytes.substr(sig.bytes.size()) : bytes);
  }
  if (const auto label = declared_xml_encoding(bytes); !label.empty()) {
    const auto encoding = text::encoding_for_label(label);
    // A declaration readable as ASCII cannot be UTF-16 in truth; such a claim is ignored.
    if (encoding && !text::is_utf8(*encoding) && !encoding->name.starts_with("UTF-16")) {
      return text::decode_lossy(*encoding, bytes);
    }
  }
  return text::lossy_utf8(bytes);
}

}  // namespace pubcore::xml
