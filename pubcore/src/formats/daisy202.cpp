#include "formats/daisy202.hpp"

#include <array>
#include <unordered_set>

#include "formats/daisy_book.hpp"
#include "formats/package_xml.hpp"
#include "formats/smil.hpp"
#include "model/hrefs.hpp"
#include "model/limits.hpp"
#include "model/manifest.hpp"
#include "model/positions.hpp"
#include "xml/xml.hpp"

namespace pubcore::formats {
namespace {

bool is_heading(const xmlNode* node) {
  static constexpr std::array kHeadings{"h1", "h2", "h3", "h4", "h5", "h6"};
  for (const auto* name : kHeadings) {
    if (xml::is_element(node, name)) return true;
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
    const xmlNode* anchor = xml::find_element(heading, "a");
    if (anchor == nullptr) return;
    const auto href = xml::attribute(anchor, "href");
    if (!href) return;
    const auto [smil_ref, fragment] = split_fragment(*href);
    const auto smil_path = model::resolve_href(ncc_dir_, smil_ref);
    const SmilDocument* smil = smil_.get(smil_path);
    if (smil == nullptr) return;
    // A document's clips are the same for every fragment; pushing them again would add nothing.
    if (audio_done_.insert(smil_path).second) {
      for (const auto& clip : smil->audio_refs()) walk.audio.push_unique(clip);
    }
    const auto& text_ref = smil->text_ref(fragment);
    if (!text_ref) return;
    walk.texts.push_unique(std::string(split_fragment(*text_ref).path));
    if (walk.toc.size() < model::kMaxTocEntries) {
      walk.toc.push_back({{"href", *text_ref}, {"title", xml::element_text(anchor)}});
    }
  }

 private:
  SmilCache smil_;
  std::string ncc_dir_;
  std::unordered_set<std::string> audio_done_;
};

}  // namespace

std::expected<model::Book, std::string> convert_daisy202(zip::Archive& archive, const std::filesystem::path& path,
                                                        const std::string& ncc_name) {
  const auto ncc = read_package_xml(archive, ncc_name, "ncc.html");
  if (!ncc) return std::unexpected(ncc.error());

  const xmlNode* title_element = xml::find_element(*ncc, "title");
  const std::string title = title_element != nullptr ? xml::element_text(title_element) : "DAISY";

  NccWalk walk;
  HeadingReader headings(archive, model::parent_dir(ncc_name));
  for (const xmlNode* node : xml::all_nodes(*ncc)) {
    if (is_heading(node)) headings.read(node, walk);
  }

  const RefList& order = walk.texts.empty() ? walk.audio : walk.texts;
  if (order.size() > model::kMaxReadingOrderItems) return std::unexpected(model::kTooLongReadingOrder);
  if (!walk.texts.empty()) {
    auto reading_order = text_reading_order_links(walk.texts.items());
    auto positions = model::build_positions(archive, reading_order, model::EntryNames::Exact);
    std::optional<nlohmann::json> toc;
    if (!walk.toc.empty()) toc = std::move(walk.toc);
    return daisy_book(path, {title, model::kProfileEpub}, std::move(reading_order), std::move(positions),
                      std::move(toc));
  }
  if (!walk.audio.empty()) return daisy_audiobook(path, title, walk.audio.items());
  return std::unexpected(std::string("DAISY 2.02: smil에서 텍스트/오디오 못 찾음"));
}

}  // namespace pubcore::formats
