#include "epub/epub_loader.hpp"

#include <cerrno>
#include <cstdio>
#include <unordered_set>

#include "epub/encryption.hpp"
#include "epub/epub_package.hpp"
#include "epub/fixed_layout.hpp"
#include "epub/toc.hpp"
#include "model/hrefs.hpp"
#include "model/limits.hpp"
#include "model/manifest.hpp"
#include "model/media_types.hpp"
#include "model/positions.hpp"
#include "text/os_error.hpp"
#include "text/unicode_scan.hpp"
#include "text/utf8.hpp"
#include "xml/xml.hpp"
#include "zip/archive.hpp"
#include "zip/package_entry.hpp"

namespace pubcore::epub {
namespace {

using nlohmann::json;

constexpr std::string_view kContainerPath = "META-INF/container.xml";
constexpr std::string_view kEncryptedOpf = "OPF가 암호화되어 있어 열 수 없음";

std::expected<void, std::string> check_readable(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::unexpected("open '" + path.string() + "': " + text::last_os_error_text());
  std::fclose(file);
  return {};
}

std::expected<xml::XmlDocument, std::string> read_xml(const zip::Archive& archive, std::string_view name) {
  const auto bytes = zip::read_package_entry(archive, name, model::kMaxPackageDocumentBytes);
  if (!bytes) return std::unexpected(bytes.error());
  return xml::parse_xml(*bytes);
}

std::expected<std::string, std::string> opf_path_from_container(const zip::Archive& archive) {
  const auto container = read_xml(archive, kContainerPath);
  if (!container) return std::unexpected(container.error());
  // Only the first rootfile counts; its media type plays no part.
  const xmlNode* rootfile = xml::find_element(*container, "rootfile");
  const auto full_path = rootfile ? xml::attribute(rootfile, "full-path") : std::nullopt;
  if (!full_path) return std::unexpected(std::string("no rootfile in container.xml"));
  return *full_path;
}

std::optional<std::string> read_text_entry(const zip::Archive& archive, const std::string& href) {
  const auto bytes = zip::read_package_entry(archive, model::clean_href(href), model::kMaxPackageDocumentBytes);
  if (!bytes) return std::nullopt;
  return text::lossy_utf8(*bytes);
}

// What loading takes from the package document. The document's tree is the largest thing a long book's
// load holds (10,000 items and itemrefs make some 15 MB of nodes), so it is let go once this is read,
// before the table of contents is parsed.
struct Package {
  PackageMetadata meta;
  PackageItems items;
  std::optional<std::string> cover_href;
  ReadingOrder order;
  std::optional<std::string> ncx_href;
  std::optional<std::string> declared_layout;  // the rendition:layout meta
  bool fixed_layout_meta = false;
};

std::expected<Package, std::string> read_package(const zip::Archive& archive, const std::string& opf_path) {
  const auto opf = read_xml(archive, opf_path);
  if (!opf) return std::unexpected(opf.error());
  const std::string opf_dir = model::parent_dir(opf_path);
  Package package;
  package.meta = read_package_metadata(*opf);
  package.items = read_package_items(*opf, opf_dir);
  package.cover_href = choose_cover_href(*opf, package.items, opf_dir);
  auto spine = spine_reading_order(*opf, package.items, package.cover_href);
  if (!spine) return std::unexpected(spine.error());
  package.order = std::move(*spine);
  package.ncx_href = find_ncx_href(*opf, package.items);
  package.declared_layout = rendition_layout(*opf);
  package.fixed_layout_meta = opf_says_fixed(*opf);
  return package;
}

// The navigation document first, the NCX when that gives nothing.
std::optional<json> read_table_of_contents(const zip::Archive& archive, const Package& package) {
  const PackageItems& items = package.items;
  if (items.nav_href) {
    if (const auto text = read_text_entry(archive, *items.nav_href)) {
      if (auto toc = parse_nav_toc(*text, model::parent_dir(*items.nav_href))) return toc;
    }
  }
  const auto& ncx_href = package.ncx_href;
  if (!ncx_href) return std::nullopt;
  const auto text = read_text_entry(archive, *ncx_href);
  if (!text) return std::nullopt;
  return parse_ncx_toc(*text, model::parent_dir(*ncx_href));
}

// A package whose spine gives nothing is read in the order of its table of contents.
void reading_order_from_toc(const zip::Archive& archive, const std::optional<json>& toc, ReadingOrder& order) {
  if (!toc) return;
  std::unordered_set<std::string_view> names;
  for (const zip::Entry& entry : archive.entries()) names.insert(entry.name);
  for (const std::string& href : collect_toc_hrefs(*toc)) {
    const std::string cleaned = model::clean_href(href);
    const std::string_view type = model::media_type_for_path(cleaned);
    if (type != "text/html" && type != "application/xhtml+xml") continue;
    if (order.contains(href) || !names.contains(cleaned)) continue;
    order.hrefs.insert(href);
    order.links.push_back({{"href", href}, {"type", type}});
  }
}

// A foreign resource is served as the bytes of the first supported item its fallback chain reaches. They
// are held while the book is open, kMaxGeneratedBytes in all: a fallback that does not fit is left out
// like one that cannot be read.
std::unordered_map<std::string, std::vector<std::uint8_t>> fallback_resources(const zip::Archive& archive,
                                                                              const PackageItems& items,
                                                                              const EncryptionMap& encrypted) {
  std::unordered_map<std::string, std::vector<std::uint8_t>> generated;
  std::uint64_t held = 0;
  auto is_foreign = [](const ManifestItem& item) { return is_foreign_media_type(item.media_type); };
  for (const std::string& id : items.ids) {
    const ManifestItem& item = items.items.at(id);
    if (!is_foreign(item) || !items.fallbacks.contains(id)) continue;
    const std::string reached_id = items.follow_fallbacks(id, is_foreign);
    const ManifestItem& reached = items.items.at(reached_id);
    const std::string reached_name = model::clean_href(reached.href);
    if (reached_id == id || is_foreign(reached) || encrypted.contains(reached_name)) continue;
    const std::string key = model::clean_href(item.href);
    const auto earlier = generated.find(key);
    const std::uint64_t others = held - (earlier == generated.end() ? 0 : earlier->second.size());
    if (auto bytes = zip::read_package_entry(archive, reached_name, model::kMaxGeneratedBytes - others)) {
      held = others + bytes->size();
      generated[key] = std::move(*bytes);
    }
  }
  return generated;
}

void add_epub_metadata(json& manifest, const PackageMetadata& meta, const std::optional<std::string>& layout) {
  json& metadata = manifest["metadata"];
  if (meta.reading_progression) metadata["readingProgression"] = *meta.reading_progression;
  if (layout) metadata["layout"] = *layout;
  if (meta.creator && !meta.creator->empty()) metadata["author"] = *meta.creator;
}

}  // namespace

std::expected<model::Book, std::string> load_epub(const std::filesystem::path& path, model::LoadDepth depth) {
  if (auto readable = check_readable(path); !readable) return std::unexpected(readable.error());
  auto opened = zip::Archive::open(path);
  if (!opened) return std::unexpected("not a zip: " + opened.error());
  return load_epub(*opened, path, depth);
}

std::expected<model::Book, std::string> load_epub(const zip::Archive& archive, const std::filesystem::path& path,
                                                  model::LoadDepth depth) {
  const bool reading = depth == model::LoadDepth::Reading;
  const auto opf_path = opf_path_from_container(archive);
  if (!opf_path) return std::unexpected(opf_path.error());

  EncryptionMap encrypted = package_encrypted_resources(archive);
  if (encrypted.contains(*opf_path)) return std::unexpected(std::string(kEncryptedOpf));

  auto package = read_package(archive, *opf_path);
  if (!package) return std::unexpected(package.error());
  const PackageItems& items = package->items;
  ReadingOrder& order = package->order;
  auto toc = reading ? read_table_of_contents(archive, *package) : std::nullopt;
  if (order.links.empty()) reading_order_from_toc(archive, toc, order);
  json resources = package_resources(items, order, package->cover_href);

  model::Book book;
  book.source = model::BookSource{model::BookSource::Kind::Zip, path};
  if (reading) book.generated_resources = fallback_resources(archive, items, encrypted);
  book.positions_list = reading ? model::build_positions(archive, order.links, model::EntryNames::Tolerant)
                                : model::PositionsList{};
  auto layout = package->declared_layout;
  if (!layout && reading) layout = detect_fixed_layout(package->fixed_layout_meta, order.links, archive);
  const PackageMetadata& meta = package->meta;
  const model::ManifestFields fields{meta.title, meta.language, meta.identifier, std::string(model::kProfileEpub)};
  book.publication_manifest =
      model::build_webpub_manifest(fields, std::move(order.links), std::move(resources), std::move(toc));
  add_epub_metadata(book.publication_manifest, meta, layout);
  book.encrypted_resources = std::move(encrypted);
  return book;
}

}  // namespace pubcore::epub
