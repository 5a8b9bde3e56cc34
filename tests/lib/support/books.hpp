#pragma once
// Small EPUB files for tests, written with the shared ZIP builder.

#include <filesystem>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/book.hpp"

namespace test_support {

// PNG signature plus a few bytes: enough for the image sniffing.
std::string png_bytes();

struct ExtraEntry {
  std::string name;     // path inside the package
  std::string content;
  bool stored = true;
};

struct EpubSpec {
  std::string title = "Test Book";
  std::optional<std::string> author = "Kim Author";
  std::string identifier = "urn:uuid:12345678-1234-1234-1234-123456789abc";
  bool cover = true;
  std::string chapter = "<p>Hello</p>";
  std::optional<std::uint64_t> chapter_declared_size;  // a size for the chapter's entry other than its own
  std::vector<ExtraEntry> extra;          // added to the package and listed in the OPF manifest
  std::optional<std::string> encryption;  // META-INF/encryption.xml
};

// An encryption the reader cannot undo.
inline constexpr std::string_view kAesUri = "http://www.w3.org/2001/04/xmlenc#aes256-cbc";

// META-INF/encryption.xml declaring one resource under `algorithm`.
std::string encryption_xml(std::string_view path, std::string_view algorithm);

// Writes an EPUB 3 with one chapter (OEBPS/ch1.xhtml), a navigation document and an optional cover
// image (OEBPS/cover.png).
void write_epub(const std::filesystem::path& path, const EpubSpec& spec = {});

// A record over a package file without loading it: manifest and positions given by hand.
pubcore::model::Book zip_book(const std::filesystem::path& package);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view content);

}  // namespace test_support
