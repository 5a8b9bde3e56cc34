#include "lib/net/downloads.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>

#include <nlohmann/json.hpp>

#include "formats/open_publication.hpp"
#include "lib/base/sha256.hpp"
#include "lib/base/text_forms.hpp"
#include "lib/library/library_commands.hpp"
#include "lib/library/library_folder.hpp"
#include "lib/library/open_book.hpp"
#include "lib/net/http/http_client.hpp"
#include "lib/net/url.hpp"
#include "lib/serve/startup_token.hpp"
#include "text/ascii.hpp"
#include "text/os_error.hpp"
#include "text/percent.hpp"
#include "text/utf8.hpp"

namespace app::lib {
namespace fs = std::filesystem;
namespace {

// Every call that is about to download takes a new number; the lock lets one download run at a time.
std::atomic<std::uint64_t> download_generation{0};
std::mutex download_lock;

constexpr std::size_t kMaxStemChars = 40;

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

using pubcore::text::ascii_lower;

std::string strip_suffixes(std::string text, std::string_view suffix) {
  while (text.ends_with(suffix)) text.resize(text.size() - suffix.size());
  return text;
}

std::string errno_text() { return pubcore::text::os_error_text(errno); }

void emit_progress(AppHandle& app, nlohmann::json payload) { app.emit("open-progress", payload); }

// The SHA-256 of a file's bytes, or nothing when it cannot be read.
std::optional<std::string> file_digest(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  Sha256 sha;
  std::vector<std::uint8_t> buffer(64 * 1024);
  while (in) {
    in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
    sha.update(std::span(buffer.data(), static_cast<std::size_t>(in.gcount())));
  }
  if (in.bad()) return std::nullopt;
  return sha.hex();
}

// A name in the books folder that is not the open book's file: the name itself, else name-1, name-2, ...
fs::path avoid_open_book(const fs::path& path, const std::optional<fs::path>& open_book) {
  if (!open_book || !paths_equal(path, *open_book)) return path;
  const std::string stem = path.stem().string();
  for (int n = 1;; ++n) {
    fs::path candidate = path.parent_path() / (stem + "-" + std::to_string(n) + ".epub");
    if (!paths_equal(candidate, *open_book)) return candidate;
  }
}

// The `.part` file a body is written to: buffered, counted, hashed and reported in one pass.
class DownloadSink {
 public:
  DownloadSink(fs::path part, std::uint64_t cap, DownloadProgress progress)
      : part_(std::move(part)), cap_(cap), progress_(std::move(progress)) {}
  ~DownloadSink() { discard(); }

  std::optional<std::string> create() {
    attempted_ = true;
    file_ = std::fopen(part_.c_str(), "wb");
    if (!file_) return errno_text();
    std::setvbuf(file_, nullptr, _IOFBF, 8192);
    return std::nullopt;
  }

  std::optional<std::string> write(std::span<const std::uint8_t> piece) {
    count_ += piece.size();
    if (count_ > cap_) return std::string(kBookTooLarge);
    if (std::fwrite(piece.data(), 1, piece.size(), file_) != piece.size()) return errno_text();
    sha_.update(piece);
    progress_.report(count_);
    return std::nullopt;
  }

  // Flushes and closes the file; gives the digest of the body.
  std::expected<std::string, std::string> finish() {
    if (std::fflush(file_) != 0) return std::unexpected(errno_text());
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (closed != 0) return std::unexpected(errno_text());
    kept_ = true;
    return sha_.hex();
  }

  // Closes and deletes the file unless finish() succeeded.
  void discard() {
    if (file_) {
      std::fclose(file_);
      file_ = nullptr;
    }
    if (!kept_ && attempted_) {
      std::error_code ignored;
      fs::remove(part_, ignored);
    }
  }

 private:
  fs::path part_;
  std::uint64_t cap_;
  DownloadProgress progress_;
  std::FILE* file_ = nullptr;
  Sha256 sha_;
  std::uint64_t count_ = 0;
  bool kept_ = false;
  bool attempted_ = false;
};

// Downloads `url` into `part`; gives the body's digest. The generation noted before the transfer
// must stay the newest, or the transfer ends with "superseded" within about a second.
std::expected<std::string, std::string> download_to_file(const std::string& url, const fs::path& part,
                                                         AppHandle& app, const DownloadSettings& settings) {
  const std::uint64_t mine = download_generation.load();
  auto superseded = [mine]() -> std::optional<std::string> {
    if (download_generation.load() != mine) return std::string(kSuperseded);
    return std::nullopt;
  };
  std::optional<DownloadSink> sink;

  http::Options options;
  options.connect_timeout = settings.connect_timeout;
  options.head_timeout = settings.stall_timeout;
  options.stall_timeout = settings.stall_timeout;
  options.redirect_policy = download_redirect_policy;

  http::Callbacks callbacks;
  callbacks.on_head = [&](const http::Response& response) -> std::optional<std::string> {
    if (response.status < 200 || response.status > 299) {
      return "HTTP " + http::status_text(response.status) + " for " + url;
    }
    if (response.content_length && *response.content_length > settings.cap) return std::string(kBookTooLarge);
    sink.emplace(part, settings.cap, DownloadProgress(&app, response.content_length, settings.now));
    return sink->create();
  };
  callbacks.on_body = [&](std::span<const std::uint8_t> piece) -> std::optional<std::string> {
    if (auto stop = superseded()) return stop;
    return sink->write(piece);
  };
  callbacks.on_tick = superseded;

  http::Request request;
  request.url = url;
  auto response = http::perform(request, options, callbacks);
  if (!response) return std::unexpected(response.error());
  if (!sink) return std::unexpected(std::string("no answer from ") + url);
  auto digest = sink->finish();
  if (!digest) return digest;
  emit_progress(app, {{"finished", true}, {"phase", "download"}});
  return digest;
}

// Steps of one download that run under the download lock: fetch, verify, move into place.
std::expected<void, std::string> fetch_book(const std::string& url, const std::optional<std::string>& sha,
                                            const fs::path& path, AppHandle& app, const DownloadSettings& settings) {
  const std::uint64_t mine = ++download_generation;
  std::unique_lock lock(download_lock);
  if (download_generation.load() != mine) return std::unexpected(std::string(kSuperseded));

  emit_progress(app, {{"done", 0}, {"phase", "download"}, {"total", nullptr}});
  fs::path part = path;
  part.replace_extension("part");
  auto digest = download_to_file(url, part, app, settings);
  if (!digest) return std::unexpected(digest.error());
  const auto refuse = [&](std::string why) -> std::expected<void, std::string> {
    std::error_code ignored;
    fs::remove(part, ignored);
    return std::unexpected(std::move(why));
  };
  if (sha && !pubcore::text::equals_ascii_ci(*digest, *sha)) {
    return refuse("받은 파일 해시가 다르다: " + *digest + " != " + *sha);
  }
  // What arrived joins the library only when it is a book (a gzip file or a web page saved under a book's
  // name would stay there as a card that never opens); otherwise the reason it cannot be loaded is given.
  if (auto book = pubcore::formats::check_publication_format(part); !book) return refuse(std::move(book.error()));
  std::error_code moved;
  fs::rename(part, path, moved);
  if (moved) return std::unexpected(os_error_text(moved));
  return {};
}

}  // namespace

bool is_valid_sha(const std::optional<std::string>& sha) {
  return sha && sha->size() >= 16 && std::all_of(sha->begin(), sha->end(), is_hex);
}

std::string download_key(const std::string& url, const std::optional<std::string>& sha) {
  if (is_valid_sha(sha)) return ascii_lower(*sha);
  return sha256_hex(url);
}

std::string sanitize_stem(std::string_view decoded) {
  std::string out;
  std::size_t kept = 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(decoded.data());
  int32_t i = 0;
  const auto length = static_cast<int32_t>(decoded.size());
  while (i < length && kept < kMaxStemChars) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) continue;
    const int8_t type = u_charType(c);
    const bool number = type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || number || c == '-' || c == '.' || c == '_') {
      out.append(decoded.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
      ++kept;
    }
  }
  return out;
}

std::string download_stem(std::string_view url) {
  std::string text = strip_suffixes(std::string(url), "/file");
  text = strip_suffixes(std::move(text), "/");
  if (auto slash = text.rfind('/'); slash != std::string::npos) text = text.substr(slash + 1);
  text = pubcore::text::lossy_utf8(pubcore::text::percent_decode(text));
  text = strip_suffixes(std::move(text), ".epub");
  std::string stem = sanitize_stem(text);
  return stem.empty() ? "book" : stem;
}

std::optional<std::string> download_redirect_policy(const std::string& next, const std::vector<std::string>& so_far) {
  static constexpr std::string_view kOtherHost = "다른 호스트로의 리다이렉트는 따르지 않는다";
  if (so_far.empty()) return std::nullopt;
  if (so_far.size() >= 6) return "리다이렉트가 너무 많다";
  auto first = parse_url(so_far.front());
  auto target = parse_url(next);
  if (!first || !target || first->host.empty() || target->host.empty() || first->host != target->host) {
    return std::string(kOtherHost);
  }
  if (first->scheme == "https" && target->scheme != "https") return std::string(kOtherHost);
  return std::nullopt;
}

DownloadProgress::DownloadProgress(AppHandle* app, std::optional<std::uint64_t> total,
                                   std::function<std::chrono::steady_clock::time_point()> now)
    : app_(app), total_(total), now_(std::move(now)) {}

void DownloadProgress::report(std::uint64_t done) {
  const auto now = now_();
  const bool completes = total_ && done == *total_;
  if (last_ && now - *last_ < std::chrono::milliseconds(100) && !completes) return;
  last_ = now;
  if (!app_) return;
  nlohmann::json total = total_ ? nlohmann::json(*total_) : nlohmann::json(nullptr);
  emit_progress(*app_, {{"done", done}, {"phase", "download"}, {"total", total}});
}

std::expected<std::string, std::string> open_epub_url(const std::string& url, const std::optional<std::string>& sha,
                                                      AppHandle& app, CurrentBook& current,
                                                      const DownloadSettings& settings) {
  OpenTicket ticket(current);
  auto books = books_dir(app);
  if (!books) return std::unexpected(books.error());
  {
    std::error_code ignored;
    fs::remove(fs::temp_directory_path(ignored) / "readium_remote.epub", ignored);
  }

  const std::string key = download_key(url, sha);
  fs::path path = *books / (download_stem(url) + "-" + key.substr(0, 16) + ".epub");

  // A copy is reused only when its name came from the announced hash and its bytes still match it.
  const bool reuse = is_valid_sha(sha) && fs::is_regular_file(path) && file_digest(path) == ascii_lower(*sha);
  if (!reuse) {
    // Never write over the book that is open: it is read from its file while the download runs.
    path = avoid_open_book(path, current.path());
    if (auto fetched = fetch_book(url, sha, path, app, settings); !fetched) return std::unexpected(fetched.error());
  }

  emit_progress(app, {{"phase", "open"}});
  ticket.loads(path);
  auto book = open_library_book(path);
  if (!book) return std::unexpected(book.error());
  if (auto supported = check_supported_encryption(*book); !supported) return std::unexpected(supported.error());
  ticket.install(std::move(*book));

  // The trim runs once the new book is safely open; it keeps that book whatever its age.
  std::vector<fs::path> keep{path};
  if (auto open = current.path()) keep.push_back(*open);
  trim_library(*books, settings.library_limit, keep);
  return reader_base_url();
}

}  // namespace app::lib
