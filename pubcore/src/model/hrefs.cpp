/*
 * Handles package names as plain text, without looking at the package: one function decodes an
 * href into a name, one joins it to a folder, and one finds a file's folder.
 */
#include "model/hrefs.hpp"

#include <vector>

#include "text/percent.hpp"
#include "text/utf8.hpp"

namespace pubcore::model {

// For example, "a%23b.html#c" is cut to "a%23b.html" and then decoded to "a#b.html".
std::string clean_href(std::string_view href) {
  // Cut before decoding, so an encoded "#" or "?" stays part of the name.
  const auto cut = href.find_first_of("?#");
  if (cut != std::string_view::npos) href = href.substr(0, cut);
  return text::lossy_utf8(text::percent_decode(href));
}

std::string resolve_href(std::string_view base, std::string_view href) {
  std::vector<std::string_view> segments;
  auto for_each_piece = [](std::string_view s, auto&& fn) {
    std::size_t start = 0;
    while (true) {
      const auto slash = s.find('/', start);
      fn(s.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
  };
  const bool from_root = base.empty() || (!href.empty() && href.front() == '/');
  // Base pieces are taken as they are, so a trailing slash would leave an empty segment and a
  // double slash in the result; parent_dir returns none for ordinary paths.
  if (!from_root) for_each_piece(base, [&](std::string_view piece) { segments.push_back(piece); });
  for_each_piece(href, [&](std::string_view piece) {
    if (piece.empty() || piece == ".") return;
    if (piece == "..") {
      // A ".." above the root is dropped: "../../x" against "a" gives "x".
      if (!segments.empty()) segments.pop_back();
      return;
    }
    segments.push_back(piece);
  });
  std::string out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i) out.push_back('/');
    out.append(segments[i]);
  }
  return out;
}

std::string parent_dir(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return {};
  return std::string(path.substr(0, slash));
}

}  // namespace pubcore::model
