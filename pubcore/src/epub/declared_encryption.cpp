#include <algorithm>

#include "epub/encryption.hpp"
#include "epub/entry_head.hpp"
#include "model/limits.hpp"
#include "text/unicode_scan.hpp"
#include "xml/xml.hpp"
#include "zip/archive.hpp"

namespace pubcore::epub {
namespace {

// Only this much of a listed text resource is looked at.
constexpr std::size_t kPlainTextProbeBytes = 4096;

EncryptionMap unreadable_declaration() {
  return {{std::string(kEncryptionDeclarationPath), std::string(kUnreadableEncryptionDeclaration)}};
}

// Listed text resources that turn out to be plain were listed by a careless packager, not encrypted.
void drop_plain_text_resources(const zip::Archive& archive, EncryptionMap& map) {
  auto paths = listed_text_resources(map);
  std::sort(paths.begin(), paths.end());
  for (const std::string& path : paths) {
    const auto head = read_entry_head(archive, path, kPlainTextProbeBytes);
    if (!head) continue;
    if (!looks_like_plain_text(*head)) return;
    map.erase(path);
  }
}

}  // namespace

bool looks_like_plain_text(std::string_view first_bytes) {
  const bool control = std::ranges::any_of(first_bytes, [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 && b != 0x09 && b != 0x0A && b != 0x0C && b != 0x0D;
  });
  return !control && text::is_valid_utf8_prefix(first_bytes);
}

EncryptionMap package_encrypted_resources(const zip::Archive& archive) {
  const auto index = archive.find(kEncryptionDeclarationPath);
  if (!index) return {};
  const auto bytes = archive.read(*index, model::kMaxPackageDocumentBytes);
  if (!bytes) return unreadable_declaration();
  auto map = collect_encrypted_resources(text::bytes_as_text(*bytes));
  if (!map) return unreadable_declaration();
  drop_plain_text_resources(archive, *map);
  return std::move(*map);
}

}  // namespace pubcore::epub
