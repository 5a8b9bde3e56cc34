/*
 * Checks the media type chosen from a path's extension: first the full table of known extensions,
 * then paths whose extension is unknown, missing or oddly placed. Whatever is not recognized must
 * give application/octet-stream.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "model/media_types.hpp"

using pubcore::model::media_type_for_path;

TEST(MediaTypes, EveryKnownExtension) {
  const std::vector<std::pair<std::string, std::string>> table = {
      {"js", "text/javascript"},        {"mjs", "text/javascript"},
      {"css", "text/css"},              {"htm", "text/html"},
      {"html", "text/html"},            {"xht", "application/xhtml+xml"},
      {"xhtml", "application/xhtml+xml"}, {"png", "image/png"},
      {"jpg", "image/jpeg"},            {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},             {"svg", "image/svg+xml"},
      {"webp", "image/webp"},           {"avif", "image/avif"},
      {"ttf", "font/ttf"},              {"otf", "font/otf"},
      {"woff", "font/woff"},            {"woff2", "font/woff2"},
      {"ncx", "application/x-dtbncx+xml"}, {"opf", "application/oebps-package+xml"},
      {"smil", "application/smil+xml"}, {"mp3", "audio/mpeg"},
      {"mp4", "audio/mp4"},             {"m4a", "audio/mp4"},
      {"wav", "audio/wav"},             {"ogg", "audio/ogg"},
      {"oga", "audio/ogg"},             {"aac", "audio/aac"},
      {"flac", "audio/flac"},           {"opus", "audio/opus"},
      {"webm", "audio/webm"},           {"pdf", "application/pdf"},
      {"json", "application/json"},     {"xml", "application/xml"},
  };
  // The set drops repeated extensions, so the final count of 34 fails if a row is duplicated or
  // removed. A new row means raising that number.
  std::set<std::string> extensions;
  for (const auto& [ext, type] : table) {
    extensions.insert(ext);
    EXPECT_EQ(media_type_for_path("dir/file." + ext), type) << ext;
  }
  EXPECT_EQ(extensions.size(), 34u);
}

// Matching is case-sensitive and uses the text after the last dot: "archive.tar.gz" is looked up
// as "gz", and "OEBPS.d/css" as "d/css", which is unknown. Without a dot the whole path is looked
// up, so "js" alone is a script.
TEST(MediaTypes, EdgeCases) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"cover.JPG", "application/octet-stream"},
      {"js", "text/javascript"},
      {"file.", "application/octet-stream"},
      {"archive.tar.gz", "application/octet-stream"},
      {"Audio/track01.m4a", "audio/mp4"},
      {"a.x", "application/octet-stream"},
      {"a.xhtmlx", "application/octet-stream"},
      {"OEBPS.d/css", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(media_type_for_path(path), type) << path;
}
