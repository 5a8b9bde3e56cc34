/*
 * Trims the books folder to a byte limit. One pass over the directory gathers candidates with
 * their time and size, a sort puts the newest first, and a running total then decides which files
 * go, each together with its sidecars. File system errors met while examining or deleting an entry
 * skip that step and are not reported.
 */
#include "lib/library/library_trim.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <system_error>
#include <vector>

#include "lib/base/text_forms.hpp"
#include "lib/library/current_book.hpp"
#include "lib/library/library_folder.hpp"

namespace app::lib {
namespace fs = std::filesystem;
namespace {

// What the trim needs of a file of the books folder.
struct Candidate {
  fs::file_time_type modified{};  // last-write time
  std::uint64_t size = 0;
  fs::path path;
};

// Nothing for a directory, a symbolic link or a sidecar; any other file is a candidate.
std::optional<Candidate> candidate(const fs::directory_entry& entry) {
  std::error_code ec;
  const auto status = entry.symlink_status(ec);
  if (ec || fs::is_directory(status) || fs::is_symlink(status)) return std::nullopt;
  // Sidecar bytes never count towards the limit; sidecars go only along with their book.
  if (is_sidecar_name(path_text(entry.path().filename()))) return std::nullopt;
  const auto modified = entry.last_write_time(ec);
  if (ec) return std::nullopt;
  struct stat st {};
  if (::lstat(entry.path().c_str(), &st) != 0) return std::nullopt;
  return Candidate{modified, static_cast<std::uint64_t>(st.st_size), entry.path()};
}

}  // namespace

void trim_library(const fs::path& books, std::uint64_t limit, std::span<const fs::path> keep) {
  std::error_code error;
  fs::directory_iterator it(books, error);
  if (error) return;
  std::vector<Candidate> entries;
  for (const auto& entry : it) {
    if (auto found = candidate(entry)) entries.push_back(std::move(*found));
  }
  // Newest first, so the running total crosses the limit at the older files.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.modified > b.modified; });
  std::uint64_t total = 0;
  for (const auto& entry : entries) {
    // The sum sticks at UINT64_MAX instead of wrapping to a small value that would spare old
    // files.
    total = entry.size > UINT64_MAX - total ? UINT64_MAX : total + entry.size;
    // The total never shrinks, even after a deletion: with limit 10 and sizes 6, 5, 1 it runs 6,
    // 11, 12, so the last two both go. Files in `keep` count as well.
    if (total <= limit) continue;
    if (std::any_of(keep.begin(), keep.end(), [&](const fs::path& k) { return paths_equal(k, entry.path); })) continue;
    std::error_code ignored;
    fs::remove(entry.path, ignored);
    for (const auto& sidecar : sidecar_paths(entry.path)) fs::remove(sidecar, ignored);
  }
}

}  // namespace app::lib
