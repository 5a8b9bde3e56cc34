/*
 * Builds small EPUB packages from an EpubSpec and writes them out as ZIP files, so a test
 * describes a book in a few fields. write_epub drives the work: the package document and the XHTML
 * pages are generated as strings, then added under the paths that the manifest refers to. Entry
 * names there and hrefs in opf therefore have to change together. The book record and the plain
 * file helpers stand apart from that path.
 */
#include "support/books.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/zip_builder.hpp"

namespace test_support {
namespace fs = std::filesystem;
using pubcore::test_support::Method;
using pubcore::test_support::ZipBuilder;

namespace {

// Decides by the name's ending alone and is case-sensitive: "a.PNG" falls through to
// application/octet-stream.
std::string media_type_of(const std::string& name) {
  if (name.ends_with(".xhtml")) return "application/xhtml+xml";
  if (name.ends_with(".png")) return "image/png";
  if (name.ends_with(".mp3")) return "audio/mpeg";
  if (name.ends_with(".ttf")) return "font/ttf";
  if (name.ends_with(".css")) return "text/css";
  return "application/octet-stream";
}

// Title, author and identifier go in verbatim, so a value holding & or < has to arrive escaped for
// the XML to stay well formed.
std::string opf(const EpubSpec& spec) {
  std::ostringstream out;
  out << R"(<?xml version="1.0" encoding="UTF-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="uid">
<metadata xmlns:dc="http://purl.org/dc/elements/1.1/">
<dc:identifier id="uid">)" << spec.identifier << "</dc:identifier>\n<dc:title>" << spec.title
      << "</dc:title>\n<dc:language>ko</dc:language>\n";
  if (spec.author) out << "<dc:creator>" << *spec.author << "</dc:creator>\n";
  out << "</metadata>\n<manifest>\n"
      << R"(<item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>
<item id="ch1" href="ch1.xhtml" media-type="application/xhtml+xml"/>
)";
  // Tests the same flag as write_epub does before adding cover.png, which keeps the manifest item
  // and the ZIP entry together.
  if (spec.cover) out << R"(<item id="cover" href="cover.png" media-type="image/png" properties="cover-image"/>)" << "\n";
  int n = 0;
  for (const auto& extra : spec.extra) {
    // Hrefs are relative to the folder of package.opf, while entry names start at the package
    // root: "OEBPS/a.css" becomes "a.css", and "fonts/b.ttf" becomes "../fonts/b.ttf".
    const std::string href = extra.name.starts_with("OEBPS/") ? extra.name.substr(6) : "../" + extra.name;
    out << "<item id=\"x" << n++ << "\" href=\"" << href << "\" media-type=\"" << media_type_of(extra.name)
        << "\"/>\n";
  }
  out << "</manifest>\n<spine><itemref idref=\"ch1\"/></spine>\n</package>\n";
  return out.str();
}

std::string xhtml(std::string_view body) {
  return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops"><head><title>t</title></head><body>)") +
         std::string(body) + "</body></html>";
}

}  // namespace

std::string encryption_xml(std::string_view path, std::string_view algorithm) {
  return std::string(R"(<?xml version="1.0"?>
<encryption xmlns="urn:oasis:names:tc:opendocument:xmlns:container" xmlns:enc="http://www.w3.org/2001/04/xmlenc#">
<enc:EncryptedData><enc:EncryptionMethod Algorithm=")") +
         std::string(algorithm) + R"("/><enc:CipherData><enc:CipherReference URI=")" + std::string(path) +
         R"("/></enc:CipherData></enc:EncryptedData></encryption>)";
}

// Gives 40 bytes, the 8-byte signature and 32 filler letters, so it passes for a PNG by its start
// but cannot be decoded as a picture.
std::string png_bytes() { return std::string("\x89PNG\r\n\x1a\n", 8) + std::string(32, 'p'); }

void write_epub(const fs::path& path, const EpubSpec& spec) {
  ZipBuilder b;
  // The EPUB container format wants this entry first and uncompressed, so it stays ahead of the
  // others and does not ask for Deflate.
  b.add("mimetype", "application/epub+zip");
  b.add("META-INF/container.xml", R"(<?xml version="1.0"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
<rootfiles><rootfile full-path="OEBPS/package.opf" media-type="application/oebps-package+xml"/></rootfiles>
</container>)",
        Method::Deflate);
  if (spec.encryption) b.add("META-INF/encryption.xml", *spec.encryption, Method::Deflate);
  b.add("OEBPS/package.opf", opf(spec), Method::Deflate);
  b.add("OEBPS/nav.xhtml",
        xhtml(R"(<nav epub:type="toc"><ol><li><a href="ch1.xhtml">One</a></li></ol></nav>)"), Method::Deflate);
  pubcore::test_support::EntryOptions chapter;
  chapter.declared_size = spec.chapter_declared_size;
  b.add("OEBPS/ch1.xhtml", xhtml(spec.chapter), Method::Deflate, chapter);
  if (spec.cover) b.add("OEBPS/cover.png", png_bytes());
  for (const auto& extra : spec.extra)
    b.add(extra.name, extra.content, extra.stored ? Method::Stored : Method::Deflate);
  b.write(path);
}

// The package is not opened here, so the path need not exist; readingOrder is an empty array and
// the other fields keep their defaults.
pubcore::model::Book zip_book(const fs::path& package) {
  pubcore::model::Book book;
  book.source = {pubcore::model::BookSource::Kind::Zip, package};
  book.publication_manifest = {{"metadata", {{"title", "T"}}}, {"readingOrder", nlohmann::json::array()}};
  return book;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream out;
  // Inserting an empty buffer sets failbit on out, yet str() still gives an empty string, so an
  // empty file reads as "".
  out << in.rdbuf();
  return out.str();
}

void write_file(const fs::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace test_support
