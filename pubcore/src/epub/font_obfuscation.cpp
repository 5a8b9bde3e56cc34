#include "epub/font_obfuscation.hpp"

#include <array>
#include <optional>
#include <string>

#include <openssl/sha.h>

#include "epub/encryption.hpp"
#include "epub/package_identity.hpp"
#include "model/limits.hpp"
#include "text/ascii.hpp"
#include "text/unicode_scan.hpp"
#include "xml/xml.hpp"
#include "zip/package_entry.hpp"

namespace pubcore::epub {
namespace {

constexpr std::array<std::string_view, 4> kFontSuffixes = {".ttf", ".otf", ".woff", ".woff2"};
constexpr std::size_t kIdpfLimit = 1040;
constexpr std::size_t kAdobeLimit = 1024;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct Scheme {
  std::size_t limit;
  std::vector<std::uint8_t> (*key)(std::string_view identifier);
};

std::optional<Scheme> scheme_for(std::string_view algorithm) {
  if (algorithm == kIdpfFontObfuscation) return Scheme{kIdpfLimit, idpf_font_key};
  if (algorithm == kAdobeFontObfuscation) return Scheme{kAdobeLimit, adobe_font_key};
  return std::nullopt;
}

}  // namespace

bool is_font_name(std::string_view name) { return text::ends_with_any_ascii_ci(name, kFontSuffixes); }

std::vector<std::uint8_t> idpf_font_key(std::string_view identifier) {
  std::string stripped;
  for (char c : identifier) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') stripped.push_back(c);
  }
  std::vector<std::uint8_t> key(SHA_DIGEST_LENGTH);
  SHA1(reinterpret_cast<const unsigned char*>(stripped.data()), stripped.size(), key.data());
  return key;
}

std::vector<std::uint8_t> adobe_font_key(std::string_view identifier) {
  constexpr std::string_view kPrefix = "urn:uuid:";
  while (identifier.starts_with(kPrefix)) identifier.remove_prefix(kPrefix.size());
  std::vector<int> digits;
  for (char c : identifier) {
    if (const int v = hex_value(c); v >= 0) digits.push_back(v);
  }
  std::vector<std::uint8_t> key;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    key.push_back(static_cast<std::uint8_t>(digits[i] * 16 + digits[i + 1]));
  }
  return key;
}

void xor_font_prefix(std::span<std::uint8_t> bytes, std::span<const std::uint8_t> key, std::size_t limit) {
  if (key.empty()) return;
  const std::size_t n = std::min(bytes.size(), limit);
  for (std::size_t j = 0; j < n; ++j) bytes[j] ^= key[j % key.size()];
}

void deobfuscate_font(const zip::Archive& archive, std::string_view name, std::vector<std::uint8_t>& bytes) {
  if (!is_font_name(name)) return;
  const auto declaration = zip::read_entry(archive, "META-INF/encryption.xml", model::kMaxPackageDocumentBytes);
  if (!declaration) return;
  const auto map = scan_encryption_xml(text::bytes_as_text(*declaration));
  if (!map) return;
  const auto listed = map->find(std::string(name));
  if (listed == map->end()) return;
  const auto scheme = scheme_for(listed->second);
  if (!scheme) return;
  const auto identifier = package_unique_identifier(archive);
  if (!identifier) return;
  xor_font_prefix(bytes, scheme->key(*identifier), scheme->limit);
}

}  // namespace pubcore::epub
