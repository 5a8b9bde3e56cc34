#include "model/positions.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "model/hrefs.hpp"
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

json copied(const json& item, const char* key) {
  if (!item.is_object()) return nullptr;
  const auto it = item.find(key);
  return it == item.end() ? json(nullptr) : *it;
}

}  // namespace

json build_positions(const json& reading_order, const ResourceSize& size_of, std::uint64_t max_positions) {
  std::vector<std::uint64_t> counts;
  std::uint64_t total = 0;
  if (reading_order.is_array()) {
    counts.reserve(reading_order.size());
    for (const auto& item : reading_order) {
      const std::uint64_t size = size_of(clean_href(href_text(item)));
      // Every item gets at least one position; only the surplus is bounded.
      const std::uint64_t budget = total < max_positions ? max_positions - total : 0;
      const std::uint64_t count = std::max<std::uint64_t>(1, std::min(size / kBytesPerPosition, budget));
      counts.push_back(count);
      total += count;
    }
  }

  // Built node by node in key order: books have tens of thousands of positions, and initializer lists
  // copy every value.
  json positions = json::array();
  auto& list = positions.get_ref<json::array_t&>();
  list.reserve(total);
  std::uint64_t made = 0;
  for (std::size_t k = 0; k < counts.size(); ++k) {
    const json& item = reading_order[k];
    const json href = copied(item, "href");
    const json type = copied(item, "type");
    for (std::uint64_t i = 0; i < counts[k]; ++i) {
      json locations(json::value_t::object);
      auto& loc = locations.get_ref<json::object_t&>();
      loc.emplace_hint(loc.end(), "position", made + 1);
      loc.emplace_hint(loc.end(), "progression", static_cast<double>(i) / static_cast<double>(counts[k]));
      loc.emplace_hint(loc.end(), "totalProgression", static_cast<double>(made) / static_cast<double>(total));
      json position(json::value_t::object);
      auto& pos = position.get_ref<json::object_t&>();
      pos.emplace_hint(pos.end(), "href", href);
      pos.emplace_hint(pos.end(), "locations", std::move(locations));
      pos.emplace_hint(pos.end(), "type", type);
      list.push_back(std::move(position));
      ++made;
    }
  }
  return {{"total", total}, {"positions", std::move(positions)}};
}

json build_positions(const zip::Archive& archive, const json& reading_order, EntryNames names) {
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

json build_positions(const std::unordered_map<std::string, std::vector<std::uint8_t>>& generated,
                     const json& reading_order) {
  return build_positions(reading_order, [&](const std::string& href) -> std::uint64_t {
    const auto it = generated.find(href);
    return it == generated.end() ? 0 : it->second.size();
  });
}

}  // namespace pubcore::model
