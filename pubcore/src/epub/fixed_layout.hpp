#pragma once
// Whether an EPUB's pages are fixed pages or reflowable text.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "xml/xml.hpp"

namespace pubcore::zip { class Archive; }

namespace pubcore::epub {

// The EPUB 3 declaration (the first "rendition:layout" meta): "fixed", "reflowable" or nullopt.
std::optional<std::string> rendition_layout(const xml::XmlDocument& opf);

// Whether the OPF has the older fixed-layout meta (name "fixed-layout", content "true").
bool opf_says_fixed(const xml::XmlDocument& opf);

// The older signals: the OPF's fixed-layout meta (as opf_says_fixed gave it), Apple's display-options
// file, or viewport sizes in most of the first four reading-order documents. Only ever says "fixed".
std::optional<std::string> detect_fixed_layout(bool opf_fixed_meta, const nlohmann::json& reading_order,
                                               const zip::Archive& archive);

}  // namespace pubcore::epub
