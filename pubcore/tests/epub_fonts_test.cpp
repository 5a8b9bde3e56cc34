// Embedded fonts obfuscated with the IDPF or Adobe algorithm come back plain.

#include <gtest/gtest.h>

#include <numeric>

#include "epub/encryption.hpp"
#include "epub/epub_loader.hpp"
#include "epub/font_obfuscation.hpp"
#include "epub_test_package.hpp"
#include "resource/resource.hpp"

namespace pubcore::epub {
namespace {

using resource::read_resource;

using testing::TestEpub;

const std::string kUuid = "urn:uuid:0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";

// Byte i holds i modulo 256, so a shifted or misaligned result is noticed, and the start is
// overwritten with the OpenType tag. `size` must be at least 4.
std::vector<std::uint8_t> font_bytes(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::iota(bytes.begin(), bytes.end(), 0);
  bytes[0] = 'O', bytes[1] = 'T', bytes[2] = 'T', bytes[3] = 'O';
  return bytes;
}

std::vector<std::uint8_t> obfuscated(std::vector<std::uint8_t> bytes, const std::vector<std::uint8_t>& key,
                                     std::size_t limit) {
  xor_font_prefix(bytes, key, limit);
  return bytes;
}

std::string as_string(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Values are pasted in unescaped, so callers must pass text that is already valid inside an XML
// attribute.
std::string declaration(const std::string& uri, std::string_view algorithm) {
  return "<encryption xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><EncryptedData "
         "xmlns=\"http://www.w3.org/2001/04/xmlenc#\"><EncryptionMethod Algorithm=\"" +
         std::string(algorithm) + "\"/><CipherData><CipherReference URI=\"" + uri +
         "\"/></CipherData></EncryptedData></encryption>";
}

// `entry` is the name stored in the package and `uri` the reference in encryption.xml. They are
// separate so that tests can make them differ in escaping or letter case.
model::Book book_with_font(const std::string& entry, const std::vector<std::uint8_t>& stored, const std::string& uri,
                    std::string_view algorithm, const std::string& identifier = kUuid) {
  TestEpub epub;
  epub.opf.metadata = "<dc:identifier id=\"uid\">" + identifier + "</dc:identifier>";
  epub.files[entry] = as_string(stored);
  epub.files["META-INF/encryption.xml"] = declaration(uri, algorithm);
  auto book = load_epub(epub.write());
  EXPECT_TRUE(book) << book.error();
  return std::move(*book);
}

// On failure the test is marked failed and an empty vector is returned, so the caller can still
// compare without touching a missing value.
std::vector<std::uint8_t> served(const model::Book& book, const std::string& href) {
  auto resource = read_resource(book, href);
  EXPECT_TRUE(resource) << resource.error();
  return resource ? resource->bytes : std::vector<std::uint8_t>{};
}

// Space, tab, CR and LF are dropped before hashing, but a no-break space counts as part of the
// identifier. The key has 20 bytes, the length of a SHA-1 digest, even for an empty identifier.
TEST(FontKeys, IdpfHashesTheIdentifierWithoutBlanks) {
  EXPECT_EQ(idpf_font_key(" urn:uuid:x\r\n\t"), idpf_font_key("urn:uuid:x"));
  EXPECT_NE(idpf_font_key("urn:uuid:x\u00a0"), idpf_font_key("urn:uuid:x"));
  EXPECT_EQ(idpf_font_key("").size(), 20u);
}

TEST(FontKeys, AdobeSpellsTheUuidHexDigits) {
  EXPECT_EQ(adobe_font_key(kUuid), (std::vector<std::uint8_t>{0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x69, 0x78, 0x87,
                                                              0x96, 0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0}));
  // Both prefixes must go, or the "d" of each "uuid" would be taken for a hex digit. What is left
  // is A, B and c: the first two make 0xab and the unpaired c is dropped.
  EXPECT_EQ(adobe_font_key("urn:uuid:urn:uuid:AB-c"), (std::vector<std::uint8_t>{0xab}));
  EXPECT_TRUE(adobe_font_key("urn:uuid:xyz").empty());
}

// The 20-byte key repeats 52 times over 1040 bytes. In the 3000-byte font the remaining 1960 bytes
// are stored unchanged and must come back that way.
TEST(DeobfuscateFont, IdpfUndoesTheFirst1040Bytes) {
  const auto plain = font_bytes(3000);
  const auto stored = obfuscated(plain, idpf_font_key(kUuid), 1040);
  // Makes sure that the stored bytes really differ, so that serving them untouched could not pass.
  ASSERT_NE(stored, plain);
  // The entry name has a real space while the declaration and the href write %20, so the names
  // must be compared in decoded form.
  const model::Book book = book_with_font("OEBPS/fonts/a b.otf", stored, "OEBPS/fonts/a%20b.otf", kIdpfFontObfuscation);
  EXPECT_TRUE(book.encrypted_resources.empty());
  EXPECT_EQ(served(book, "OEBPS/fonts/a%20b.otf"), plain);
  // A short font is XORed completely.
  const auto small = font_bytes(600);
  const model::Book short_book =
      book_with_font("f.ttf", obfuscated(small, idpf_font_key(kUuid), 1040), "f.ttf", kIdpfFontObfuscation);
  EXPECT_EQ(served(short_book, "f.ttf"), small);
}

TEST(DeobfuscateFont, AdobeUndoesTheFirst1024Bytes) {
  const auto plain = font_bytes(2000);
  // The 16-byte key repeats 64 times over 1024 bytes, which leaves the last 976 of the 2000 bytes
  // as they are.
  const auto stored = obfuscated(plain, adobe_font_key(kUuid), 1024);
  // The upper-case extension must be recognised as a font name too.
  const model::Book book = book_with_font("OEBPS/F.WOFF2", stored, "OEBPS/F.WOFF2", kAdobeFontObfuscation);
  EXPECT_EQ(served(book, "OEBPS/F.WOFF2"), plain);
}

// Each case expects the stored bytes back without an error. In "isbn-xyz" the only hex digit is
// "b", which is not enough for one key byte.
TEST(DeobfuscateFont, LeavesFontsItCannotMatch) {
  const auto stored = font_bytes(1500);
  // Adobe with an identifier that spells no hex pair.
  EXPECT_EQ(served(book_with_font("a.otf", stored, "a.otf", kAdobeFontObfuscation, "isbn-xyz"), "a.otf"), stored);
  // The declared URI differs in letter case.
  EXPECT_EQ(served(book_with_font("a.otf", stored, "A.otf", kIdpfFontObfuscation), "a.otf"), stored);
  // Not a font name.
  EXPECT_EQ(served(book_with_font("a.bin", stored, "a.bin", kIdpfFontObfuscation), "a.bin"), stored);
}

TEST(DeobfuscateFont, UniqueIdentifierNamesTheKeyElseTheFirstIdentifier) {
  const auto plain = font_bytes(1100);
  // In the first metadata the identifier with id "uid" wins although it stands second. In the
  // second no identifier has that id, so the first one supplies the key. Choosing "isbn" in either
  // case would give a wrong key and garbled bytes.
  for (const std::string& metadata :
       {"<dc:identifier>isbn</dc:identifier><dc:identifier id=\"uid\">" + kUuid + "</dc:identifier>",
        "<dc:identifier id=\"other\">" + kUuid + "</dc:identifier><dc:identifier>isbn</dc:identifier>"}) {
    TestEpub epub;
    epub.opf.metadata = metadata;
    epub.files["f.otf"] = as_string(obfuscated(plain, idpf_font_key(kUuid), 1040));
    epub.files["META-INF/encryption.xml"] = declaration("f.otf", kIdpfFontObfuscation);
    const auto book = load_epub(epub.write());
    ASSERT_TRUE(book);
    EXPECT_EQ(served(*book, "f.otf"), plain) << metadata;
  }
}

// Opening the book still succeeds; the refusal comes when the resource is read, and the text names
// the algorithm.
TEST(ReadResource, OtherAlgorithmsAreRefused) {
  const model::Book book = book_with_font("a.otf", font_bytes(100), "a.otf", "http://www.w3.org/2001/04/xmlenc#aes128-cbc");
  EXPECT_EQ(first_unsupported_protection(book), "http://www.w3.org/2001/04/xmlenc#aes128-cbc");
  // error() may be called directly only because this read is expected to fail; on a successful
  // result it is undefined.
  EXPECT_EQ(read_resource(book, "a.otf").error(),
            "지원하지 않는 보호 방식: http://www.w3.org/2001/04/xmlenc#aes128-cbc");
}

}  // namespace
}  // namespace pubcore::epub
