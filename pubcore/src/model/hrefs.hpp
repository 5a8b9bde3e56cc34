#pragma once
// Resource names inside a package: how publications and the web view write them, and how they resolve.

#include <string>
#include <string_view>

namespace pubcore::model {

// The href up to its first "?" or "#", percent-decoded ("+" stays "+"), read as lossy UTF-8.
std::string clean_href(std::string_view href);

// Resolves a relative href against a slash-separated base folder into a path from the package root.
// The href is taken literally: no query cutting, no percent-decoding.
std::string resolve_href(std::string_view base, std::string_view href);

// Text before the last "/"; empty when there is none or when it is the first character.
std::string parent_dir(std::string_view path);

}  // namespace pubcore::model
