#pragma once
// The two file pickers of the page: a book file to open, an image to embed in an annotation.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/base/app_handle.hpp"
#include "lib/commands/command_reply.hpp"

namespace app::lib {

inline constexpr std::uint64_t kImageSizeLimit = 10ull * 1024 * 1024;

// Command `pick_publication`: the chosen path (remembered in PickedPaths first), or null when cancelled.
JsonResult pick_publication(const std::vector<std::string>& extensions, AppHandle& app);
// Command `pick_image`: "data:{type};base64,{data}", or null when cancelled.
JsonResult pick_image(AppHandle& app);
// The data URL of an image file's bytes, or the failure text (size cap, not an image).
std::expected<std::string, std::string> image_data_url(const std::filesystem::path& file);

}  // namespace app::lib
