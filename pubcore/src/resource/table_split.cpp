/*
 * Works on the raw text, not on parsed markup, and matches tags in lower case. split_long_tables
 * walks from one "<table" to the next, pairs it with the nearest "</table>", has find_table_rows
 * locate the rows and is_splittable judge them. A table that passes goes to write_pieces; one that
 * fails is copied through unchanged, as is the text between tables. The result is handed back only
 * if at least one table was cut.
 */
#include "resource/table_split.hpp"

#include <array>

#include "text/unicode_scan.hpp"
#include "text/utf8.hpp"

namespace pubcore::resource {
namespace {

constexpr std::size_t kMinDocumentBytes = 100'000;
// One more than two full pieces: the smallest table that is cut, with 1001 rows, gives pieces of
// 500, 500 and 1.
constexpr std::size_t kMinRowsToSplit = 1001;
constexpr std::size_t kRowsPerPiece = 500;
constexpr std::size_t kOutputSlack = 4096;
// Parts that would show up again in each piece if repeated, and nested tables, whose own
// "</table>" would be taken for the end of the outer one.
constexpr std::array<std::string_view, 4> kForbiddenInBody = {"<table", "<thead", "<tfoot", "<caption"};

// True when a character follows at `at` and it is white space or ">": what makes "<table" or "<tr" a tag.
bool tag_name_ends_at(std::string_view text, std::size_t at) {
  if (at >= text.size()) return false;
  if (text[at] == '>') return true;
  return text::is_white_space_at(text, at);
}

bool rows_follow_one_another(std::string_view body, const std::vector<std::pair<std::size_t, std::size_t>>& rows) {
  for (std::size_t i = 1; i < rows.size(); ++i) {
    // Overlap must be ruled out first, because the gap length below is unsigned and would wrap
    // round. Rows (0, 15) and (5, 15), for instance, share one "</tr>".
    if (rows[i].first < rows[i - 1].second) return false;
    if (!text::is_all_white_space(body.substr(rows[i - 1].second, rows[i].first - rows[i - 1].second))) return false;
  }
  return true;
}

// The opening tag without its first ` id="..."`; unchanged when there is none or it is not closed.
std::string without_id_attribute(std::string_view tag) {
  const std::size_t at = tag.find(" id=\"");
  if (at == std::string_view::npos) return std::string(tag);
  const std::size_t close = tag.find('"', at + 5);
  if (close == std::string_view::npos) return std::string(tag);
  std::string out(tag.substr(0, at));
  out.append(tag.substr(close + 1));
  return out;
}

struct Table {
  std::size_t start;       // offset of "<table"
  std::size_t body_start;  // just after the opening tag's ">"
  std::size_t body_end;    // offset of "</table>"
};

bool is_splittable(std::string_view body, const std::vector<std::pair<std::size_t, std::size_t>>& rows) {
  if (rows.size() < kMinRowsToSplit) return false;
  for (std::string_view forbidden : kForbiddenInBody) {
    if (body.find(forbidden) != std::string_view::npos) return false;
  }
  return rows_follow_one_another(body, rows);
}

void write_pieces(std::string& out, std::string_view text, const Table& t,
                  const std::vector<std::pair<std::size_t, std::size_t>>& rows) {
  const std::string_view opening = text.substr(t.start, t.body_start - t.start);
  // Pieces after the first lose the id, so that it isn't repeated and a link to it lands on the
  // first piece.
  const std::string later_opening = without_id_attribute(opening);
  const std::string_view body = text.substr(t.body_start, t.body_end - t.body_start);
  // What stands before the first row and after the last, such as "<tbody>" and "</tbody>", goes
  // into each piece so that wrappers open and close there. Taking front() and back() relies on
  // is_splittable having required rows.
  const std::string_view head = body.substr(0, rows.front().first);
  const std::string_view tail = body.substr(rows.back().second);
  for (std::size_t first = 0; first < rows.size(); first += kRowsPerPiece) {
    const std::size_t last = std::min(first + kRowsPerPiece, rows.size()) - 1;
    out.append(first == 0 ? opening : std::string_view(later_opening));
    out.append(head);
    out.append(body.substr(rows[first].first, rows[last].second - rows[first].first));
    out.append(tail);
    out.append("</table>");
  }
}

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> find_table_rows(std::string_view body) {
  std::vector<std::pair<std::size_t, std::size_t>> rows;
  // The first "</tr>" at or after a row start is reused for every later start before it, and no later
  // start has an end once one had none: each byte is searched once, however many starts a table has.
  std::size_t end = 0;
  // Needed for a row at offset 0, where the initial end of 0 would pass for a "</tr>" already
  // found.
  bool have_end = false;
  for (std::size_t at = body.find("<tr"); at != std::string_view::npos; at = body.find("<tr", at + 3)) {
    if (!tag_name_ends_at(body, at + 3)) continue;
    if (!have_end || end < at) {
      end = body.find("</tr>", at);
      have_end = true;
    }
    if (end == std::string_view::npos) break;
    rows.emplace_back(at, end + 5);
  }
  return rows;
}

std::optional<std::string> split_long_tables(std::string_view text) {
  if (text.size() < kMinDocumentBytes || text.find("<table") == std::string_view::npos) return std::nullopt;
  if (!text::is_valid_utf8(text)) return std::nullopt;

  std::string out;
  out.reserve(text.size() + kOutputSlack);
  bool split_any = false;
  // Everything before pos is already in out, so a break below loses nothing: the rest is appended
  // after the loop.
  std::size_t pos = 0;
  for (std::size_t at = text.find("<table", pos); at != std::string_view::npos; at = text.find("<table", pos)) {
    if (!tag_name_ends_at(text, at + 6)) {
      out.append(text.substr(pos, at + 6 - pos));
      pos = at + 6;
      continue;
    }
    const std::size_t end = text.find("</table>", at + 6);
    if (end == std::string_view::npos) break;
    // The view is cut at end so that the ">" of "</table>" can't close an unfinished opening tag;
    // offsets still count from the start of text.
    const std::size_t tag_close = text.substr(0, end).find('>', at);
    if (tag_close == std::string_view::npos) break;
    const Table table{at, tag_close + 1, end};
    const std::string_view body = text.substr(table.body_start, table.body_end - table.body_start);
    const auto rows = find_table_rows(body);
    if (!is_splittable(body, rows)) {
      out.append(text.substr(pos, end + 8 - pos));
    } else {
      out.append(text.substr(pos, at - pos));
      write_pieces(out, text, table, rows);
      split_any = true;
    }
    pos = end + 8;
  }
  if (!split_any) return std::nullopt;
  out.append(text.substr(pos));
  return out;
}

}  // namespace pubcore::resource
