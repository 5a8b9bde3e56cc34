#pragma once
// The publication record of a DAISY book, text or audio, as both DAISY versions build it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/book.hpp"

namespace pubcore::formats {

struct DaisyMetadata {
  std::string title;
  std::string_view profile;
};

// Language "und", the file's path as identifier, no resources.
model::Book daisy_book(const std::filesystem::path& path, DaisyMetadata metadata, nlohmann::json reading_order,
                      model::PositionsList positions, std::optional<nlohmann::json> toc);

// An audiobook of the audio files in order: no positions, no table of contents.
model::Book daisy_audiobook(const std::filesystem::path& path, std::string title,
                           const std::vector<std::string>& audio_paths);

}  // namespace pubcore::formats
