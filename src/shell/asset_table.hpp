#pragma once
// The embedded front-end files as the build-time table tool writes them: one brotli stream per distinct
// file, entries sorted by path for exact-match lookup, and the script hashes of the content policy.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace app::shell {

struct AssetEntry {
  std::string_view path;  // "/index.html", "/assets/index-abc.js"
  const unsigned char* stream;
  std::size_t stored;     // length of the brotli stream
  std::size_t size;       // length of the file
};

struct PageScriptHashes {
  std::string_view page;
  std::span<const std::string_view> hashes;
};

struct AssetTable {
  std::span<const AssetEntry> entries;            // sorted by path (byte order)
  std::span<const std::string_view> script_hashes;
  std::span<const PageScriptHashes> pages;

  // The file's bytes, or nothing when the path is absent or its stream is broken.
  std::optional<std::string> lookup(std::string_view path) const;
  // Every script hash, then the inline-script hashes of `page`.
  std::vector<std::string> hashes_for(std::string_view page) const;
};

// The table this program was built with.
const AssetTable& embedded_assets();

}  // namespace app::shell
