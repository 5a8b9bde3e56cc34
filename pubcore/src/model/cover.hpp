#pragma once
// The cover link of any book's manifest.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace pubcore::model {

struct CoverLink {
  std::string href;  // empty when the link has none
  std::string type;  // empty when the link has none
};

// The first link whose "rel" is "cover" (or an array holding it), looking through "resources", then
// "links", then "readingOrder".
std::optional<CoverLink> find_cover_href(const nlohmann::json& manifest);

}  // namespace pubcore::model
