#pragma once
// Builds ZIP archives for tests, in memory or on disk, with chosen methods, flags, raw names,
// lying sizes, Zip64 records and data descriptors.
//
//   ZipBuilder b;
//   b.add("mimetype", "application/epub+zip");                  // stored
//   b.add("OEBPS/ch1.xhtml", xhtml, Method::Deflate);
//   b.add("x.txt", "hi", Method::Stored, {.raw_name = "\xc7\xd1.txt"});  // EUC-KR name bytes, no UTF-8 flag
//   b.write(dir / "book.epub");

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pubcore::test_support {

enum class Method { Stored, Deflate, Bzip2, Lzma, Xz, Zstd };

struct EntryOptions {
  std::optional<std::string> raw_name{};        // name bytes to write in place of the name
  bool utf8_flag = false;                       // set general-purpose bit 11
  std::optional<std::uint64_t> declared_size{}; // uncompressed size to claim (a lie when it differs)
  std::optional<std::uint32_t> crc32{};         // CRC-32 to claim
  bool data_descriptor = false;                 // bit 3: sizes and CRC after the data, zero in the local header
  bool zip64 = false;                           // Zip64 extra fields even when the sizes are small
  bool lzma_end_marker = true;                  // LZMA only: set bit 1 (the stream always ends with a marker)
  std::optional<std::uint16_t> method_id{};     // method number to write in place of the real one
  std::uint16_t extra_flags = 0;                // OR-ed into the general-purpose flags (e.g. 1 = encrypted)
};

class ZipBuilder {
 public:
  // `content` is the uncompressed content; it is compressed with `method`.
  ZipBuilder& add(std::string name, std::string_view content, Method method = Method::Stored,
                  EntryOptions options = {});
  ZipBuilder& add(std::string name, const std::vector<std::uint8_t>& content, Method method = Method::Stored,
                  EntryOptions options = {});
  // An entry whose data is written as given: `method_id` and the already compressed bytes.
  ZipBuilder& add_raw(std::string name, std::uint16_t method_id, std::string_view compressed,
                      std::uint64_t uncompressed_size, std::uint32_t crc32, EntryOptions options = {});
  // Always write the Zip64 end record and locator, with 0xFFFF/0xFFFFFFFF in the classic end record.
  ZipBuilder& zip64_end(bool on = true);
  ZipBuilder& comment(std::string text);

  std::vector<std::uint8_t> bytes() const;
  std::string str() const;  // the same bytes as a string
  void write(const std::filesystem::path& path) const;

  static std::uint32_t crc32_of(std::string_view data);
  // Compressed form of `content` as this builder writes it for `method` (the LZMA form includes its
  // ZIP property header).
  static std::string compress(std::string_view content, Method method, bool lzma_end_marker = true);

 private:
  struct Item {
    std::string name_bytes;
    std::uint16_t method_id = 0;
    std::string data;  // compressed
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    EntryOptions options;
  };
  std::vector<Item> items_;
  bool zip64_end_ = false;
  std::string comment_;
};

}  // namespace pubcore::test_support
