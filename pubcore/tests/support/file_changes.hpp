#pragma once
// The ways a book file changes under a reader that holds it open: replaced by a rename, rewritten in place
// (same size, so only its times tell), truncated.

#include <filesystem>
#include <string_view>

namespace pubcore::test_support {

// Writes `bytes` beside the file and renames them over it: another inode under the same name.
void replace_by_rename(const std::filesystem::path& path, std::string_view bytes);
// Writes `bytes` over the start of the same file without truncating it, then moves its modification
// time on by one nanosecond.
void rewrite_in_place(const std::filesystem::path& path, std::string_view bytes);

}  // namespace pubcore::test_support
