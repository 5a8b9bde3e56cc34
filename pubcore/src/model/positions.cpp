#include "model/positions.hpp"

#include <algorithm>
#include <charconv>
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

void append_number(std::string& out, std::uint64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, static_cast<std::size_t>(end - digits));
}

// The shortest text that reads back as the same double, in nlohmann::json's own form (0.0, 0.5,
// 3.0303030303030302e-05), so the text stays byte for byte what the library writes for the value.
void append_number(std::string& out, double value) {
  char digits[64];
  const char* end = nlohmann::detail::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, static_cast<std::size_t>(end - digits));
}

}  // namespace

std::string positions_json(const PositionsList& list) {
  std::string out;
  std::size_t size = 32;
  for (const auto& item : list.items) size += item.count * (item.href.size() + item.type.size() + 110);
  out.reserve(size);
  out += "{\"positions\":[";
  std::uint64_t made = 0;
  for (const auto& item : list.items) {
    for (std::uint64_t i = 0; i < item.count; ++i) {
      if (made > 0) out += ',';
      out += "{\"href\":";
      out += item.href;
      out += ",\"locations\":{\"position\":";
      append_number(out, made + 1);
      out += ",\"progression\":";
      append_number(out, static_cast<double>(i) / static_cast<double>(item.count));
      out += ",\"totalProgression\":";
      append_number(out, static_cast<double>(made) / static_cast<double>(list.total));
      out += "},\"type\":";
      out += item.type;
      out += '}';
      ++made;
    }
  }
  out += "],\"total\":";
  append_number(out, list.total);
  out += '}';
  return out;
}

PositionsList build_positions(const json& reading_order, const ResourceSize& size_of, std::uint64_t max_positions) {
  PositionsList list;
  if (!reading_order.is_array()) return list;
  list.items.reserve(reading_order.size());
  for (const auto& item : reading_order) {
    const std::uint64_t size = size_of(clean_href(href_text(item)));
    // Every item gets at least one position; only the surplus is bounded.
    const std::uint64_t budget = list.total < max_positions ? max_positions - list.total : 0;
    const std::uint64_t count = std::max<std::uint64_t>(1, std::min(size / kBytesPerPosition, budget));
    list.items.push_back({member_text(item, "href"), member_text(item, "type"), count});
    list.total += count;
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
