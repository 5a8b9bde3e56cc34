/*
 * Indexes a SMIL document so that a fragment lookup needs no tree walk. Parsing flattens the tree
 * into document order, finds the first text inside every element in one backward pass, and stores
 * the result by id next to the list of audio files. SmilCache keeps these indexes by package path,
 * and RefList and the link builders turn collected paths into duplicate-free lists and
 * reading-order links.
 */
#include "formats/smil.hpp"

#include "model/hrefs.hpp"
#include "model/limits.hpp"
#include "model/media_types.hpp"
#include "xml/xml.hpp"
#include "zip/package_entry.hpp"

namespace pubcore::formats {
namespace {

// Elements of a document in document order, each with the index one past its last descendant.
struct ElementOrder {
  std::vector<const xmlNode*> elements;
  // Parallel to `elements`: the descendants of element i are the indexes from i + 1 up to, but not
  // including, subtree_end[i].
  std::vector<std::size_t> subtree_end;
};

// Walks depth-first with its own stack instead of recursion, so deep nesting cannot exhaust the
// call stack. `root` must not be null.
ElementOrder order_elements(const xmlNode* root) {
  ElementOrder order;
  struct Frame {
    std::size_t index;
    const xmlNode* next_child;
  };
  std::vector<Frame> stack;
  const auto open = [&](const xmlNode* element) {
    stack.push_back({order.elements.size(), element->children});
    order.elements.push_back(element);
    order.subtree_end.push_back(0);
  };
  open(root);
  while (!stack.empty()) {
    auto& frame = stack.back();
    const xmlNode* child = frame.next_child;
    while (child != nullptr && child->type != XML_ELEMENT_NODE) child = child->next;
    if (child == nullptr) {
      // With no child left, everything listed since this element opened is its descendant, so the
      // current size is its end.
      order.subtree_end[frame.index] = order.elements.size();
      stack.pop_back();
      continue;
    }
    // Must be stored before open(), whose push may reallocate the stack and leave `frame`
    // dangling.
    frame.next_child = child->next;
    open(child);
  }
  return order;
}

// A text element's src resolved against the SMIL document's folder, its fragment kept as written.
std::optional<std::string> text_src(const xmlNode* text, std::string_view base) {
  const auto src = xml::attribute(text, "src");
  if (!src) return std::nullopt;
  const auto hash = src->find('#');
  const std::string_view whole(*src);
  // Only the part before "#" is resolved, so slashes or dots in a fragment are not taken as path
  // segments. With base "text", "../a.html#p1" becomes "a.html#p1".
  std::string ref = model::resolve_href(base, whole.substr(0, hash));
  if (hash != std::string::npos) ref.append(whole.substr(hash));
  return ref;
}

}  // namespace

SmilDocument SmilDocument::parse(std::string_view bytes, std::string_view base) {
  SmilDocument smil;
  const auto doc = xml::parse_xml(bytes);
  // The still empty index is returned, so lookups on it find no text and no audio.
  if (!doc || doc->root() == nullptr) return smil;
  const auto order = order_elements(doc->root());
  const auto count = order.elements.size();

  // first_text[i]: the first `text` element at or after i in document order; it lies inside element i
  // exactly when it comes before the end of i's subtree.
  std::vector<std::size_t> first_text(count + 1, count);
  // Runs backwards because each entry builds on the next; the extra last entry holds `count`,
  // meaning no text follows.
  for (std::size_t i = count; i-- > 0;) {
    first_text[i] = xml::is_element(order.elements[i], "text") ? i : first_text[i + 1];
  }
  const auto text_ref_of = [&](std::size_t i) -> std::optional<std::string> {
    const auto t = first_text[i];
    // For elements 0 body, 1 par, 2 text, 3 par, first_text is 2, 2, 2, 4 and subtree_end is 4, 3,
    // 3, 4. Element 1 finds text 2 since 2 < 3; element 3 finds none since 4 >= 4. The test also
    // keeps the `count` sentinel from being used as an index.
    if (t >= order.subtree_end[i]) return std::nullopt;
    // If this first text has no src the result is empty; later texts in the subtree are not tried.
    return text_src(order.elements[t], base);
  };

  smil.root_text_ref_ = text_ref_of(0);
  for (std::size_t i = 0; i < count; ++i) {
    const xmlNode* element = order.elements[i];
    // The id is recorded even when its element holds no text, so a later duplicate cannot take its
    // place.
    if (auto id = xml::attribute(element, "id"); id && !smil.text_ref_by_id_.contains(*id)) {
      smil.text_ref_by_id_.emplace(std::move(*id), text_ref_of(i));
    }
    if (xml::is_element(element, "audio")) {
      if (const auto src = xml::attribute(element, "src")) smil.audio_refs_.push_back(model::resolve_href(base, *src));
    }
  }
  return smil;
}

const std::optional<std::string>& SmilDocument::text_ref(const std::optional<std::string>& fragment) const {
  if (fragment) {
    // A known id without text returns its empty value; only an unknown id falls through to the
    // root.
    if (const auto it = text_ref_by_id_.find(*fragment); it != text_ref_by_id_.end()) return it->second;
  }
  return root_text_ref_;
}

SmilRefs SmilDocument::refs(const std::optional<std::string>& fragment) const {
  return {text_ref(fragment), audio_refs_};
}

SmilRefs read_smil(std::string_view bytes, std::string_view base, const std::optional<std::string>& fragment) {
  return SmilDocument::parse(bytes, base).refs(fragment);
}

// The pointer stays valid while the cache lives: entries are never removed, and growth of an
// unordered_map does not move its elements.
const SmilDocument* SmilCache::get(const std::string& path) {
  auto it = documents_.find(path);
  if (it == documents_.end()) {
    std::optional<SmilDocument> document;
    if (const auto bytes = zip::read_entry(archive_, path, model::kMaxPackageDocumentBytes)) {
      const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
      document = SmilDocument::parse(text, model::parent_dir(path));
    }
    // A failed read is stored as an empty value too, so the same path is not read again.
    it = documents_.emplace(path, std::move(document)).first;
  }
  return it->second ? &*it->second : nullptr;
}

void RefList::push_unique(const std::string& text) {
  // The set decides and the vector keeps the order of first appearance.
  if (seen_.insert(text).second) items_.push_back(text);
}

nlohmann::json text_link(const std::string& path) { return {{"href", path}, {"type", "application/xhtml+xml"}}; }

nlohmann::json audio_link(const std::string& path) {
  return {{"href", path}, {"type", std::string(model::media_type_for_path(path))}};
}

nlohmann::json text_reading_order_links(const std::vector<std::string>& paths) {
  auto links = nlohmann::json::array();
  for (const auto& path : paths) links.push_back(text_link(path));
  return links;
}

nlohmann::json audio_reading_order_links(const std::vector<std::string>& paths) {
  auto links = nlohmann::json::array();
  for (const auto& path : paths) links.push_back(audio_link(path));
  return links;
}

// `path` is a view into `ref`, so the caller's text must outlive it; the fragment is a copy.
// "a.smil#" gives an empty fragment, not an absent one.
SplitRef split_fragment(std::string_view ref) {
  const auto hash = ref.find('#');
  if (hash == std::string_view::npos) return {ref, std::nullopt};
  return {ref.substr(0, hash), std::string(ref.substr(hash + 1))};
}

}  // namespace pubcore::formats
