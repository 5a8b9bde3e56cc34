// HTML normalisation on the resource road: legacy charsets re-encoded, huge tables split.

#include <gtest/gtest.h>

#include <string>

#include "resource/charset_sniffing.hpp"
#include "resource/table_split.hpp"

namespace pubcore::epub {
namespace {

using namespace resource;

// "한국" in EUC-KR and UTF-8.
const std::string kHangulEucKr = "\xC7\xD1\xB1\xB9";
// Two characters: two bytes each in EUC-KR, three each in UTF-8.
const std::string kHangulUtf8 = "\xED\x95\x9C\xEA\xB5\xAD";

TEST(DeclaredCharsetLabel, FindsTheFirstPatternThatOccurs) {
  // The label has three outcomes: nullopt when nothing is declared, "" when a declaration is there
  // but empty, and otherwise the label.
  struct Case {
    std::string head;
    std::optional<std::string> label;
  };
  // Labels come back in lower case without quotes or blanks, and end at the first character that
  // cannot belong to one: "iso_8859-1:1987" stops at the colon.
  const Case cases[] = {
      {"<?xml version=\"1.0\" encoding=\"EUC-KR\"?>", "euc-kr"},
      {"<meta charset=euc-kr>", "euc-kr"},
      {"<meta content=\"text/html; charset= 'euc-kr'\">", "euc-kr"},
      {"<?xml encoding='utf-8'?><meta charset=euc-kr>", "utf-8"},  // encoding= wins wherever it stands
      {"<meta charset=\"iso_8859-1:1987\">", "iso_8859-1"},
      {"<meta charset=>", ""},
      {"<html><body>no declaration</body></html>", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(declared_charset_label(c.head), c.label) << c.head;
}

TEST(DeclaredCharsetLabel, LooksOnlyAtTheFirst1024Bytes) {
  // The 1024 blanks put the tag at offset 1024, the first byte outside the window that is
  // searched.
  const std::string doc = std::string(1024, ' ') + "<meta charset=windows-1252>";
  EXPECT_EQ(declared_charset_label(doc), std::nullopt);
  EXPECT_EQ(reencode_legacy_html(doc), std::nullopt);
}

TEST(ReencodeLegacyHtml, DecodesEucKrAndRewritesBothDeclarations) {
  const std::string doc =
      "<?xml version=\"1.0\" encoding=\"euc-kr\"?>\n<html><head>"
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=euc-kr\"/></head>"
      "<body>" +
      kHangulEucKr + "</body></html>";
  // The body's four bytes become six and both labels change. If either declaration kept its old
  // label, a reader trusting it would decode the new bytes wrongly.
  const auto out = reencode_legacy_html(doc);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html><head>"
            "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"/></head>"
            "<body>" +
                kHangulUtf8 + "</body></html>");
}

// Just the label itself is replaced: the blank after "charset=" and either kind of quote stay
// where they were.
TEST(ReencodeLegacyHtml, KeepsBlanksAndQuotesAroundTheRewrittenLabel) {
  const std::string doc =
      "<?xml version=\"1.0\" encoding='euc-kr'?><meta content=\"text/html; charset= \"euc-kr\"\">" + kHangulEucKr;
  const auto out = reencode_legacy_html(doc);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out,
            "<?xml version=\"1.0\" encoding='UTF-8'?><meta content=\"text/html; charset= \"UTF-8\"\">" + kHangulUtf8);
}

TEST(ReencodeLegacyHtml, ByteOrderMarkOverridesTheLabel) {
  // The body is already UTF-8, so decoding it by its label would garble it. The mark decides the
  // decoding, is left out of the output, and the label is corrected.
  const std::string doc = "\xEF\xBB\xBF<meta charset=\"euc-kr\">" + kHangulUtf8;
  EXPECT_EQ(reencode_legacy_html(doc), "<meta charset=\"UTF-8\">" + kHangulUtf8);
}

// nullopt tells the caller that there is no rewritten text. In the first case the utf-8 label in
// the XML declaration wins over the meta tag, so even EUC-KR bytes are left alone; in the second
// an unknown label does not fall through to the meta tag.
TEST(ReencodeLegacyHtml, LeavesDocumentsThatNeedNothing) {
  const std::string cases[] = {
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><meta charset=euc-kr>" + kHangulEucKr,
      "<?xml version=\"1.0\" encoding=\"x-no-such-label\"?><meta charset=euc-kr>",
      "<html><body>plain</body></html>",
      // A UTF-16 label found by an ASCII prescan cannot be true: the bytes are read as UTF-8.
      "<meta charset=\"utf-16\"><p>" + kHangulUtf8,
      "<?xml version=\"1.0\" encoding=\"UTF-16BE\"?><p>x</p>",
  };
  for (const std::string& doc : cases) EXPECT_EQ(reencode_legacy_html(doc), std::nullopt) << doc;
}

TEST(ReencodeLegacyHtml, Windows1252) {
  // The single byte E9 becomes the pair C3 A9, and the unquoted label stays unquoted.
  EXPECT_EQ(reencode_legacy_html("<meta charset=windows-1252>caf\xE9"), "<meta charset=UTF-8>caf\xC3\xA9");
}

// `between` follows each row, the last included. Cells hold the row number, so rows differ in
// length.
std::string rows(int n, std::string_view between = "\n") {
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += "<tr><td>" + std::to_string(i) + "</td></tr>";
    out += between;
  }
  return out;
}

std::string padded_document(const std::string& body, std::size_t size = 100'000) {
  std::string doc = "<html><body>" + body + "</body></html>";
  // Offset 12 is just behind "<html><body>", so the padding falls outside the table. Documents
  // that are already long enough are left as they are.
  if (doc.size() < size) doc.insert(12, std::string(size - doc.size(), ' '));
  return doc;
}

int count(std::string_view text, std::string_view what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// 1001 rows make pieces of 500, 500 and 1. The text before the first row and after the last is
// repeated in each piece, hence three colgroups and three end comments.
TEST(SplitLongTables, SplitsIntoPiecesOf500RowsKeepingHeadTailAndFirstId) {
  const std::string table = "<table id=\"big\" class=\"t\">\n<colgroup/>\n" + rows(1001) + "<!-- end -->\n</table>";
  const auto out = split_long_tables(padded_document(table));
  ASSERT_TRUE(out);
  // An id must be unique within a document, so the first piece keeps it and the other two open
  // without it.
  EXPECT_EQ(count(*out, "<table id=\"big\" class=\"t\">"), 1);
  EXPECT_EQ(count(*out, "<table class=\"t\">"), 2);
  EXPECT_EQ(count(*out, "<colgroup/>"), 3);
  EXPECT_EQ(count(*out, "<!-- end -->"), 3);
  EXPECT_EQ(count(*out, "<tr>"), 1001);
  // The later pieces are the ones whose opening tag has no id, so these two offsets cut the output
  // into its three pieces.
  const std::size_t second = out->find("<table class=\"t\">");
  const std::size_t third = out->find("<table class=\"t\">", second + 1);
  EXPECT_EQ(count(std::string_view(*out).substr(0, second), "<tr>"), 500);
  EXPECT_EQ(count(std::string_view(*out).substr(second, third - second), "<tr>"), 500);
  EXPECT_EQ(count(std::string_view(*out).substr(third), "<tr>"), 1);
  EXPECT_TRUE(out->ends_with("</table></body></html>"));
}

TEST(SplitLongTables, LeavesTablesThatDoNotQualify) {
  // 1000 rows is the largest table left whole. The others are long enough, but each has one
  // obstacle: a thead, a caption, a nested table, a comment between rows, upper-case tags, rows
  // without end tags, or a byte that is not UTF-8.
  const std::string cases[] = {
      padded_document("<table>" + rows(1000) + "</table>"),
      padded_document("<table><thead><tr><th>h</th></tr></thead>" + rows(5000) + "</table>"),
      padded_document("<table><caption>c</caption>" + rows(5000) + "</table>"),
      padded_document("<table>" + rows(2500) + "<tr><td><table><tr><td>x</td></tr></table></td></tr>" + rows(2500) +
                      "</table>"),
      padded_document("<table>" + rows(2500) + "<!-- gap -->" + rows(2500) + "</table>"),
      padded_document("<TABLE>" + rows(5000) + "</TABLE>"),
      padded_document("<table>" + std::string(5000 * 4, ' ') +
                      [] {
                        std::string s;
                        for (int i = 0; i < 5000; ++i) s += "<tr><td>x</td>";  // rows without end tags overlap
                        return s + "</tr>";
                      }() +
                      "</table>"),
      padded_document("<table>" + rows(1200) + "</table>\xFF"),  // not UTF-8
  };
  for (const std::string& doc : cases) EXPECT_EQ(split_long_tables(doc), std::nullopt);
}

// Every row start looks for the row's end; a table full of starts and no end must not cost a scan each.
TEST(SplitLongTables, RowStartsWithoutEndsAreReadOnce) {
  // The starts fill 2,000,000 bytes. A search to the end from each one would take about 400,000
  // times 1,000,000 steps, which would show as a test that hardly finishes. The second document
  // has its only row end at the very end.
  std::string starts;
  for (int i = 0; i < 400'000; ++i) starts += "<tr>x";
  EXPECT_EQ(split_long_tables(padded_document("<table>" + starts + "</table>")), std::nullopt);
  EXPECT_EQ(split_long_tables(padded_document("<table>" + starts + "</tr></table>")), std::nullopt);
}

TEST(SplitLongTables, ShortDocumentsAreNeverSplit) {
  std::string doc = "<table>" + rows(2000, "") + "</table>";
  // The 2000 rows would qualify, but the document is one byte short of 100,000. The table alone
  // takes about 43,000 bytes, so the padding sets the size exactly.
  doc = padded_document(doc, 99'999);
  ASSERT_EQ(doc.size(), 99'999u);
  EXPECT_EQ(split_long_tables(doc), std::nullopt);
}

// 1001 rows give three pieces and 1500 give exactly three, with no empty fourth. The opening tag
// is copied as written, line break included, and "<tablex/>" is not taken for a table.
TEST(SplitLongTables, SplitsEveryLongTableAndKeepsTheTextAround) {
  const std::string doc = padded_document("<p>a</p><table>" + rows(1001) + "</table><tablex/><p>b</p><table\n>" +
                                          rows(1500) + "</table><p>c</p>");
  const auto out = split_long_tables(doc);
  ASSERT_TRUE(out);
  EXPECT_EQ(count(*out, "<table>"), 3);
  EXPECT_EQ(count(*out, "<table\n>"), 3);
  EXPECT_EQ(count(*out, "<tr>"), 2501);
  EXPECT_NE(out->find("</table><tablex/><p>b</p><table\n>"), std::string::npos);
  EXPECT_TRUE(out->ends_with("</table><p>c</p></body></html>"));
}

}  // namespace
}  // namespace pubcore::epub
