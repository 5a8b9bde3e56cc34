#pragma once
// The NCX table of contents of a DAISY 3 book, pointed at the XHTML generated from its DTBook documents.

#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "formats/smil.hpp"

namespace pubcore::formats {

// DTBook package path -> href of the XHTML document generated from it.
using RetargetTable = std::unordered_map<std::string, std::string>;

// Every href naming a SMIL document (through the first text its fragment shows) or a DTBook document
// is rewritten to the generated document; entries that cannot be resolved keep their href.
nlohmann::json retarget_daisy_toc(const nlohmann::json& toc, SmilCache& smil, const RetargetTable& retarget);

}  // namespace pubcore::formats
