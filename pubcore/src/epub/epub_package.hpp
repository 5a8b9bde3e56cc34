#pragma once
// What the package document (OPF) says: metadata, manifest items with their fallbacks, the cover, the
// navigation document, and the reading order its spine gives.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "xml/xml.hpp"

namespace pubcore::epub {

struct ManifestItem {
  std::string href;        // resolved against the OPF's folder; not decoded, fragment and query kept
  std::string media_type;  // as written, OEB 1 types mapped to their modern names
};

struct PackageItems {
  std::unordered_map<std::string, ManifestItem> items;     // by id; a later item replaces an earlier one
  std::unordered_map<std::string, std::string> fallbacks;  // id -> fallback id
  std::vector<std::string> ids;                            // each id once, in document order (the map order)
  std::optional<std::string> nav_href;                     // the last item with the "nav" property

  const ManifestItem* find(const std::string& id) const;
  // The item's id after following fallbacks while `keep_going` holds for the current item (at most eight
  // steps, and only to ids that name items).
  template <typename Pred>
  std::string follow_fallbacks(const std::string& id, Pred keep_going) const;
};

struct PackageMetadata {
  std::string title;       // "Untitled" when the package names none
  std::string language;    // "en" when none
  std::string identifier;  // the first identifier element, whatever unique-identifier names
  std::optional<std::string> creator;
  std::optional<std::string> reading_progression;  // "ltr" or "rtl" from the spine
};

// The text of the first element of this local name when its first child is text, trimmed.
std::optional<std::string> metadata_text(const xml::XmlDocument& opf, std::string_view local);
PackageMetadata read_package_metadata(const xml::XmlDocument& opf);
PackageItems read_package_items(const xml::XmlDocument& opf, std::string_view opf_dir);

// The cover image's href: by the cover-image property, else the "cover" meta, else the usual ids.
std::optional<std::string> choose_cover_href(const xml::XmlDocument& opf, const PackageItems& items,
                                             std::string_view opf_dir);
// The NCX: the spine's toc attribute, else an item of the NCX media type.
std::optional<std::string> find_ncx_href(const xml::XmlDocument& opf, const PackageItems& items);

std::string normalize_oeb1_media_type(std::string_view media_type);
// Media types a reading system need not support and that want a fallback.
bool is_foreign_media_type(std::string_view media_type);

struct ReadingOrder {
  nlohmann::json links = nlohmann::json::array();
  std::unordered_set<std::string> hrefs;  // hrefs placed so far
  bool contains(const std::string& href) const { return hrefs.contains(href); }
};

// Links of the spine's itemrefs, foreign items replaced by their fallbacks; "rel": "cover" on the cover.
// More than kMaxReadingOrderItems links fail with kTooLongReadingOrder.
std::expected<ReadingOrder, std::string> spine_reading_order(const xml::XmlDocument& opf, const PackageItems& items,
                                 const std::optional<std::string>& cover_href);

// Resource links of every item not in the reading order, in manifest order.
nlohmann::json package_resources(const PackageItems& items, const ReadingOrder& order,
                                 const std::optional<std::string>& cover_href);

nlohmann::json link_object(const std::string& href, std::string_view type,
                           const std::optional<std::string>& cover_href);

template <typename Pred>
std::string PackageItems::follow_fallbacks(const std::string& id, Pred keep_going) const {
  constexpr int kMaxSteps = 8;
  std::string current = id;
  for (int step = 0; step < kMaxSteps; ++step) {
    const ManifestItem* item = find(current);
    const auto next = fallbacks.find(current);
    if (!item || next == fallbacks.end() || !keep_going(*item) || !items.contains(next->second)) break;
    current = next->second;
  }
  return current;
}

}  // namespace pubcore::epub
