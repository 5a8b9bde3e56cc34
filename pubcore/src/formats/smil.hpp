#pragma once
// SMIL documents of DAISY books: which text a fragment shows first and which audio files they play.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "zip/archive.hpp"

namespace pubcore::formats {

struct SmilRefs {
  // Package path of the first text shown, with "#fragment" when the reference has one.
  std::optional<std::string> text_ref;
  // Package path of every audio clip of the whole document, in document order, duplicates kept.
  std::vector<std::string> audio_refs;
};

// One SMIL document parsed once and indexed, so any number of fragments can be asked of it in constant time.
class SmilDocument {
 public:
  // Never fails: a document that does not parse has no text reference and no audio.
  static SmilDocument parse(std::string_view bytes, std::string_view base);

  // The references seen from the element whose first id is `fragment` (the root when absent or unknown).
  SmilRefs refs(const std::optional<std::string>& fragment) const;
  const std::vector<std::string>& audio_refs() const { return audio_refs_; }
  const std::optional<std::string>& text_ref(const std::optional<std::string>& fragment) const;

 private:
  std::optional<std::string> root_text_ref_;
  std::unordered_map<std::string, std::optional<std::string>> text_ref_by_id_;  // first element per id
  std::vector<std::string> audio_refs_;
};

// read_smil as one call: parse, then ask for one fragment.
SmilRefs read_smil(std::string_view bytes, std::string_view base, const std::optional<std::string>& fragment);

// SMIL documents of one load, read from the package and parsed at most once each, keyed by package path.
class SmilCache {
 public:
  explicit SmilCache(const zip::Archive& archive) : archive_(archive) {}
  // Nothing when the entry cannot be read.
  const SmilDocument* get(const std::string& path);

 private:
  const zip::Archive& archive_;
  std::unordered_map<std::string, std::optional<SmilDocument>> documents_;
};

// An ordered list of texts without duplicates; a set beside the list keeps each push constant-time.
class RefList {
 public:
  void push_unique(const std::string& text);
  const std::vector<std::string>& items() const { return items_; }
  bool empty() const { return items_.empty(); }
  std::size_t size() const { return items_.size(); }

 private:
  std::vector<std::string> items_;
  std::unordered_set<std::string> seen_;
};

// {"href", "type": "application/xhtml+xml"}, whatever the extension.
nlohmann::json text_link(const std::string& path);
// {"href", "type": media type by extension}.
nlohmann::json audio_link(const std::string& path);
// One link per path, in order.
nlohmann::json text_reading_order_links(const std::vector<std::string>& paths);
nlohmann::json audio_reading_order_links(const std::vector<std::string>& paths);

// A reference split at its first "#": the path part, and the fragment (absent without "#").
struct SplitRef {
  std::string_view path;
  std::optional<std::string> fragment;
};
SplitRef split_fragment(std::string_view ref);

}  // namespace pubcore::formats
