#pragma once
// Small EPUB packages written for tests: a container, an OPF assembled from its parts, and any files.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

#include "support/zip_builder.hpp"

namespace pubcore::epub::testing {

inline std::string container_xml(const std::string& opf_path = "OEBPS/content.opf") {
  return "<?xml version=\"1.0\"?><container version=\"1.0\" "
         "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile full-path=\"" +
         opf_path + "\" media-type=\"application/oebps-package+xml\"/></rootfiles></container>";
}

struct Opf {
  std::string metadata =
      "<dc:title>Book</dc:title><dc:language>ko</dc:language>"
      "<dc:identifier id=\"uid\">urn:uuid:0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0</dc:identifier>";
  std::string manifest;
  std::string spine;
  std::string spine_attributes;
  std::string package_attributes = "unique-identifier=\"uid\"";

  std::string text() const {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<package xmlns=\"http://www.idpf.org/2007/opf\" "
           "version=\"3.0\" " +
           package_attributes + "><metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">" + metadata +
           "</metadata><manifest>" + manifest + "</manifest><spine" + spine_attributes + ">" + spine +
           "</spine></package>";
  }
};

inline std::string item(const std::string& id, const std::string& href, const std::string& type,
                        const std::string& extra = "") {
  return "<item id=\"" + id + "\" href=\"" + href + "\" media-type=\"" + type + "\"" +
         (extra.empty() ? "" : " " + extra) + "/>";
}

inline std::string itemref(const std::string& idref) { return "<itemref idref=\"" + idref + "\"/>"; }

inline std::string xhtml(const std::string& body, const std::string& head = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><head>" + head +
         "<title>t</title></head><body>" + body + "</body></html>";
}

// A unique path in a folder of this test program, removed when the program ends.
inline std::filesystem::path temp_file(const std::string& name) {
  struct Folder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("vv-epub-" + std::to_string(::getpid()));
    ~Folder() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static Folder folder;
  static std::atomic<int> counter{0};
  const auto dir = folder.path / std::to_string(counter++);
  std::filesystem::create_directories(dir);
  return dir / name;
}

struct TestEpub {
  std::string container = container_xml();
  std::string opf_path = "OEBPS/content.opf";
  Opf opf;
  std::map<std::string, std::string> files;  // entry name -> content, deflated
  std::map<std::string, std::uint64_t> declared_sizes;  // entry name -> uncompressed size to claim instead
  bool with_container = true;

  std::filesystem::path write(const std::string& name = "book.epub") const {
    using test_support::Method;
    test_support::ZipBuilder zip;
    zip.add("mimetype", "application/epub+zip");
    if (with_container) zip.add("META-INF/container.xml", container, Method::Deflate);
    zip.add(opf_path, opf.text(), Method::Deflate);
    for (const auto& [entry, content] : files) {
      test_support::EntryOptions options;
      if (const auto it = declared_sizes.find(entry); it != declared_sizes.end()) options.declared_size = it->second;
      zip.add(entry, content, Method::Deflate, options);
    }
    const auto path = temp_file(name);
    zip.write(path);
    return path;
  }
};

}  // namespace pubcore::epub::testing
