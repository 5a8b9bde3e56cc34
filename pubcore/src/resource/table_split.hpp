#pragma once
// Cuts tables of more than a thousand rows in very long HTML documents into tables of 500 rows,
// which the web view lays out far faster than one huge table.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pubcore::resource {

// The split document, or nullopt when nothing qualified (short, not UTF-8, no splittable table).
std::optional<std::string> split_long_tables(std::string_view html);

// Start and end offsets of the rows of a table body; rows may overlap where "</tr>" was left out.
std::vector<std::pair<std::size_t, std::size_t>> find_table_rows(std::string_view body);

}  // namespace pubcore::resource
