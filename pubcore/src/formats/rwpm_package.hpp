#pragma once
// Packaged web publications: the package's own manifest.json with its links pointed at what we serve.

#include <nlohmann/json.hpp>

namespace pubcore::formats {

// The package's links without its self and position-list links, followed by the two standard links.
nlohmann::json rewrite_manifest_links(const nlohmann::json& links);

// True when every reading-order item has a text "type" containing "html", so positions can be counted.
bool reading_order_is_html(const nlohmann::json& reading_order);

}  // namespace pubcore::formats
