/*
 * Assembles the Book record shared by text and audio DAISY books: a manifest from the metadata and
 * reading order, the source file, and the positions. The audiobook variant is the same call with
 * links made from audio paths and the other parts left empty.
 */
#include "formats/daisy_book.hpp"

#include "formats/path_text.hpp"
#include "formats/smil.hpp"
#include "model/manifest.hpp"

namespace pubcore::formats {

model::Book daisy_book(const std::filesystem::path& path, DaisyMetadata metadata, nlohmann::json reading_order,
                      model::PositionsList positions, std::optional<nlohmann::json> toc) {
  // The title is moved out of the metadata, while the profile is only a view and is copied into a
  // string of its own here, so the manifest fields do not depend on the caller's storage.
  const model::ManifestFields fields{
      .title = std::move(metadata.title),
      .language = "und",
      .identifier = path_text(path),
      .profile = std::string(metadata.profile),
  };
  model::Book book;
  book.source = {model::BookSource::Kind::Zip, path};
  book.publication_manifest = model::build_webpub_manifest(fields, std::move(reading_order), nlohmann::json::array(),
                                                          std::move(toc));
  book.positions_list = std::move(positions);
  return book;
}

model::Book daisy_audiobook(const std::filesystem::path& path, std::string title,
                           const std::vector<std::string>& audio_paths) {
  return daisy_book(path, {std::move(title), model::kProfileAudiobook}, audio_reading_order_links(audio_paths),
                    model::PositionsList{}, std::nullopt);
}

}  // namespace pubcore::formats
