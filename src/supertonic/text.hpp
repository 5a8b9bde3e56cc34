#pragma once
// Text preparation for the voice: cutting a long text into chunks, normalising one chunk into what the
// models are to speak (wrapped in its language tag), and mapping its characters to token ids. Lengths and
// positions count Unicode code points.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace app::supertonic {

// Pieces of at most `limit` (>= 1) characters, cut after the last comma of each window, else after its
// last white space, else at the limit; pieces are trimmed and empty ones dropped. A text that fits is
// returned whole and untrimmed.
std::vector<std::string> chunk_text(std::string_view text, std::size_t limit);

// Normalises one chunk and wraps it as <lang>...</lang>; fails only on a tag the voice does not know.
std::expected<std::string, std::string> preprocess_text(std::string_view text, std::string_view lang);

// Drops pictographs, dingbats, regional indicators, the backslash and the copyright sign.
std::string strip_emoji(std::string_view text);

// One id per character: the indexer's entry at its code point, or -1 beyond the indexer.
std::vector<std::int64_t> text_to_ids(std::string_view text, std::span<const std::int64_t> indexer);

// UTF-8 to code points (malformed bytes become U+FFFD) and back.
std::u32string to_code_points(std::string_view text);
std::string to_utf8(std::u32string_view text);

}  // namespace app::supertonic
