// Packs the sample book's text files into an EPUB: "mimetype" first and stored, the container file, then
// every file of the content folder under OEBPS/ (stored; the book is tiny).
//
// usage: make_sample_book <content folder> <output.epub>

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string name;
  std::string data;
  std::uint32_t crc = 0;
  std::uint32_t offset = 0;
};

void put16(std::string& out, std::uint16_t v) {
  out += char(v & 0xff);
  out += char(v >> 8);
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, std::uint16_t(v & 0xffff));
  put16(out, std::uint16_t(v >> 16));
}

// A fixed date (2026-01-01 00:00) keeps the output the same from build to build.
constexpr std::uint16_t kDosTime = 0;
constexpr std::uint16_t kDosDate = ((2026 - 1980) << 9) | (1 << 5) | 1;

// The fields the local header and the central directory share, from the flags to the name length.
void put_common(std::string& out, const Entry& e) {
  put16(out, 0x0800);  // names are UTF-8
  put16(out, 0);       // stored
  put16(out, kDosTime);
  put16(out, kDosDate);
  put32(out, e.crc);
  put32(out, std::uint32_t(e.data.size()));
  put32(out, std::uint32_t(e.data.size()));
  put16(out, std::uint16_t(e.name.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_sample_book <content folder> <output.epub>\n";
    return 2;
  }
  std::vector<Entry> entries;
  entries.push_back({"mimetype", "application/epub+zip"});
  entries.push_back({"META-INF/container.xml",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
                     "  <rootfiles>\n"
                     "    <rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>\n"
                     "  </rootfiles>\n</container>\n"});
  std::map<std::string, fs::path> files;
  for (const auto& e : fs::directory_iterator(argv[1]))
    if (e.is_regular_file()) files[e.path().filename().string()] = e.path();
  for (const auto& [name, path] : files) {
    std::ifstream in(path, std::ios::binary);
    entries.push_back({"OEBPS/" + name, {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}});
  }

  std::string zip;
  for (auto& e : entries) {
    e.crc = std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), uInt(e.data.size())));
    e.offset = std::uint32_t(zip.size());
    put32(zip, 0x04034b50);
    put16(zip, 10);
    put_common(zip, e);
    put16(zip, 0);
    zip += e.name;
    zip += e.data;
  }
  std::uint32_t directory = std::uint32_t(zip.size());
  for (const auto& e : entries) {
    put32(zip, 0x02014b50);
    put16(zip, 20);
    put16(zip, 10);
    put_common(zip, e);
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, 0);
    put32(zip, 0);
    put32(zip, e.offset);
    zip += e.name;
  }
  std::uint32_t directory_size = std::uint32_t(zip.size()) - directory;
  put32(zip, 0x06054b50);
  put16(zip, 0);
  put16(zip, 0);
  put16(zip, std::uint16_t(entries.size()));
  put16(zip, std::uint16_t(entries.size()));
  put32(zip, directory_size);
  put32(zip, directory);
  put16(zip, 0);

  fs::create_directories(fs::path(argv[2]).parent_path());
  std::ofstream out(argv[2], std::ios::binary);
  out.write(zip.data(), std::streamsize(zip.size()));
  return out ? 0 : 1;
}
