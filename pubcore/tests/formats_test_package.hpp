#pragma once
// Packages for the format tests: entries written to a temporary ZIP file, opened as an archive.

#include <gtest/gtest.h>

#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "epub_test_package.hpp"
#include "model/book.hpp"
#include "support/zip_builder.hpp"
#include "zip/archive.hpp"

namespace pubcore::formats::testing {

using Files = std::vector<std::pair<std::string, std::string>>;

inline std::filesystem::path write_package(const Files& files, const std::string& name = "book.zip") {
  test_support::ZipBuilder builder;
  for (const auto& [entry, content] : files) builder.add(entry, content, test_support::Method::Deflate);
  const auto path = epub::testing::temp_file(name);
  builder.write(path);
  return path;
}

// Writes the files and runs one of the format routines over the opened archive.
template <typename Convert, typename... Args>
std::expected<model::Book, std::string> convert(const Files& files, Convert convert_fn, Args&&... args) {
  const auto path = write_package(files);
  auto archive = zip::Archive::open(path);
  if (!archive) return std::unexpected("archive: " + archive.error());
  return convert_fn(*archive, path, std::forward<Args>(args)...);
}

inline std::string generated_text(const model::Book& book, const std::string& href) {
  const auto it = book.generated_resources.find(href);
  if (it == book.generated_resources.end()) return {};
  return {it->second.begin(), it->second.end()};
}

}  // namespace pubcore::formats::testing
