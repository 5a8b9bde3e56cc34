#pragma once
// The books folder: one file per book with its sidecars beside it, and the listing of it.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/base/app_handle.hpp"
#include "lib/library/current_book.hpp"
#include "model/book.hpp"

namespace app::lib {

inline constexpr std::string_view kMetaSuffix = ".meta.json";
inline constexpr std::string_view kCoverSuffix = ".cover";
inline constexpr std::string_view kAnnotsSuffix = ".annots.json";
// In this order: deletion and the trim follow it.
inline constexpr std::array<std::string_view, 3> kSidecarSuffixes = {kMetaSuffix, kCoverSuffix, kAnnotsSuffix};

// `books` in the local data folder, created with its parents when missing.
std::expected<std::filesystem::path, std::string> books_dir(AppHandle& app);

// A plain file name ending in ".epub" that is no sidecar name, has no "/", "\\", ":" or control byte,
// and is valid UTF-8.
bool is_valid_book_name(std::string_view name);
bool is_sidecar_name(std::string_view name);
// Book path + each suffix, in table order.
std::array<std::filesystem::path, 3> sidecar_paths(const std::filesystem::path& book);
std::filesystem::path sidecar_path(const std::filesystem::path& book, std::string_view suffix);

// True when the file name's extension is exactly "part".
bool is_part_file(const std::filesystem::path& path);

struct BookMeta {
  std::string title;
  std::optional<std::string> author;
  std::string identifier;
  bool cover = false;
  nlohmann::json to_json() const;  // keys byte-sorted
};

struct LibraryEntry {
  std::string file;
  std::string title;
  std::optional<std::string> author;
  std::string identifier;
  std::optional<std::string> cover;  // URL under the reader base URL
  std::uint64_t size = 0;
  std::uint64_t opened_at = 0;
  bool readable = true;
  bool current = false;
  nlohmann::ordered_json to_json() const;  // keys in field order, `kind` "plain" after `file`
};

// The whole file as one JSON value, or nullopt.
std::optional<nlohmann::json> read_json_file(const std::filesystem::path& path);

// Writes the ".cover" (when the book names a non-empty one) and ".meta.json" sidecars; failures are logged.
void write_book_meta(const pubcore::model::Book& book, const std::filesystem::path& path);

// The books in the folder, in directory order; rebuilds missing metadata by loading the book. Never fails.
std::vector<LibraryEntry> scan_library(const std::filesystem::path& books,
                                       const std::optional<std::filesystem::path>& open_book);

// Command `library_list`: the JSON array of LibraryEntry. Blocking: the shell runs it on its pool.
std::expected<nlohmann::ordered_json, std::string> library_list(AppHandle& app, CurrentBook& current);

}  // namespace app::lib
