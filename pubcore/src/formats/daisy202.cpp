#include "formats/daisy202.hpp"

#include <array>
#include <unordered_set>

#include "epub/hrefs.hpp"
#include "epub/limits.hpp"
#include "epub/manifest.hpp"
#include "epub/positions.hpp"
#include "epub/xml.hpp"
#include "formats/daisy_book.hpp"
#include "formats/package_xml.hpp"
#include "formats/smil.hpp"

namespace pubcore::formats {
namespace {

bool is_heading(const xmlNode* node) {
  static constexpr std::array kHeadings{"h1", "h2", "h3", "h4", "h5", "h6"};
  for (const auto* name : kHeadings) {
    if (epub::is_element(node, name)) return true;
  }
  return false;
}

// What the centre's headings lead to, in order of first reference.
struct NccWalk {
  RefList texts;
  RefList audio;
  nlohmann::json toc = nlohmann::json::array();
};

class HeadingReader {
 public:
  HeadingReader(const zip::Archive& archive, std::string ncc_dir) : smil_(archive), ncc_dir_(std::move(ncc_dir)) {}

  void read(const xmlNode* heading, NccWalk& walk) {
    const xmlNode* anchor = epub::find_element(heading, "a");
    if (anchor == nullptr) return;
    const auto href = epub::attribute(anchor, "href");
    if (!href) return;
    const auto [smil_ref, fragment] = split_fragment(*href);
    const auto smil_path = epub::resolve_href(ncc_dir_, smil_ref);
    const SmilDocument* smil = smil_.get(smil_path);
    if (smil == nullptr) return;
    // A document's clips are the same for every fragment; pushing them again would add nothing.
    if (audio_done_.insert(smil_path).second) {
      for (const auto& clip : smil->audio_refs()) walk.audio.push_unique(clip);
    }
    const auto& text_ref = smil->text_ref(fragment);
    if (!text_ref) return;
    walk.texts.push_unique(std::string(split_fragment(*text_ref).path));
    if (walk.toc.size() < epub::kMaxTocEntries) {
      walk.toc.push_back({{"href", *text_ref}, {"title", epub::element_text(anchor)}});
    }
  }

 private:
  SmilCache smil_;
  std::string ncc_dir_;
  std::unordered_set<std::string> audio_done_;
};

}  // namespace

std::expected<epub::Book, std::string> convert_daisy202(zip::Archive& archive, const std::filesystem::path& path,
                                                        const std::string& ncc_name) {
  const auto ncc = read_package_xml(archive, ncc_name, "ncc.html");
  if (!ncc) return std::unexpected(ncc.error());

  const xmlNode* title_element = epub::find_element(*ncc, "title");
  const std::string title = title_element != nullptr ? epub::element_text(title_element) : "DAISY";

  NccWalk walk;
  HeadingReader headings(archive, epub::parent_dir(ncc_name));
  for (const xmlNode* node : epub::all_nodes(*ncc)) {
    if (is_heading(node)) headings.read(node, walk);
  }

  const RefList& order = walk.texts.empty() ? walk.audio : walk.texts;
  if (order.size() > epub::kMaxReadingOrderItems) return std::unexpected(epub::kTooLongReadingOrder);
  if (!walk.texts.empty()) {
    auto reading_order = text_reading_order_links(walk.texts.items());
    auto positions = epub::build_positions(archive, reading_order, epub::EntryNames::Exact);
    std::optional<nlohmann::json> toc;
    if (!walk.toc.empty()) toc = std::move(walk.toc);
    return daisy_book(path, {title, epub::kProfileEpub}, std::move(reading_order), std::move(positions),
                      std::move(toc));
  }
  if (!walk.audio.empty()) return daisy_audiobook(path, title, walk.audio.items());
  return std::unexpected(std::string("DAISY 2.02: smil에서 텍스트/오디오 못 찾음"));
}

}  // namespace pubcore::formats
