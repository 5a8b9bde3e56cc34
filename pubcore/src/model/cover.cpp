/*
 * Searches a manifest's link lists for a cover and stops at the first match, tolerating missing or
 * wrongly typed fields by treating them as absent.
 */
#include "model/cover.hpp"

namespace pubcore::model {
namespace {

using nlohmann::json;

bool is_cover_rel(const json& link) {
  if (!link.is_object()) return false;
  const auto rel = link.find("rel");
  if (rel == link.end()) return false;
  // The whole text must equal "cover"; a longer value that merely contains the word does not
  // match.
  if (rel->is_string()) return *rel == "cover";
  if (rel->is_array()) {
    for (const json& value : *rel) {
      if (value.is_string() && value == "cover") return true;
    }
  }
  return false;
}

std::string text_or_empty(const json& link, const char* key) {
  const auto it = link.find(key);
  return it != link.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::optional<CoverLink> find_cover_href(const json& manifest) {
  if (!manifest.is_object()) return std::nullopt;
  for (const char* key : {"resources", "links", "readingOrder"}) {
    const auto links = manifest.find(key);
    if (links == manifest.end() || !links->is_array()) continue;
    for (const json& link : *links) {
      // The first match ends the search even when it has no href, so callers must be ready for an
      // empty one.
      if (is_cover_rel(link)) return CoverLink{text_or_empty(link, "href"), text_or_empty(link, "type")};
    }
  }
  return std::nullopt;
}

}  // namespace pubcore::model
