/*
 * Rewrites the hrefs of a parsed table of contents so that they lead to generated XHTML. Each href
 * is either a SMIL reference, followed through the SMIL document to the text it shows, or a direct
 * DTBook path looked up in the table. Both ways end in the same lookup, so the table must be
 * filled before this runs. The walk edits a copy and the caller's table of contents is left as it
 * was.
 */
#include "formats/daisy3_toc.hpp"

#include <algorithm>

namespace pubcore::formats {
namespace {

bool names_smil(std::string_view path) {
  // Without this check the subtraction below would wrap for a path shorter than ".smil".
  if (path.size() < 5) return false;
  std::string tail(path.substr(path.size() - 5));
  std::ranges::transform(tail, tail.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
  return tail == ".smil";
}

std::optional<std::string> retarget_smil(const std::string& path, const std::optional<std::string>& fragment,
                                         SmilCache& smil, const RetargetTable& retarget) {
  const SmilDocument* document = smil.get(path);
  if (document == nullptr) return std::nullopt;
  const auto& text_ref = document->text_ref(fragment);
  if (!text_ref) return std::nullopt;
  const auto hash = text_ref->find('#');
  const auto target = retarget.find(text_ref->substr(0, hash));
  if (target == retarget.end()) return std::nullopt;
  // The fragment comes from the SMIL text reference, not from the table of contents, and is
  // appended with its "#": a reference to book.xml#p3 becomes book.converted.xhtml#p3.
  return hash == std::string::npos ? target->second : target->second + text_ref->substr(hash);
}

std::optional<std::string> retarget_href(std::string_view href, SmilCache& smil, const RetargetTable& retarget) {
  const auto [path_part, fragment] = split_fragment(href);
  const std::string path(path_part);
  if (names_smil(path)) return retarget_smil(path, fragment, smil, retarget);
  const auto target = retarget.find(path);
  if (target == retarget.end()) return std::nullopt;
  // The old fragment still finds its target because the XHTML conversion carries id attributes
  // over.
  return fragment ? target->second + "#" + *fragment : target->second;
}

// The table comes from an XML document whose nesting the parser caps, so recursion stays shallow.
void retarget_in_place(nlohmann::json& toc, SmilCache& smil, const RetargetTable& retarget) {
  if (!toc.is_array()) return;
  for (auto& entry : toc) {
    if (!entry.is_object()) continue;
    if (const auto href = entry.find("href"); href != entry.end() && href->is_string()) {
      if (auto target = retarget_href(href->get_ref<const std::string&>(), smil, retarget)) *href = *target;
    }
    // Children are visited even when the entry itself has no href or could not be resolved.
    if (const auto children = entry.find("children"); children != entry.end()) {
      retarget_in_place(*children, smil, retarget);
    }
  }
}

}  // namespace

nlohmann::json retarget_daisy_toc(const nlohmann::json& toc, SmilCache& smil, const RetargetTable& retarget) {
  auto result = toc;
  retarget_in_place(result, smil, retarget);
  return result;
}

}  // namespace pubcore::formats
