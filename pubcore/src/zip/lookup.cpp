// Finding an entry by the name a publication uses for it.
#include <algorithm>
#include <optional>

#include "text/decode.hpp"
#include "text/encoding_label.hpp"
#include "text/normalize.hpp"
#include "zip/archive.hpp"
#include "zip/entry_reader.hpp"
#include "zip/file.hpp"
#include "zip/name_index.hpp"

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

void index_names(Directory& directory) {
  const auto& entries = directory.entries;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    directory.by_name.try_emplace(entries[i].name, i);
    if (std::string nfc = text::to_nfc(entries[i].name); nfc != entries[i].name) {
      directory.by_nfc_name.try_emplace(std::move(nfc), i);
    }
    if (!directory.non_ascii_names) continue;
    if (const auto decoded = decode_legacy_name(entries[i].raw_name)) {
      directory.by_legacy_name[text::to_nfc(*decoded)].push_back(i);
    }
  }
}

std::expected<std::size_t, std::string> Archive::find(std::string_view name) const {
  const Directory& dir = *directory_;
  if (const auto exact = dir.by_name.find(name); exact != dir.by_name.end()) return exact->second;

  // The first entry whose name in NFC is the wanted one: named so exactly (such a name is in NFC), or
  // written otherwise.
  const std::string wanted = text::to_nfc(name);
  const auto as_written = dir.by_name.find(wanted);
  const auto normalised = dir.by_nfc_name.find(wanted);
  if (as_written != dir.by_name.end() || normalised != dir.by_nfc_name.end()) {
    if (as_written == dir.by_name.end()) return normalised->second;
    if (normalised == dir.by_nfc_name.end()) return as_written->second;
    return std::min(as_written->second, normalised->second);
  }

  if (const auto legacy = dir.by_legacy_name.find(wanted); legacy != dir.by_legacy_name.end()) {
    for (const std::size_t index : legacy->second) {
      // Entries that could not be opened for reading are passed over.
      if (locate_readable(*file_, dir.entries[index])) return index;
    }
  }
  return std::unexpected("entry '" + std::string(name) + "' not found");
}

}  // namespace pubcore::zip
