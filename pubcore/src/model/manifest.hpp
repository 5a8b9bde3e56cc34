#pragma once
// The Readium Web Publication Manifest as the publication record keeps it.
// nlohmann::json keeps object keys byte-sorted, which is the order it is written in.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pubcore::model {

inline constexpr std::string_view kProfileEpub = "https://readium.org/webpub-manifest/profiles/epub";
inline constexpr std::string_view kProfilePdf = "https://readium.org/webpub-manifest/profiles/pdf";
inline constexpr std::string_view kProfileAudiobook = "https://readium.org/webpub-manifest/profiles/audiobook";

inline constexpr std::string_view kManifestMediaType = "application/webpub+json";
inline constexpr std::string_view kPositionsMediaType = "application/vnd.readium.position-list+json";

struct ManifestFields {
  std::string title;
  std::string language;
  std::string identifier;
  std::string profile;  // becomes metadata.conformsTo
};

// The manifest with its two standard links; "toc" is present only when a table of contents is given.
nlohmann::json build_webpub_manifest(const ManifestFields& fields, nlohmann::json reading_order,
                                     nlohmann::json resources, std::optional<nlohmann::json> toc = std::nullopt);

}  // namespace pubcore::model
