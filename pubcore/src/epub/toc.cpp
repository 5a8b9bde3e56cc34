#include "epub/toc.hpp"

#include "model/hrefs.hpp"
#include "model/limits.hpp"
#include "xml/xml.hpp"

namespace pubcore::epub {
namespace {

using nlohmann::json;

// An href relative to the navigation document's folder, its fragment kept; a bare fragment stays as written.
std::string link_target(std::string_view value, std::string_view base) {
  const std::size_t hash = value.find('#');
  const std::string_view path = value.substr(0, hash);
  if (path.empty()) return std::string(value);
  std::string target = model::resolve_href(base, path);
  if (hash != std::string_view::npos) target.append(value.substr(hash));
  return target;
}

const xmlNode* first_child(const xmlNode* parent, std::string_view local) {
  const auto children = xml::child_elements(parent, local);
  return children.empty() ? nullptr : children.front();
}

// An entry needs a link or children; one with neither is dropped.
std::optional<json> make_entry(std::string title, std::optional<std::string> href, json children) {
  if (!href && children.empty()) return std::nullopt;
  json entry = {{"title", std::move(title)}};
  if (href) entry["href"] = std::move(*href);
  if (!children.empty()) entry["children"] = std::move(children);
  return entry;
}

// Entries still to be made in this table (kMaxTocEntries in all). An entry takes its place before its
// children, so a cut table keeps the first entries in reading order; one that is dropped gives it back.
struct EntryBudget {
  std::size_t left = model::kMaxTocEntries;
};

// Appends the entry of one li or navPoint whose children `walk_children` makes, when it has a link or
// children.
template <typename WalkChildren>
void add_entry(json& entries, EntryBudget& budget, const xmlNode* label, std::optional<std::string> href,
               WalkChildren walk_children) {
  --budget.left;
  json children = walk_children();
  if (auto entry = make_entry(label ? xml::element_text(label) : std::string(), std::move(href), std::move(children))) {
    entries.push_back(std::move(*entry));
  } else {
    ++budget.left;
  }
}

json nav_list_to_toc(const xmlNode* list, std::string_view base, EntryBudget& budget) {
  json entries = json::array();
  for (const xmlNode* li : xml::child_elements(list, "li")) {
    if (budget.left == 0) break;
    const xmlNode* label = first_child(li, "a");
    if (!label) label = first_child(li, "span");
    std::optional<std::string> href;
    if (label && xml::is_element(label, "a")) {
      if (const auto value = xml::attribute(label, "href")) href = link_target(*value, base);
    }
    const xmlNode* sublist = first_child(li, "ol");
    add_entry(entries, budget, label, std::move(href),
              [&] { return sublist ? nav_list_to_toc(sublist, base, budget) : json::array(); });
  }
  return entries;
}

json ncx_points_to_toc(const xmlNode* parent, std::string_view base, EntryBudget& budget) {
  json entries = json::array();
  for (const xmlNode* point : xml::child_elements(parent, "navPoint")) {
    if (budget.left == 0) break;
    const xmlNode* label = first_child(point, "navLabel");
    const xmlNode* content = first_child(point, "content");
    std::optional<std::string> href;
    if (content) {
      if (const auto src = xml::attribute(content, "src")) href = link_target(*src, base);
    }
    add_entry(entries, budget, label, std::move(href), [&] { return ncx_points_to_toc(point, base, budget); });
  }
  return entries;
}

std::optional<json> non_empty(json entries) {
  if (entries.empty()) return std::nullopt;
  return entries;
}

// The nav typed "toc" (exactly that value, any namespace), else the document's first nav.
const xmlNode* choose_nav(const xml::XmlDocument& doc) {
  const auto navs = xml::find_elements(doc.root(), "nav");
  if (navs.empty()) return nullptr;
  for (const xmlNode* nav : navs) {
    if (xml::attribute(nav, "type") == "toc") return nav;
  }
  return navs.front();
}

void collect_hrefs(const json& entries, std::vector<std::string>& out) {
  if (!entries.is_array()) return;
  for (const json& entry : entries) {
    if (!entry.is_object()) continue;
    if (const auto href = entry.find("href"); href != entry.end() && href->is_string()) {
      const std::string& text = href->get_ref<const std::string&>();
      out.push_back(text.substr(0, text.find('#')));
    }
    if (const auto children = entry.find("children"); children != entry.end()) collect_hrefs(*children, out);
  }
}

}  // namespace

std::optional<json> parse_nav_toc(std::string_view text, std::string_view base) {
  const auto doc = xml::parse_xml(text);
  if (!doc || !doc->root()) return std::nullopt;
  const xmlNode* nav = choose_nav(*doc);
  if (!nav) return std::nullopt;
  const xmlNode* list = xml::find_element(nav, "ol");
  if (!list) return std::nullopt;
  EntryBudget budget;
  return non_empty(nav_list_to_toc(list, base, budget));
}

std::optional<json> parse_ncx_toc(std::string_view text, std::string_view base) {
  const auto doc = xml::parse_xml(text);
  if (!doc) return std::nullopt;
  const xmlNode* nav_map = xml::find_element(*doc, "navMap");
  if (!nav_map) return std::nullopt;
  EntryBudget budget;
  return non_empty(ncx_points_to_toc(nav_map, base, budget));
}

std::vector<std::string> collect_toc_hrefs(const json& toc) {
  std::vector<std::string> hrefs;
  collect_hrefs(toc, hrefs);
  return hrefs;
}

}  // namespace pubcore::epub
