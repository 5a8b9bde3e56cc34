#pragma once
// The open book's annotations: an opaque text of the page, stored beside the book file.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "lib/library/current_book.hpp"

namespace app::lib {

inline constexpr std::uint64_t kAnnotationsLimit = 20ull * 1024 * 1024;

// Command `annots_load`: the stored text, nullopt when there is none.
std::expected<std::optional<std::string>, std::string> annots_load(CurrentBook& current);
// Command `annots_save`: "[]" (trimmed) deletes the file; other text replaces it atomically.
std::expected<void, std::string> annots_save(const std::string& json, CurrentBook& current);

}  // namespace app::lib
