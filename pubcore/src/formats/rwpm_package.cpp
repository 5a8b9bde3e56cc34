/*
 * Turns a package's own manifest into a book: the JSON is read, its links are rewritten, the
 * reading order is checked, and positions are built when the items are HTML. Each failed check
 * returns a text before the book exists. The manifest is edited in place and moved into the book
 * at the end, so fields not touched here arrive as parsed.
 */
#include "formats/rwpm_package.hpp"

#include "formats/package_json.hpp"
#include "formats/webpub.hpp"
#include "model/limits.hpp"
#include "model/manifest.hpp"
#include "model/positions.hpp"
#include "zip/package_entry.hpp"

namespace pubcore::formats {
namespace {

constexpr std::string_view kPositionListRel = "http://readium.org/position-list";

// Links we replace with our own: only an exact text rel counts (an array rel stays, whatever it holds).
bool is_replaced_link(const nlohmann::json& link) {
  if (!link.is_object()) return false;
  const auto rel = link.find("rel");
  if (rel == link.end() || !rel->is_string()) return false;
  const auto& text = rel->get_ref<const std::string&>();
  return text == "self" || text == kPositionListRel;
}

// A substring test, so "text/html" and "application/xhtml+xml" both count.
bool is_html_item(const nlohmann::json& item) {
  if (!item.is_object()) return false;
  const auto type = item.find("type");
  return type != item.end() && type->is_string() &&
         type->get_ref<const std::string&>().find("html") != std::string::npos;
}

constexpr std::string_view kEmptyReadingOrder = "readingOrder 비어 있음";

}  // namespace

nlohmann::json rewrite_manifest_links(const nlohmann::json& links) {
  auto result = nlohmann::json::array();
  if (links.is_array()) {
    for (const auto& link : links) {
      if (!is_replaced_link(link)) result.push_back(link);
    }
  }
  // The self and position-list links exactly as every manifest we build carries them.
  static const auto standard =
      model::build_webpub_manifest({}, nlohmann::json::array(), nlohmann::json::array()).at("links");
  // Appended after the kept links, which stay in their original order.
  for (const auto& link : standard) result.push_back(link);
  return result;
}

// One item of another type, or without a text type, makes this false. An empty list gives true;
// convert_rwpm_package turns that case away before asking.
bool reading_order_is_html(const nlohmann::json& reading_order) {
  for (const auto& item : reading_order) {
    if (!is_html_item(item)) return false;
  }
  return true;
}

std::expected<model::Book, std::string> convert_rwpm_package(zip::Archive& archive,
                                                            const std::filesystem::path& path) {
  auto manifest = read_package_json(archive, "manifest.json");
  if (!manifest) return std::unexpected(manifest.error());
  // An array or scalar at the top has no readingOrder, and the keyed access below would throw on
  // it.
  if (!manifest->is_object()) return std::unexpected(std::string(kEmptyReadingOrder));

  const auto links = manifest->find("links");
  (*manifest)["links"] = rewrite_manifest_links(links != manifest->end() ? *links : nlohmann::json());

  const auto reading_order = manifest->find("readingOrder");
  if (reading_order == manifest->end() || !reading_order->is_array() || reading_order->empty()) {
    return std::unexpected(std::string(kEmptyReadingOrder));
  }
  // Checked before positions are built, so an overlong list costs no pass over the archive.
  if (reading_order->size() > model::kMaxReadingOrderItems) return std::unexpected(model::kTooLongReadingOrder);

  model::Book book;
  book.source = {model::BookSource::Kind::Zip, path};
  // A mixed reading order gets an empty positions list, not a partial one.
  book.positions_list = reading_order_is_html(*reading_order)
                            ? model::build_positions(archive, *reading_order, model::EntryNames::Exact)
                            : model::PositionsList{};
  // `reading_order` points into this manifest, so the move must follow its last use.
  book.publication_manifest = std::move(*manifest);
  return book;
}

}  // namespace pubcore::formats
