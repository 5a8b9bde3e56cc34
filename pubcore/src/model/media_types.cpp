#include "model/media_types.hpp"

#include <array>
#include <utility>

namespace pubcore::model {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 34> kByExtension{{
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"xht", "application/xhtml+xml"},
    {"xhtml", "application/xhtml+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"svg", "image/svg+xml"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ncx", "application/x-dtbncx+xml"},
    {"opf", "application/oebps-package+xml"},
    {"smil", "application/smil+xml"},
    {"mp3", "audio/mpeg"},
    // The reader treats these containers as audio: talking books never carry video.
    {"mp4", "audio/mp4"},
    {"m4a", "audio/mp4"},
    {"wav", "audio/wav"},
    {"ogg", "audio/ogg"},
    {"oga", "audio/ogg"},
    {"aac", "audio/aac"},
    {"flac", "audio/flac"},
    {"opus", "audio/opus"},
    {"webm", "audio/webm"},
    {"pdf", "application/pdf"},
    {"json", "application/json"},
    {"xml", "application/xml"},
}};

}  // namespace

std::string_view media_type_for_path(std::string_view path) {
  const auto dot = path.rfind('.');
  // The slash is not special: "a.b/c" yields "b/c", which matches nothing.
  const std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
  if (ext.size() < 2 || ext.size() > 5) return kOctetStream;
  for (const auto& [known, type] : kByExtension) {
    if (known == ext) return type;
  }
  return kOctetStream;
}

}  // namespace pubcore::model
