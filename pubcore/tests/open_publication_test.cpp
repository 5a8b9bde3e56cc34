/*
 * Tests how a path becomes a book, from the bare choice of a format to whole corpus files. The
 * first test feeds lists of entry names to detect_package_format, so no archive is needed. The
 * fixture tests write small files into a temporary folder and pass them to open_publication, which
 * returns either a book or an error text. The last test runs real books from the corpus folder
 * through the same two functions.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "formats/open_publication.hpp"
#include "model/json_read.hpp"
#include "model/manifest.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"
#include "zip/archive.hpp"

using namespace pubcore::formats;
using pubcore::model::BookSource;
using pubcore::test_support::ZipBuilder;
namespace fs = std::filesystem;

namespace {

const fs::path kCorpus = VV_CORPUS_DIR;

class OpenPublicationTest : public ::testing::Test {
 protected:
  // The unnamed stream is destroyed at the end of its statement, so the bytes are flushed and the
  // file is closed before the path is returned. A second call with the same name replaces the
  // content, which FailureTexts relies on.
  fs::path file(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  pubcore::test_support::TempDir temp_;
  // Members are initialised in the order they are declared, so temp_ has to stay above this line.
  fs::path dir_ = temp_.path();
};

// A successful opening turns into a text no error equals, so a comparison with an expected error
// fails readably instead of reading the error of an opened book.
std::string error_of(const fs::path& path) {
  auto book = open_publication(path);
  return book ? std::string("(opened)") : book.error();
}

}  // namespace

TEST(DetectPackageFormat, ProbeOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> entries;
    std::optional<PackageFormat> format;
    std::string marker;
  };
  // The rows pin both precedence and matching. The EPUB, web publication and LPF markers must
  // match a full entry name, case included. The two DAISY markers are suffixes found in any folder
  // and any case, so "xncc.html" counts too. Where several entries fit, the first in the list is
  // the marker.
  const std::vector<Case> cases = {
      {"epub wins over web publication", {"manifest.json", "META-INF/container.xml"}, PackageFormat::Epub,
       "META-INF/container.xml"},
      {"lower-case container is not epub", {"meta-inf/container.xml", "manifest.json"},
       PackageFormat::WebPublication, "manifest.json"},
      {"web publication before lpf", {"publication.json", "manifest.json"}, PackageFormat::WebPublication,
       "manifest.json"},
      {"capital M is no manifest", {"Manifest.json", "publication.json"}, PackageFormat::Lpf, "publication.json"},
      {"daisy 2.02 before daisy 3", {"book.opf", "daisy/NCC.HTML"}, PackageFormat::Daisy202, "daisy/NCC.HTML"},
      {"plain suffix test", {"xncc.html"}, PackageFormat::Daisy202, "xncc.html"},
      {"first ncc in directory order", {"b/ncc.html", "a/ncc.html"}, PackageFormat::Daisy202, "b/ncc.html"},
      {"daisy 3 package anywhere", {"x/y/Book.OPF"}, PackageFormat::Daisy3, "x/y/Book.OPF"},
      {"lpf in a folder is no marker", {"book/publication.json", "a.html"}, std::nullopt, ""},
      {"manifest in a folder is no marker", {"sub/manifest.json"}, std::nullopt, ""},
      {"nothing", {}, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const auto detected = detect_package_format(c.entries);
    // Stops the test on a mismatch, because the lines below dereference both optionals.
    ASSERT_EQ(detected.has_value(), c.format.has_value()) << c.name;
    if (!detected) continue;
    EXPECT_EQ(detected->format, *c.format) << c.name;
    EXPECT_EQ(detected->marker, c.marker) << c.name;
  }
}

TEST_F(OpenPublicationTest, PdfRecordFromMagicAlone) {
  struct Case {
    std::string name, title;
  };
  // The title is the file name without its last extension: "a.b.c" gives "a.b", and ".pdf" stays
  // whole because a leading dot starts no extension. The byte 0xFF is not valid UTF-8 and becomes
  // U+FFFD, the three bytes EF BF BD.
  for (const auto& c : std::vector<Case>{{"Report.pdf", "Report"}, {".pdf", ".pdf"}, {"a.b.c", "a.b"},
                                         {"noext", "noext"}, {"\xFF.pdf", "\xEF\xBF\xBD"}}) {
    const fs::path path = file(c.name, "%PDF-not really a pdf");
    auto book = open_publication(path);
    ASSERT_TRUE(book.has_value()) << c.name << ": " << book.error();
    EXPECT_EQ(book->source.kind, BookSource::Kind::Pdf);
    EXPECT_EQ(book->source.path, path);
    const auto& m = book->publication_manifest;
    EXPECT_EQ(m["metadata"]["title"], c.title) << c.name;
    EXPECT_EQ(m["readingOrder"][0]["title"], c.title) << c.name;
  }
  // A path ending in a slash has an empty file name, hence the fixed title. Nothing has to exist
  // on disk for this call.
  EXPECT_EQ(pdf_book("/books/").publication_manifest["metadata"]["title"], "PDF");
}

TEST_F(OpenPublicationTest, PdfRecordShape) {
  const fs::path path = kCorpus / "pdf" / "nested_outline.pdf";
  auto book = open_publication(path);
  ASSERT_TRUE(book.has_value()) << book.error();
  EXPECT_TRUE(book->generated_resources.empty());
  EXPECT_TRUE(book->encrypted_resources.empty());
  EXPECT_EQ(pubcore::model::positions_json(book->positions_list), R"({"positions":[],"total":0})");
  // Compares the whole text, so key order counts as well. The path goes into the expected text
  // unescaped, which works as long as the corpus path has no quotes, backslashes or other
  // characters JSON escapes.
  EXPECT_EQ(pubcore::model::dump_json(book->publication_manifest),
            R"({"@context":"https://readium.org/webpub-manifest/context.jsonld",)"
            R"("links":[{"href":"manifest.json","rel":"self","type":"application/webpub+json"},)"
            R"({"href":"positions.json","rel":"http://readium.org/position-list",)"
            R"("type":"application/vnd.readium.position-list+json"}],)"
            R"("metadata":{"conformsTo":"https://readium.org/webpub-manifest/profiles/pdf",)"
            R"("identifier":")" + path.string() + R"(","language":"und","title":"nested_outline"},)"
            R"("readingOrder":[{"href":"publication.pdf","title":"nested_outline","type":"application/pdf"}],)"
            R"("resources":[]})");
}

TEST_F(OpenPublicationTest, FailureTexts) {
  const std::string unsupported(kUnsupportedFormat);
  // Near misses of the signatures: "%PDF" lacks the dash that makes "%PDF-" enough in the test
  // above, and the four ZIP signature bytes alone are not taken for an archive.
  for (const std::string bytes : {"", "%", "%PDF", "PK\x03\x04", "%PDX-1.4", "just some text here"}) {
    EXPECT_EQ(error_of(file("short", bytes)), unsupported) << bytes;
  }
  EXPECT_EQ(error_of(dir_ / "missing.epub"),
            "open '" + (dir_ / "missing.epub").string() + "': No such file or directory (os error 2)");
  // The text for a folder names no path, unlike the one for a missing file.
  EXPECT_EQ(error_of(dir_), "Is a directory (os error 21)");
  // A pipe nobody writes to must not hang the opening.
  ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  // A blocking open for reading would wait for a writer that never comes. The pipe has to be
  // reported like a file of unknown content.
  EXPECT_EQ(error_of(dir_ / "pipe"), unsupported);

  // A readable archive without a marker gets a text of its own, distinct from the one for unknown
  // bytes. The publication.json here does not count because it lies in a folder.
  ZipBuilder().add("a.html", "<html/>").add("book/publication.json", "{}").write(dir_ / "plain.zip");
  EXPECT_EQ(error_of(dir_ / "plain.zip"), std::string(kNoKnownFormat));
}

TEST_F(OpenPublicationTest, MarkerEntriesReachTheirReaders) {
  // Whatever each reader makes of these stubs, none may be mistaken for another format or crash.
  const std::vector<std::string> markers = {"META-INF/container.xml", "manifest.json", "publication.json",
                                            "d/ncc.html", "d/book.opf"};
  for (const auto& marker : markers) {
    const fs::path path = dir_ / "stub.zip";
    // A lone brace is neither XML nor complete JSON, so the reader that is chosen gets content it
    // cannot parse. The same path is overwritten in each round, after the book of the round before
    // has been destroyed.
    ZipBuilder().add(marker, "{").write(path);
    auto book = open_publication(path);
    // Both outcomes are accepted. An opened book must come from a ZIP, and an error must be the
    // reader's own, since either general text would mean that the marker was not recognised.
    if (book) {
      EXPECT_EQ(book->source.kind, BookSource::Kind::Zip) << marker;
    } else {
      EXPECT_NE(book.error(), std::string(kNoKnownFormat)) << marker;
      EXPECT_NE(book.error(), std::string(kUnsupportedFormat)) << marker;
    }
  }
}

TEST(OpenPublicationCorpus, EveryBookIsRecognised) {
  struct Case {
    const char* file;
    std::optional<PackageFormat> format;  // nothing for a PDF
  };
  const std::vector<Case> cases = {
      {"pdf/compressed.tracemonkey-pldi-09.pdf", std::nullopt},
      {"pdf/issue6010_1.pdf", std::nullopt},
      {"epub/childrens-literature.epub", PackageFormat::Epub},
      {"epub/kusamakura-japanese-vertical-writing.epub", PackageFormat::Epub},
      {"daisy/dontworrybehappy-202.zip", PackageFormat::Daisy202},
      {"lpf/l6.05.lpf", PackageFormat::Lpf},
      {"lpf/l6.07.lpf", PackageFormat::Lpf},
  };
  for (const auto& c : cases) {
    const fs::path path = kCorpus / c.file;
    // PDFs have no PackageFormat, so they are opened in full. The packages below are checked by
    // their entry names alone, which leaves their readers out of this test.
    if (!c.format) {
      auto book = open_publication(path);
      ASSERT_TRUE(book.has_value()) << c.file << ": " << book.error();
      EXPECT_EQ(book->source.kind, BookSource::Kind::Pdf);
      continue;
    }
    auto archive = pubcore::zip::Archive::open(path);
    ASSERT_TRUE(archive.has_value()) << c.file << ": " << archive.error();
    const auto detected = detect_package_format(archive->names());
    ASSERT_TRUE(detected.has_value()) << c.file;
    EXPECT_EQ(detected->format, *c.format) << c.file;
  }
}
