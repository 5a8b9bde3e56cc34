#pragma once
// Books fetched by URL into the library: one download at a time, newer requests supersede older ones,
// the body is written, counted, hashed and reported in one pass, then the book is loaded like a
// library book.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/base/app_handle.hpp"
#include "lib/library/current_book.hpp"
#include "lib/library/library_trim.hpp"

namespace app::lib {

inline constexpr std::uint64_t kDownloadCap = 2147483648ull;  // 2 GiB, the library's size too
inline constexpr std::string_view kBookTooLarge = "책 파일이 너무 커서 받을 수 없습니다.";
inline constexpr std::string_view kSuperseded = "superseded";

struct DownloadSettings {
  std::uint64_t cap = kDownloadCap;        // largest body accepted
  std::uint64_t library_limit = kLibraryLimit;  // the trim keeps the newest books up to this many bytes
  std::chrono::milliseconds connect_timeout{15000};
  // A transfer that receives nothing this long ends; also the longest wait for the answer's head.
  std::chrono::milliseconds stall_timeout{60000};
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

// Command `open_epub_url`: downloads `url` into the books folder (or reuses a verified copy), loads it into
// the open-book slot and gives the reader base URL.
std::expected<std::string, std::string> open_epub_url(const std::string& url, const std::optional<std::string>& sha,
                                                      AppHandle& app, CurrentBook& current,
                                                      const DownloadSettings& settings = {});

// The file-name key: a `sha` of 16 or more hex digits lower-cased, else the SHA-256 of the URL.
std::string download_key(const std::string& url, const std::optional<std::string>& sha);
// True when `sha` is 16 or more ASCII hex digits.
bool is_valid_sha(const std::optional<std::string>& sha);
// The stem of the file name, worked on the URL text.
std::string download_stem(std::string_view url);
// Keeps letters, numbers, "-", "." and "_", at most 40 of them.
std::string sanitize_stem(std::string_view decoded);
// The redirect rule of book downloads: same host, no step down from https, at most five redirects.
std::optional<std::string> download_redirect_policy(const std::string& next, const std::vector<std::string>& so_far);

// Progress reports of one download, at most one per 100 ms, and always the one that completes a
// declared length.
class DownloadProgress {
 public:
  DownloadProgress(AppHandle* app, std::optional<std::uint64_t> total,
                   std::function<std::chrono::steady_clock::time_point()> now);
  void report(std::uint64_t done);

 private:
  AppHandle* app_;
  std::optional<std::uint64_t> total_;
  std::function<std::chrono::steady_clock::time_point()> now_;
  std::optional<std::chrono::steady_clock::time_point> last_;
};

}  // namespace app::lib
