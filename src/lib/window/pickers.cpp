/*
 * Runs the page's two file dialogs and turns the choice into a JSON reply: a path for a book, a
 * data URL for an image. A cancelled dialog replies null, which keeps it apart from a failure
 * text.
 */
#include "lib/window/pickers.hpp"

#include <fstream>
#include <iterator>

#include "lib/base/base64.hpp"
#include "lib/library/current_book.hpp"
#include "lib/library/image_type.hpp"
#include "text/os_error.hpp"
#include "text/utf8.hpp"

namespace app::lib {

JsonResult pick_publication(const std::vector<std::string>& extensions, AppHandle& app) {
  auto chosen = app.pick_file("책", extensions);
  if (!chosen) return nullptr;
  // The set keeps the native path; the text sent to the page may differ from it when the name is
  // not valid UTF-8.
  app.states().get<PickedPaths>().insert(*chosen);
  return pubcore::text::lossy_utf8(chosen->native());
}

std::expected<std::string, std::string> image_data_url(const std::filesystem::path& file) {
  std::error_code ec;
  auto size = std::filesystem::file_size(file, ec);
  if (!ec && size > kImageSizeLimit) return std::unexpected("이미지가 10MB 를 넘습니다. 더 작은 이미지를 골라 주세요.");
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected("이미지를 읽지 못했습니다: " + std::string(pubcore::text::os_error_text(errno)));
  std::vector<std::uint8_t> bytes;
  bytes.reserve(std::size_t(ec ? 0 : size));
  char buffer[65536];
  // The last block is usually short: read() then fails, but gcount() still reports bytes to keep.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    bytes.insert(bytes.end(), buffer, buffer + in.gcount());
    // Checked again while reading, since the size may have been unavailable or the file may have
    // grown.
    if (bytes.size() > kImageSizeLimit) return std::unexpected("이미지가 10MB 를 넘습니다. 더 작은 이미지를 골라 주세요.");
  }
  if (in.bad()) return std::unexpected("이미지를 읽지 못했습니다: " + std::string(pubcore::text::os_error_text(errno)));
  auto type = sniff_image_type(bytes);
  if (!type.starts_with("image/")) return std::unexpected("이미지 파일이 아닙니다.");
  return "data:" + std::string(type) + ";base64," + base64_encode(bytes);
}

JsonResult pick_image(AppHandle& app) {
  auto chosen = app.pick_file("이미지", {"png", "jpg", "jpeg", "gif", "webp"});
  if (!chosen) return nullptr;
  auto url = image_data_url(*chosen);
  if (!url) return std::unexpected(url.error());
  return *url;
}

}  // namespace app::lib
