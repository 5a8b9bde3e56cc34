/*
 * Manages the books folder: which names count as books, where their sidecars lie, and how the
 * folder becomes a list for the page. A scan takes the file name, size and time from the disk and
 * title, author and identifier from the metadata sidecar; when that cannot be read, the book is
 * loaded just far enough to write it again. Failures for a single book are logged or shown in its
 * entry, so one bad file does not spoil the list. Opening a book writes the same sidecars through
 * write_book_meta.
 */
#include "lib/library/library_folder.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "formats/open_publication.hpp"
#include "lib/base/file_replace.hpp"
#include "lib/base/log.hpp"
#include "lib/base/text_forms.hpp"
#include "lib/serve/startup_token.hpp"
#include "model/cover.hpp"
#include "model/json_read.hpp"
#include "resource/resource.hpp"
#include "text/percent.hpp"
#include "text/utf8.hpp"

namespace app::lib {
namespace fs = std::filesystem;
namespace {

// Our own metadata is small; a larger ".meta.json" is not ours and is rebuilt.
constexpr std::uint64_t kMetaFileLimit = 16 << 20;
constexpr std::string_view kBookSuffix = ".epub";

// Times before 1970 become 0; cast directly, a negative value would wrap to a huge unsigned one.
std::uint64_t seconds_since_1970(const struct stat& st) {
  return st.st_mtim.tv_sec < 0 ? 0 : static_cast<std::uint64_t>(st.st_mtim.tv_sec);
}

// A missing key, a null and a number all give nullopt, so callers need not check the shape of the
// JSON.
std::optional<std::string> text_member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Despite the name, the result may be empty: absent text becomes "". Author goes through
// text_member instead, which keeps "absent" apart from "empty".
std::string non_empty_text(const nlohmann::json& object, const char* key) {
  return text_member(object, key).value_or("");
}

// Writes the cover sidecar when the manifest names a non-empty cover; true when one was written.
bool write_cover(const pubcore::model::Book& book, const fs::path& path) {
  const auto cover = pubcore::model::find_cover_href(book.publication_manifest);
  if (!cover) return false;
  auto resource = pubcore::resource::read_resource(book, cover->href);
  if (!resource) {
    log_warn("표지 읽기 실패(" + cover->href + "): " + resource.error());
    return false;
  }
  // An empty cover is not written, because scan_entry offers a cover address as soon as the
  // sidecar exists.
  if (resource->bytes.empty()) return false;
  const auto target = sidecar_path(path, kCoverSuffix);
  const auto& bytes = resource->bytes;
  auto written = replace_file(target, std::span(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!written) {
    log_warn("표지 저장 실패 " + path_text(target) + ": " + written.error());
    return false;
  }
  return true;
}

// An empty title or the placeholder "Untitled" is treated as none, and the file name is used:
// "a.epub.epub" gives "a".
std::string title_for(const std::optional<nlohmann::json>& meta, std::string_view file) {
  if (meta) {
    const auto title = text_member(*meta, "title");
    if (title && !title->empty() && *title != "Untitled") return *title;
  }
  std::string_view stem = file;
  while (stem.ends_with(kBookSuffix)) stem.remove_suffix(kBookSuffix.size());
  return std::string(stem);
}

// Loads what a book without readable metadata needs for it (the package document and the cover, never
// positions or contents) and writes its sidecars; the failure text when it cannot be loaded.
std::expected<void, std::string> rebuild_meta(const fs::path& path) {
  if (!pubcore::text::is_valid_utf8(path.native())) return std::unexpected(std::string("bad path"));
  // Unlike open_library_book, this leaves the modification time alone, so listing the folder does
  // not change the order of the books.
  auto book = pubcore::formats::open_publication(path.native(), pubcore::model::LoadDepth::Listing);
  if (!book) return std::unexpected(book.error());
  write_book_meta(*book, path);
  return {};
}

std::optional<LibraryEntry> scan_entry(const fs::path& books, const fs::directory_entry& item,
                                       const std::optional<fs::path>& open_book) {
  const std::string name = item.path().filename().native();
  if (!is_valid_book_name(name)) return std::nullopt;
  struct stat st {};
  // lstat describes the entry itself, so links are skipped instead of followed, as are folders.
  // The same result supplies size and time below.
  if (::lstat(item.path().c_str(), &st) != 0 || S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) return std::nullopt;

  const fs::path path = books / name;
  LibraryEntry entry;
  entry.file = name;
  auto meta = read_json_file(sidecar_path(path, kMetaSuffix));
  if (!meta) {
    // This may add sidecars to the folder while scan_library is walking it. Should the walk meet
    // them, is_valid_book_name turns them away.
    if (auto rebuilt = rebuild_meta(path); rebuilt) {
      // The metadata is read back from disk. If saving it failed, meta stays empty and the title
      // comes from the file name, yet the book still counts as readable because it could be
      // loaded.
      meta = read_json_file(sidecar_path(path, kMetaSuffix));
    } else {
      log_warn("서재: " + name + " 파싱 실패: " + rebuilt.error());
      entry.readable = false;
    }
  }
  entry.title = title_for(meta, name);
  if (meta) {
    entry.author = text_member(*meta, "author");
    entry.identifier = text_member(*meta, "identifier").value_or("");
  }
  std::error_code ec;
  // Decided by the sidecar on disk, not by the `cover` flag in the metadata.
  if (fs::exists(sidecar_path(path, kCoverSuffix), ec))
    entry.cover = reader_base_url() + "~cover/" + pubcore::text::percent_encode(name, "");
  entry.size = static_cast<std::uint64_t>(st.st_size);
  entry.opened_at = seconds_since_1970(st);
  entry.current = open_book && paths_equal(*open_book, path);
  return entry;
}

}  // namespace

std::expected<fs::path, std::string> books_dir(AppHandle& app) {
  auto local = app.local_data_dir();
  if (!local) return std::unexpected("앱 데이터 폴더를 못 찾음: " + local.error());
  fs::path books = *local / "books";
  std::error_code ec;
  // An existing folder is no error here, so this can run on each call and also restores a deleted
  // folder.
  fs::create_directories(books, ec);
  if (ec) return std::unexpected(os_error_text(ec));
  return books;
}

bool is_sidecar_name(std::string_view name) {
  return std::ranges::any_of(kSidecarSuffixes, [&](std::string_view s) { return name.ends_with(s); });
}

// Gatekeeper for names that come from the page or from a scan. The suffix is compared exactly, so
// "Book.EPUB" is refused, and the name must be one plain path component in valid UTF-8.
bool is_valid_book_name(std::string_view name) {
  // A control byte (NUL above all) would cut the name in the C library and reach another file.
  const auto forbidden = [](char c) {
    // Without the cast, bytes of 0x80 and above would be negative where char is signed, and names
    // in Korean would be refused as control characters.
    return static_cast<unsigned char>(c) < 0x20 || c == '/' || c == '\\' || c == ':';
  };
  return name.size() > 4 && name.ends_with(kBookSuffix) && !is_sidecar_name(name) &&
         std::ranges::none_of(name, forbidden) && pubcore::text::is_valid_utf8(name) &&
         fs::path(name).filename().native() == name;
}

fs::path sidecar_path(const fs::path& book, std::string_view suffix) {
  // Appended to the whole name, not swapped for the extension: "a.epub" with ".meta.json" gives
  // "a.epub.meta.json", which still shows its book.
  return fs::path(book.native() + std::string(suffix));
}

// library_remove deletes exactly these files along with the book, so a new kind of sidecar has to
// be added here as well as to kSidecarSuffixes.
std::array<fs::path, 3> sidecar_paths(const fs::path& book) {
  return {sidecar_path(book, kSidecarSuffixes[0]), sidecar_path(book, kSidecarSuffixes[1]),
          sidecar_path(book, kSidecarSuffixes[2])};
}

bool is_part_file(const fs::path& path) {
  const std::string name = path.filename().native();
  const auto dot = name.rfind('.');
  // "a.epub.part" is a part file. ".part" alone is not, since a leading dot begins a hidden name
  // and not an extension.
  if (dot == std::string::npos || dot == 0) return false;
  return std::string_view(name).substr(dot + 1) == "part";
}

nlohmann::json BookMeta::to_json() const {
  nlohmann::json out = nlohmann::json::object();
  // An unknown author is written as null, so the key is present either way and text_member reads
  // it back as nullopt.
  out["author"] = author ? nlohmann::json(*author) : nlohmann::json(nullptr);
  out["cover"] = cover;
  out["identifier"] = identifier;
  out["title"] = title;
  return out;
}

nlohmann::ordered_json LibraryEntry::to_json() const {
  // ordered_json keeps the keys in the order they are set here, where plain json would sort them.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["file"] = file;
  out["kind"] = "plain";
  out["title"] = title;
  out["author"] = author ? nlohmann::ordered_json(*author) : nlohmann::ordered_json(nullptr);
  out["identifier"] = identifier;
  out["cover"] = cover ? nlohmann::ordered_json(*cover) : nlohmann::ordered_json(nullptr);
  out["size"] = size;
  out["openedAt"] = opened_at;
  out["readable"] = readable;
  out["current"] = current;
  return out;
}

// Absent, over the 16 MiB limit and malformed all give the same nullopt, which scan_entry answers
// by rebuilding the sidecar.
std::optional<nlohmann::json> read_json_file(const fs::path& path) {
  auto text = read_whole_file(path, kMetaFileLimit);
  if (!text) return std::nullopt;
  auto value = pubcore::model::parse_package_json(*text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

void write_book_meta(const pubcore::model::Book& book, const fs::path& path) {
  BookMeta meta;
  // The cover is written first because the metadata records whether that worked.
  meta.cover = write_cover(book, path);
  const auto& manifest = book.publication_manifest;
  // A manifest without metadata gives an empty object, from which title and identifier come out as
  // "" and author as nullopt.
  const nlohmann::json metadata =
      manifest.is_object() && manifest.contains("metadata") ? manifest["metadata"] : nlohmann::json::object();
  meta.title = non_empty_text(metadata, "title");
  meta.author = text_member(metadata, "author");
  meta.identifier = non_empty_text(metadata, "identifier");
  const auto text = pubcore::model::dump_json(meta.to_json());
  const auto target = sidecar_path(path, kMetaSuffix);
  // A failed save is only logged: the book itself is loaded and can still be used, and a later
  // scan that finds no readable metadata tries again.
  if (auto written = replace_file(target, text); !written)
    log_warn("서재 메타 저장 실패 " + path_text(target) + ": " + written.error());
}

// Entries come in directory order, unsorted. An unreadable folder gives an empty list, and an
// error midway ends the walk but keeps what was found.
std::vector<LibraryEntry> scan_library(const fs::path& books, const std::optional<fs::path>& open_book) {
  std::vector<LibraryEntry> out;
  std::error_code ec;
  fs::directory_iterator it(books, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (auto entry = scan_entry(books, *it, open_book)) out.push_back(std::move(*entry));
  }
  return out;
}

std::expected<nlohmann::ordered_json, std::string> library_list(AppHandle& app, CurrentBook& current) {
  auto books = books_dir(app);
  if (!books) return std::unexpected(books.error());
  // The path is copied once, so the slot's lock is not held during the scan and the entries are
  // compared with the same book.
  const auto open_book = current.path();
  auto out = nlohmann::ordered_json::array();
  for (const auto& entry : scan_library(*books, open_book)) out.push_back(entry.to_json());
  return out;
}

}  // namespace app::lib
