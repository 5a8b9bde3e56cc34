#pragma once
// The positions list: a fixed division of the reading order into positions of about 1024 bytes.
// Kept as what it is, per reading-order item its href, type and number of positions: everything about a
// single position follows from those, and a long book has hundreds of thousands of them.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace pubcore::zip { class Archive; }

namespace pubcore::model {

// Size in bytes of the resource behind a cleaned href; 0 when it is missing or cannot be opened.
using ResourceSize = std::function<std::uint64_t(const std::string& cleaned_href)>;

// Upper bound on positions per book: far beyond any real book (a gigabyte of text), it keeps
// lying sizes in a package from building an unbounded list.
inline constexpr std::uint64_t kMaxPositions = 1u << 20;

// Upper bound on the list's JSON text: every position repeats its item's href and type, so a long href in
// an item that declares a huge size would make the text unbounded even within kMaxPositions.
inline constexpr std::uint64_t kMaxPositionsJsonBytes = std::uint64_t{256} << 20;

struct PositionsList {
  struct Item {
    std::string href;  // the reading-order item's "href" as JSON text ("null" when it has none)
    std::string type;  // its "type", likewise
    std::uint64_t count = 0;
  };
  std::vector<Item> items;
  std::uint64_t total = 0;  // the sum of the counts
};

// Receives a text in order, a piece at a time; false asks the writer to stop.
using TextSink = std::function<bool(std::string_view piece)>;

// The list as JSON, written straight from the items:
// {"positions":[{"href":…,"locations":{"position":n,"progression":…,"totalProgression":…},"type":…},…],"total":N}
// with keys in byte order and numbers as nlohmann::json writes them. The text is handed to the sink in
// pieces of about 64 KiB as it is written, so a long list never exists whole; false when the sink stopped
// the writing.
bool write_positions_json(const PositionsList& list, const TextSink& sink);
// The same text whole.
std::string positions_json(const PositionsList& list);
// A length the text is sure to reach, found without writing it (every number as short as it can be), so
// that a list too long to send is refused at once.
std::uint64_t positions_json_min_bytes(const PositionsList& list);

// From reading-order link objects, one position per whole 1024 bytes of each resource (at least one).
// Items without a text "href" count as size 0. Empty for a reading order that is not an array.
PositionsList build_positions(const nlohmann::json& reading_order, const ResourceSize& size_of,
                               std::uint64_t max_positions = kMaxPositions);

enum class EntryNames {
  Tolerant,  // exact, then NFC, then legacy-encoded names (EPUB)
  Exact,     // the decoded name byte for byte (web publications, DAISY 2.02)
};

// Sizes are the entries' declared uncompressed sizes; no entry content is read.
PositionsList build_positions(const zip::Archive& archive, const nlohmann::json& reading_order, EntryNames names);

// Sizes are the lengths of resources generated while loading (DAISY 3).
PositionsList build_positions(const std::unordered_map<std::string, std::vector<std::uint8_t>>& generated,
                               const nlohmann::json& reading_order);

}  // namespace pubcore::model
