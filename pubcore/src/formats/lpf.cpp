/*
 * Turns the publication.json of an LPF package into an audiobook manifest. The reading order and
 * resources are converted link by link, with unusable entries left out, and the metadata falls
 * back to defaults where it is absent. Only an unreadable publication.json, an oversized list or a
 * reading order with no usable entry makes the conversion fail.
 */
#include "formats/lpf.hpp"

#include "formats/package_json.hpp"
#include "formats/path_text.hpp"
#include "formats/webpub.hpp"
#include "model/limits.hpp"
#include "model/manifest.hpp"

namespace pubcore::formats {
namespace {

// The result points into the given object, so it is valid only while that JSON lives; null stands
// both for a missing key and for a value that is not an object.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A member of another type is treated as absent, so a numeric id leads to the same fallback as no
// id.
std::optional<std::string> text_member(const nlohmann::json& object, std::string_view key) {
  const auto* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// The result can be shorter than the input, and it is an empty array when the input is null or not
// an array.
nlohmann::json lpf_links(const nlohmann::json* entries) {
  auto links = nlohmann::json::array();
  if (entries == nullptr || !entries->is_array()) return links;
  for (const auto& entry : *entries) {
    if (auto link = lpf_link(entry)) links.push_back(std::move(*link));
  }
  return links;
}

// resources, else links; a resources key of any other kind hides links.
const nlohmann::json* lpf_resources(const nlohmann::json& publication) {
  if (const auto* resources = member(publication, "resources")) return resources;
  return member(publication, "links");
}

}  // namespace

std::expected<model::Book, std::string> convert_lpf(zip::Archive& archive, const std::filesystem::path& path) {
  const auto publication = read_package_json(archive, "publication.json");
  if (!publication) return std::unexpected(publication.error());

  const auto* name = member(*publication, "name");
  const auto title = name != nullptr ? localized_string(*name) : std::nullopt;
  const auto* order = member(*publication, "readingOrder");
  // The raw count is checked before conversion, so an oversized list is refused without building
  // its links. Entries that would later be dropped count as well.
  if (order != nullptr && order->is_array() && order->size() > model::kMaxReadingOrderItems) {
    return std::unexpected(model::kTooLongReadingOrder);
  }
  auto reading_order = lpf_links(order);
  // Catches a missing reading order, one that is not an array, and one whose entries were all
  // unusable.
  if (reading_order.empty()) return std::unexpected(std::string("LPF readingOrder 비어 있음"));
  const auto* resources = lpf_resources(*publication);
  if (resources != nullptr && resources->is_array() && resources->size() > model::kMaxResourceLinks) {
    return std::unexpected(model::kTooManyResourceLinks);
  }

  const model::ManifestFields fields{
      .title = title.value_or("Audiobook"),
      .language = text_member(*publication, "inLanguage").value_or("und"),
      .identifier = text_member(*publication, "id").value_or(path_text(path)),
      .profile = std::string(model::kProfileAudiobook),
  };
  model::Book book;
  book.source = {model::BookSource::Kind::Zip, path};
  book.publication_manifest = model::build_webpub_manifest(fields, std::move(reading_order), lpf_links(resources));
  return book;
}

}  // namespace pubcore::formats
