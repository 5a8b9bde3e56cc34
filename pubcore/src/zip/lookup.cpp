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

void Archive::index_names() {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    by_name_.try_emplace(entries_[i].name, i);
    by_nfc_name_.try_emplace(text::to_nfc(entries_[i].name), i);
    if (!non_ascii_names_) continue;
    if (const auto decoded = decode_legacy_name(entries_[i].raw_name)) {
      by_legacy_name_[text::to_nfc(*decoded)].push_back(i);
    }
  }
}

std::expected<std::size_t, std::string> Archive::find(std::string_view name) const {
  if (const auto exact = by_name_.find(std::string(name)); exact != by_name_.end()) return exact->second;

  const std::string wanted = text::to_nfc(name);
  if (const auto nfc = by_nfc_name_.find(wanted); nfc != by_nfc_name_.end()) return nfc->second;

  if (const auto legacy = by_legacy_name_.find(wanted); legacy != by_legacy_name_.end()) {
    auto file = File::open(path_);
    for (std::size_t k = 0; file && k < legacy->second.size(); ++k) {
      // Entries that could not be opened for reading are passed over.
      if (locate_readable(*file, entries_[legacy->second[k]])) return legacy->second[k];
    }
  }
  return std::unexpected("entry '" + std::string(name) + "' not found");
}

}  // namespace pubcore::zip
