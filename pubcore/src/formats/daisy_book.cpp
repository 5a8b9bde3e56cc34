#include "formats/daisy_book.hpp"

#include "epub/manifest.hpp"
#include "formats/path_text.hpp"
#include "formats/smil.hpp"

namespace pubcore::formats {

epub::Book daisy_book(const std::filesystem::path& path, DaisyMetadata metadata, nlohmann::json reading_order,
                      nlohmann::json positions, std::optional<nlohmann::json> toc) {
  const epub::ManifestFields fields{
      .title = std::move(metadata.title),
      .language = "und",
      .identifier = path_text(path),
      .profile = std::string(metadata.profile),
  };
  epub::Book book;
  book.source = {epub::BookSource::Kind::Zip, path};
  book.publication_manifest = epub::build_webpub_manifest(fields, std::move(reading_order), nlohmann::json::array(),
                                                          std::move(toc));
  book.positions_list = std::move(positions);
  return book;
}

epub::Book daisy_audiobook(const std::filesystem::path& path, std::string title,
                           const std::vector<std::string>& audio_paths) {
  return daisy_book(path, {std::move(title), epub::kProfileAudiobook}, audio_reading_order_links(audio_paths),
                    epub::empty_positions_list(), std::nullopt);
}

}  // namespace pubcore::formats
