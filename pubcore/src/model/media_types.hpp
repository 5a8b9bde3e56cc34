#pragma once
// Media types named from file extensions, for resources whose publication says nothing and for serving.

#include <string_view>

namespace pubcore::model {

inline constexpr std::string_view kOctetStream = "application/octet-stream";

// The media type for the text after the last "." (the whole text when there is none); exact, case-sensitive
// match against a fixed table, else "application/octet-stream". Returns a static text.
std::string_view media_type_for_path(std::string_view path);

}  // namespace pubcore::model
