// Finding an entry by the name a publication uses for it.
#include <algorithm>
#include <optional>

#include "text/decode.hpp"
#include "text/encoding_label.hpp"
#include "text/normalize.hpp"
#include "zip/archive.hpp"
#include "zip/entry_reader.hpp"
#include "zip/file.hpp"

namespace pubcore::zip {
namespace {

struct BomRule {
  std::string_view mark;
  std::string_view label;
};

// Byte-order marks in raw names; the legacy Korean code page when there is none.
constexpr BomRule kBomRules[] = {{"\xEF\xBB\xBF", "UTF-8"}, {"\xFF\xFE", "UTF-16LE"}, {"\xFE\xFF", "UTF-16BE"}};

// The raw name decoded by its byte-order mark or as EUC-KR; nothing when malformed.
std::optional<std::string> decode_legacy_name(std::string_view raw) {
  std::string_view label = "EUC-KR";
  for (const auto& rule : kBomRules) {
    if (raw.starts_with(rule.mark)) {
      raw.remove_prefix(rule.mark.size());
      label = rule.label;
      break;
    }
  }
  const auto encoding = text::encoding_for_label(label);
  if (!encoding) return std::nullopt;
  return text::decode_strict(*encoding, raw);
}

}  // namespace

std::expected<std::size_t, std::string> Archive::find(std::string_view name) const {
  const auto exact = std::ranges::find(entries_, name, &Entry::name);
  if (exact != entries_.end()) return static_cast<std::size_t>(exact - entries_.begin());

  const std::string wanted = text::to_nfc(name);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (text::to_nfc(entries_[i].name) == wanted) return i;
  }

  if (non_ascii_names_) {
    auto file = File::open(path_);
    for (std::size_t i = 0; file && i < entries_.size(); ++i) {
      // Entries that could not be opened for reading are passed over.
      if (!locate_readable(*file, entries_[i])) continue;
      const auto decoded = decode_legacy_name(entries_[i].raw_name);
      if (decoded && text::to_nfc(*decoded) == wanted) return i;
    }
  }
  return std::unexpected("entry '" + std::string(name) + "' not found");
}

}  // namespace pubcore::zip
