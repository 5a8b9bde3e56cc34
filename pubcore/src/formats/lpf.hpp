#pragma once
// W3C LPF audiobooks: publication.json mapped onto a Readium audiobook manifest.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pubcore::formats {

// One element of an LPF readingOrder or resources array as a Readium link
// ({href, type, title?, duration?}); nothing when the element has no usable url.
std::optional<nlohmann::json> lpf_link(const nlohmann::json& entry);

// A text, the first usable text of an array, or the "value" of an object.
std::optional<std::string> localized_string(const nlohmann::json& value);

// An ISO 8601 time duration of the form PT#H#M#S in seconds; nothing when it does not parse
// or when the sum does not stay finite.
std::optional<double> lpf_duration(std::string_view text);

}  // namespace pubcore::formats
