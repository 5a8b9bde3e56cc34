#pragma once
// Tables of contents from EPUB 3 navigation documents and NCX files (EPUB 2, DAISY 3).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace pubcore::epub {

// One entry is a JSON object {"children"?: [TocEntry...], "href"?: text, "title": text}; a table of
// contents is a non-empty JSON array of entries. Entries with neither href nor children are never made.
using TocEntry = nlohmann::json;

// Each takes the document's text (bytes read as lossy UTF-8) and its folder inside the package (the base
// for hrefs; empty for the package root). Nothing usable, a parse failure included, gives nullopt,
// never an empty array. A table is cut after kMaxTocEntries entries (limits.hpp).
std::optional<nlohmann::json> parse_nav_toc(std::string_view text, std::string_view base);
std::optional<nlohmann::json> parse_ncx_toc(std::string_view text, std::string_view base);

// The hrefs of all entries, parents before children, each cut at its first "#"; duplicates kept.
std::vector<std::string> collect_toc_hrefs(const nlohmann::json& toc);

}  // namespace pubcore::epub
