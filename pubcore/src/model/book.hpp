#pragma once
// The publication record: what every format reader builds and the rest of the program holds.

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/positions.hpp"
#include "zip/archive_cache.hpp"

namespace pubcore::model {

// Where resource bytes come from. The package is reopened for every read; nothing stays open between
// reads. Its directory is kept, and serves while the file is unchanged (zip/archive_cache.hpp).
struct BookSource {
  enum class Kind { Zip, Pdf };
  Kind kind = Kind::Zip;
  std::filesystem::path path;
  zip::ArchiveCache package{};
};

// How much of a book a load reads. A library listing needs the metadata and the cover only: it reads the
// package document and leaves the table of contents, the positions and every content document alone.
enum class LoadDepth { Reading, Listing };

struct Book {
  BookSource source;
  nlohmann::json publication_manifest;  // Readium Web Publication Manifest
  PositionsList positions_list;
  // Resources settled while loading (DTBook turned into XHTML, a foreign resource's fallback),
  // keyed by the cleaned href under which the manifest names them. Resource reading looks here first.
  std::unordered_map<std::string, std::vector<std::uint8_t>> generated_resources;
  // Resource path inside the package -> encryption algorithm URI that resource reading cannot undo.
  std::unordered_map<std::string, std::string> encrypted_resources;
};

}  // namespace pubcore::model
