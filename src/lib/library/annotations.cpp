/*
 * Loads and saves the annotation text kept in a sidecar of the open book. Both directions first
 * ask the slot for the book's path and fail if that gives none, then derive the sidecar's name
 * from it. The text is not parsed: an empty list is stored as the absence of the file, which
 * loading reports as nullopt.
 */
#include "lib/library/annotations.hpp"

#include <cerrno>
#include <system_error>

#include "lib/base/file_replace.hpp"
#include "lib/base/text_forms.hpp"
#include "lib/library/library_folder.hpp"
#include "lib/library/open_book.hpp"
#include "text/utf8.hpp"
#include "text/white_space.hpp"

namespace app::lib {
namespace fs = std::filesystem;
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

// Compares text, not JSON: " []\n" counts as empty, while "[ ]" is stored like any other content.
bool is_empty_list(std::string_view json) { return pubcore::text::trim_white_space(json) == "[]"; }

}  // namespace

std::expected<std::optional<std::string>, std::string> annots_load(CurrentBook& current) {
  auto book = open_book_path(current);
  if (!book) return std::unexpected(book.error());
  const auto path = sidecar_path(*book, kAnnotsSuffix);
  std::error_code ec;
  // Only a certain absence means "no annotations". When the check itself fails, ec is set and the
  // read below goes ahead, so the page gets an error instead of an empty result.
  if (!fs::exists(path, ec) && !ec) return std::nullopt;
  // Nothing larger was ever stored by annots_save; a bigger file is not ours and is not taken into memory.
  auto text = read_whole_file(path, kAnnotationsLimit);
  if (!text) return std::unexpected("주석을 읽지 못했습니다: " + text.error());
  // The text is passed on as a JSON string, which has to be UTF-8.
  if (!pubcore::text::is_valid_utf8(*text))
    return std::unexpected("주석을 읽지 못했습니다: " + std::string("stream did not contain valid UTF-8"));
  return std::optional<std::string>(std::move(*text));
}

std::expected<void, std::string> annots_save(const std::string& json, CurrentBook& current) {
  auto book = open_book_path(current);
  if (!book) return std::unexpected(book.error());
  const auto path = sidecar_path(*book, kAnnotsSuffix);
  // Deleting a file that is not there leaves ec clear, so saving an empty list twice succeeds both
  // times.
  if (is_empty_list(json)) {
    std::error_code ec;
    fs::remove(path, ec);
    if (ec) return std::unexpected("주석 삭제 실패: " + os_error_text(ec));
    return {};
  }
  // Exactly 20 MiB is still accepted, matching the limit used for loading. The message rounds
  // down: 26,000,000 bytes are shown as 24MB.
  if (json.size() > kAnnotationsLimit)
    return std::unexpected("주석 파일이 너무 큽니다(" + std::to_string(json.size() / kMiB) + "MB, 상한 " +
                           std::to_string(kAnnotationsLimit / kMiB) + "MB). 이미지를 줄여 주세요.");
  ReplaceOptions options;
  // The suffix is appended to the full name, so the temporary file lies beside its target and
  // is_part_file recognises it.
  options.temp = fs::path(path.native() + ".part");
  options.durable = true;
  if (auto written = replace_file(path, json, options); !written)
    return std::unexpected("주석 저장 실패: " + written.error());
  return {};
}

}  // namespace app::lib
