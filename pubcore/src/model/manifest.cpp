#include "model/manifest.hpp"

namespace pubcore::model {

using nlohmann::json;

json build_webpub_manifest(const ManifestFields& fields, json reading_order, json resources,
                           std::optional<json> toc) {
  json manifest = {
      {"@context", "https://readium.org/webpub-manifest/context.jsonld"},
      {"metadata",
       {{"title", fields.title},
        {"language", fields.language},
        {"identifier", fields.identifier},
        {"conformsTo", fields.profile}}},
      {"links", json::array({
                    {{"rel", "self"}, {"href", "manifest.json"}, {"type", kManifestMediaType}},
                    {{"rel", "http://readium.org/position-list"},
                     {"href", "positions.json"},
                     {"type", kPositionsMediaType}},
                })},
      {"readingOrder", std::move(reading_order)},
      {"resources", std::move(resources)},
  };
  if (toc) manifest["toc"] = std::move(*toc);
  return manifest;
}


}  // namespace pubcore::model
