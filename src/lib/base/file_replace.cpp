/*
 * Replaces and reads whole files through POSIX calls, turning a failed call into the system's
 * error text. A replacement is written to a temporary file, closed, then renamed over the target,
 * so readers see the old content or the new, not a mixture. Durable mode adds a sync before the
 * rename and one of the folder after it.
 */
#include "lib/base/file_replace.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "lib/base/unique_fd.hpp"
#include "text/os_error.hpp"

namespace app::lib {
namespace {

std::unexpected<std::string> os_failure() { return std::unexpected(pubcore::text::last_os_error_text()); }

std::filesystem::path unique_temp(const std::filesystem::path& target) {
  // Listing and loading may write the same sidecar at once; each writer gets its own temporary file.
  static std::atomic<std::uint64_t> counter{0};
  // The process id separates processes and the counter separates calls within one: for "a.json" in
  // process 42 the first name is "a.json.42-0.part".
  auto name = target.native() + "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".part";
  return std::filesystem::path(std::move(name));
}

// Makes the rename itself lasting. This is best effort: the new content is already in place, so a
// failure here isn't reported.
void sync_folder(const std::filesystem::path& target) {
  auto folder = target.parent_path();
  // A bare name such as "a.json" has an empty parent, which open would reject.
  if (folder.empty()) folder = ".";
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

}  // namespace

std::expected<void, std::string> replace_file(const std::filesystem::path& target, std::span<const char> bytes,
                                              const ReplaceOptions& options) {
  const auto temp = options.temp.empty() ? unique_temp(target) : options.temp;
  UniqueFd file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.get() < 0) return os_failure();
  const bool written = write_all(file.get(), bytes) && (!options.durable || ::fsync(file.get()) == 0);
  // Closing comes before the rename because a close can still report a write error.
  if (!written || !file.close()) {
    // The error text is taken before unlink, which may overwrite errno.
    auto failure = os_failure();
    ::unlink(temp.c_str());
    return failure;
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    auto failure = os_failure();
    ::unlink(temp.c_str());
    return failure;
  }
  if (options.durable) sync_folder(target);
  return {};
}

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path, std::uint64_t limit) {
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return os_failure();
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return os_failure();
  if (static_cast<std::uint64_t>(st.st_size) > limit) return std::unexpected(pubcore::text::os_error_text(EFBIG));
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_failure();
    if (n == 0) break;
    // The size from fstat is only a first check, as the file can grow while it is read. With a
    // limit of 10, 8 bytes held and 3 more read give 11 and fail; exactly 10 pass.
    if (out.size() + static_cast<std::uint64_t>(n) > limit) return std::unexpected(pubcore::text::os_error_text(EFBIG));
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace app::lib
