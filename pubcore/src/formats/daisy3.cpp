/*
 * Converts a DAISY 3 package into a Book. The package document is read first, for the title and
 * the item table, and everything after that works from those two. If the table holds a DTBook
 * item, each one is turned into XHTML held in memory and the table of contents is pointed at the
 * results; otherwise the SMIL documents of the spine are walked for audio and an audiobook is
 * built. Failures return as text and end the conversion, except in the table of contents, which is
 * simply left out.
 */
#include "formats/daisy3.hpp"


#include "epub/toc.hpp"
#include "formats/daisy3_package.hpp"
#include "formats/daisy3_toc.hpp"
#include "formats/daisy_book.hpp"
#include "formats/dtbook_to_xhtml.hpp"
#include "formats/package_xml.hpp"
#include "formats/smil.hpp"
#include "model/hrefs.hpp"
#include "model/limits.hpp"
#include "model/manifest.hpp"
#include "model/positions.hpp"
#include "zip/package_entry.hpp"

namespace pubcore::formats {
namespace {

std::string_view as_text(const zip::Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The NCX's table of contents pointed at the generated documents; any failure leaves the book without one.
std::optional<nlohmann::json> daisy3_toc(const zip::Archive& archive, const ItemTable& items,
                                         const RetargetTable& retarget) {
  const auto ncx_hrefs = items.hrefs_of_type(kDtbNcxMediaType);
  if (ncx_hrefs.empty()) return std::nullopt;
  // Only the first NCX in document order is tried; if it cannot be read or parsed, a second one is
  // not consulted.
  const auto& ncx_href = ncx_hrefs.front();
  const auto bytes = zip::read_entry(archive, ncx_href, model::kMaxPackageDocumentBytes);
  if (!bytes) return std::nullopt;
  const auto toc = epub::parse_ncx_toc(as_text(*bytes), model::parent_dir(ncx_href));
  if (!toc) return std::nullopt;
  SmilCache smil(archive);
  return retarget_daisy_toc(*toc, smil, retarget);
}

std::expected<model::Book, std::string> text_book(const zip::Archive& archive, const std::filesystem::path& path,
                                                 const std::string& title, const ItemTable& items,
                                                 const std::vector<std::string>& dtbooks) {
  if (dtbooks.size() > model::kMaxReadingOrderItems) return std::unexpected(model::kTooLongReadingOrder);
  RetargetTable retarget;
  model::Book book;
  auto reading_order = nlohmann::json::array();
  // Running size of the distinct generated documents, kept so that many modest DTBooks cannot
  // together exceed the limit.
  std::uint64_t held = 0;
  for (const auto& dtbook : dtbooks) {
    const auto bytes = zip::read_entry(archive, dtbook, model::kMaxDtbookBytes);
    if (!bytes) return std::unexpected(bytes.error());
    const auto xhtml = dtbook_to_xhtml(as_text(*bytes), title);
    if (!xhtml) return std::unexpected(xhtml.error());
    const auto href = generated_href(dtbook);
    retarget[dtbook] = href;
    reading_order.push_back(text_link(href));
    auto& kept = book.generated_resources[href];
    // Two items may lead to one href, for instance a file listed under two ids. The earlier text
    // is then replaced, so its size leaves the total first: 300 bytes replaced by 200 takes a
    // total of 1000 to 900. The subtraction cannot wrap, because the old size was added when it
    // was stored.
    held = held - kept.size() + xhtml->size();
    if (held > model::kMaxGeneratedBytes) {
      return std::unexpected("DAISY 3: 변환된 문서가 너무 큼 (모두 합쳐 최대 " +
                             std::to_string(model::kMaxGeneratedBytes) + "바이트)");
    }
    kept.assign(xhtml->begin(), xhtml->end());
  }
  // Positions are computed while the generated documents are still inside the book, since they are
  // the input.
  auto positions = model::build_positions(book.generated_resources, reading_order);
  // The assignment below replaces the whole book with a new one that has no resources, so the
  // documents are moved out before it and put back after.
  auto generated = std::move(book.generated_resources);
  book = daisy_book(path, {title, model::kProfileEpub}, std::move(reading_order), std::move(positions),
                    daisy3_toc(archive, items, retarget));
  book.generated_resources = std::move(generated);
  return book;
}

std::expected<model::Book, std::string> audio_book(const zip::Archive& archive, const std::filesystem::path& path,
                                                  const std::string& title, const xml::XmlDocument& opf,
                                                  const ItemTable& items) {
  SmilCache smil(archive);
  RefList audio;
  for (const auto& href : spine_item_hrefs(opf, items)) {
    // A spine entry that yields no SMIL document is passed over, so one bad entry does not stop
    // the rest.
    if (const SmilDocument* document = smil.get(href)) {
      for (const auto& clip : document->audio_refs()) audio.push_unique(clip);
    }
  }
  // Reached only when the package has no DTBook item, hence the message that names both text and
  // audio as absent.
  if (audio.empty()) return std::unexpected(std::string("DAISY 3: dtbook도 오디오도 없음"));
  if (audio.size() > model::kMaxReadingOrderItems) return std::unexpected(model::kTooLongReadingOrder);
  return daisy_audiobook(path, title, audio.items());
}

}  // namespace

std::expected<model::Book, std::string> convert_daisy3(zip::Archive& archive, const std::filesystem::path& path,
                                                      const std::string& opf_name) {
  const auto opf = read_package_xml(archive, opf_name, "OPF");
  if (!opf) return std::unexpected(opf.error());

  const auto title = daisy3_title(*opf);
  const ItemTable items(*opf, model::parent_dir(opf_name));
  const auto dtbooks = dtbook_item_hrefs(items);
  // One DTBook item is enough to choose the text path; a failure there is returned and does not
  // fall back to audio.
  if (!dtbooks.empty()) return text_book(archive, path, title, items, dtbooks);
  return audio_book(archive, path, title, *opf, items);
}

}  // namespace pubcore::formats
