#include "model/positions.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "model/hrefs.hpp"
#include "model/json_read.hpp"
#include "zip/archive.hpp"

namespace pubcore::model {

using nlohmann::json;

namespace {

constexpr std::uint64_t kBytesPerPosition = 1024;

std::string href_text(const json& item) {
  if (item.is_object()) {
    const auto it = item.find("href");
    if (it != item.end() && it->is_string()) return it->get<std::string>();
  }
  return {};
}

// A member of the item as JSON text, "null" when absent.
std::string member_text(const json& item, const char* key) {
  if (!item.is_object()) return "null";
  const auto it = item.find(key);
  return it == item.end() ? "null" : dump_json(*it);
}

// Writes into a buffer known to be large enough: a long list is a few hundred thousand small pieces,
// and checking the room for each of them costs more than writing it.
struct Cursor {
  char* at;
  void put(std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    at += text.size();
  }
  void put(std::uint64_t value) { at = std::to_chars(at, at + 20, value).ptr; }
  // The shortest text that reads back as the same double, in nlohmann::json's own form (0.0, 0.5,
  // 3.0303030303030302e-05), so the text stays byte for byte what the library writes for the value.
  void put(double value) { at = nlohmann::detail::to_chars(at, at + kDoubleRoom, value); }
  static constexpr std::size_t kDoubleRoom = 32;  // "-1.7976931348623157e+308" is 24
};

constexpr std::string_view kHead = "{\"positions\":[";
constexpr std::string_view kHref = "{\"href\":";
constexpr std::string_view kPosition = ",\"locations\":{\"position\":";
constexpr std::string_view kProgression = ",\"progression\":";
constexpr std::string_view kTotalProgression = ",\"totalProgression\":";
constexpr std::string_view kType = "},\"type\":";
constexpr std::string_view kTail = "],\"total\":";
// The most one position takes besides its href and type: the fixed text, a separating comma, a
// position number of up to 20 digits and two doubles.
constexpr std::size_t kPositionRoom = kHref.size() + kPosition.size() + kProgression.size() +
                                      kTotalProgression.size() + kType.size() + 2 + 20 + 2 * Cursor::kDoubleRoom;
// The text goes out in pieces of about this size (a piece ends after the position that reaches it).
constexpr std::size_t kPieceBytes = 64 * 1024;

}  // namespace

bool write_positions_json(const PositionsList& list, const TextSink& sink) {
  std::size_t widest = 0;
  for (const auto& item : list.items) widest = std::max(widest, item.href.size() + item.type.size());
  // Room for a full piece and one position past it, and for the tail.
  std::string buffer(kPieceBytes + widest + kPositionRoom + kTail.size() + 20 + 1, '\0');
  char* const start = buffer.data();
  Cursor out{start};
  const auto flush = [&] {
    const std::string_view piece(start, static_cast<std::size_t>(out.at - start));
    out.at = start;
    return sink(piece);
  };
  out.put(kHead);
  std::uint64_t made = 0;
  const double total = static_cast<double>(list.total);
  std::string before, after;
  for (const auto& item : list.items) {
    // The text around a position's numbers is the same for every position of the item.
    before.assign(kHref).append(item.href).append(kPosition);
    after.assign(kType).append(item.type).append("}");
    const double count = static_cast<double>(item.count);
    for (std::uint64_t i = 0; i < item.count; ++i, ++made) {
      if (made > 0) out.put(std::string_view(","));
      out.put(before);
      out.put(made + 1);
      out.put(kProgression);
      const double progression = static_cast<double>(i) / count;
      const char* progression_text = out.at;
      out.put(progression);
      const std::string_view written(progression_text, static_cast<std::size_t>(out.at - progression_text));
      out.put(kTotalProgression);
      // Equal values have equal texts: a book of one resource writes each number once.
      const double total_progression = static_cast<double>(made) / total;
      if (total_progression == progression) {
        out.put(written);
      } else {
        out.put(total_progression);
      }
      out.put(after);
      if (static_cast<std::size_t>(out.at - start) >= kPieceBytes && !flush()) return false;
    }
  }
  out.put(kTail);
  out.put(list.total);
  out.put(std::string_view("}"));
  return flush();
}

std::uint64_t positions_json_min_bytes(const PositionsList& list) {
  // Each position: its fixed text with the closing brace, href and type, and two numbers of at least
  // three characters ("0.0"); commas between positions; the position numbers 1 to total take their
  // digits; then head and tail (the total's digits and a brace).
  constexpr std::uint64_t kFixed = kHref.size() + kPosition.size() + kProgression.size() +
                                   kTotalProgression.size() + kType.size() + 1 + 2 * 3;
  std::uint64_t bytes = kHead.size() + kTail.size() + 1 + 1 + (list.total > 0 ? list.total - 1 : 0);
  for (const auto& item : list.items) bytes += item.count * (kFixed + item.href.size() + item.type.size());
  for (std::uint64_t from = 1, digits = 1; from <= list.total; from *= 10, ++digits) {
    bytes += (std::min(list.total, from * 10 - 1) - from + 1) * digits;
    if (from > list.total / 10) break;
  }
  return bytes;
}

std::string positions_json(const PositionsList& list) {
  std::string text;
  write_positions_json(list, [&](std::string_view piece) {
    text.append(piece);
    return true;
  });
  return text;
}

PositionsList build_positions(const json& reading_order, const ResourceSize& size_of, std::uint64_t max_positions) {
  PositionsList list;
  if (!reading_order.is_array()) return list;
  list.items.reserve(reading_order.size());
  std::uint64_t text_bytes = 0;  // the most the JSON text of the items so far takes
  for (const auto& item : reading_order) {
    const std::uint64_t size = size_of(clean_href(href_text(item)));
    PositionsList::Item entry{member_text(item, "href"), member_text(item, "type"), 0};
    const std::uint64_t position_bytes = entry.href.size() + entry.type.size() + kPositionRoom;
    // Every item gets at least one position; only the surplus is bounded, in number and in text.
    std::uint64_t budget = list.total < max_positions ? max_positions - list.total : 0;
    const std::uint64_t text_left = text_bytes < kMaxPositionsJsonBytes ? kMaxPositionsJsonBytes - text_bytes : 0;
    budget = std::min(budget, text_left / position_bytes);
    entry.count = std::max<std::uint64_t>(1, std::min(size / kBytesPerPosition, budget));
    text_bytes += entry.count * position_bytes;
    list.total += entry.count;
    list.items.push_back(std::move(entry));
  }
  return list;
}

PositionsList build_positions(const zip::Archive& archive, const json& reading_order, EntryNames names) {
  // Exact names: the first entry of each name, gathered once rather than searched per item.
  std::unordered_map<std::string_view, std::size_t> exact;
  if (names == EntryNames::Exact) {
    const auto& entries = archive.entries();
    for (std::size_t i = 0; i < entries.size(); ++i) exact.try_emplace(entries[i].name, i);
  }
  auto index_of = [&](const std::string& href) -> std::optional<std::size_t> {
    if (names == EntryNames::Tolerant) {
      const auto found = archive.find(href);
      return found ? std::optional(*found) : std::nullopt;
    }
    const auto found = exact.find(href);
    return found == exact.end() ? std::nullopt : std::optional(found->second);
  };
  return build_positions(reading_order, [&](const std::string& href) -> std::uint64_t {
    const auto index = index_of(href);
    // An entry that cannot be opened (encrypted, unreadable local header) counts as empty.
    if (!index || archive.entry(*index).encrypted() || !archive.data_offset(*index)) return 0;
    return archive.countable_size(*index);
  });
}

PositionsList build_positions(const std::unordered_map<std::string, std::vector<std::uint8_t>>& generated,
                     const json& reading_order) {
  return build_positions(reading_order, [&](const std::string& href) -> std::uint64_t {
    const auto it = generated.find(href);
    return it == generated.end() ? 0 : it->second.size();
  });
}

}  // namespace pubcore::model
