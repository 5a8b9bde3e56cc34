/*
 * Prepares text for the speech models by decoding UTF-8 into code points, editing those, and
 * encoding the result again. Cutting into chunks, normalising and mapping to ids are separate
 * calls that share only constant tables. Normalising is a fixed chain in which later steps rely on
 * what earlier ones produced, so its order matters.
 */
#include "supertonic/text.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <utility>

namespace app::supertonic {
namespace {

// Tags are matched exactly, so en passes and en-US does not. Keep the array size equal to the
// list: missing entries would become empty tags, and an empty lang would match them.
constexpr std::array<std::string_view, 32> kLanguageTags = {
    "en", "ko", "ja", "ar", "bg", "cs", "da", "de", "el", "es", "et", "fi", "fr", "hi", "hr", "hu",
    "id", "it", "lt", "lv", "nl", "pl", "pt", "ro", "ru", "sk", "sl", "sv", "tr", "uk", "vi", "na"};

struct CodeRange {
  char32_t first, last;
};

constexpr CodeRange kEmojiRanges[] = {
    {0x1F1E6, 0x1F1FF}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F700, 0x1F7FF}, {0x1F800, 0x1F9FF},
    {0x1FA00, 0x1FAFF}, {0x2600, 0x26FF},   {0x2700, 0x27BF},   {0x005C, 0x005C},   {0x00A9, 0x00A9}};

// Applied in this order, each to the result of the one before, so an entry's output can be
// rewritten by a later entry. Matching is literal: e.g. without its comma stays as it is.
const std::pair<std::u32string_view, std::u32string_view> kReplacements[] = {
    {U"\u2013", U"-"}, {U"\u2014", U"-"}, {U"_", U" "},   {U"\u201C", U"\""}, {U"\u201D", U"\""},
    {U"\u2018", U"'"}, {U"\u2019", U"'"}, {U"`", U"'"},   {U"[", U" "},       {U"]", U" "},
    {U"|", U" "},      {U"/", U" "},      {U"#", U" "},   {U"\u2192", U" "},  {U"\u2190", U" "},
    {U"@", U" at "},   {U"e.g.,", U"for example, "},      {U"i.e.,", U"that is, "}};

constexpr std::u32string_view kNoSpaceBefore = U",.!?;:'";
constexpr std::u32string_view kClosingMarks = U".!?;:,'\")]}\u3002\u300D\u300F\u3011\u3009\u300B\u203A\u00BB";
constexpr std::u32string_view kCommas = U",\u3001\uFF0C";

bool is_space(char32_t c) { return u_hasBinaryProperty(UChar32(c), UCHAR_WHITE_SPACE); }

bool is_emoji(char32_t c) {
  return std::any_of(std::begin(kEmojiRanges), std::end(kEmojiRanges),
                     [c](const CodeRange& r) { return c >= r.first && c <= r.last; });
}

std::u32string_view trim(std::u32string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Every non-overlapping occurrence, left to right, in one pass.
std::u32string replace_all(std::u32string_view s, std::u32string_view from, std::u32string_view to) {
  // The search resumes after each match, so inserted text is not searched again. An empty from
  // would never advance.
  std::u32string out;
  std::size_t pos = 0;
  while (true) {
    std::size_t hit = s.find(from, pos);
    if (hit == std::u32string_view::npos) break;
    out.append(s.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(s.substr(pos));
  return out;
}

// Replaces until none is left, so runs of any length collapse.
std::u32string replace_repeatedly(std::u32string s, std::u32string_view from, std::u32string_view to) {
  while (s.find(from) != std::u32string::npos) s = replace_all(s, from, to);
  // The loop ends because each replacement used here shortens the text; a to that contains from
  // would run forever. Four double quotes become two, then one.
  return s;
}

std::u32string nfkd(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKDInstance(status);
  icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
  // Checked before the normalizer is used, since a failed lookup leaves no usable instance. Text
  // then goes on without normalisation instead of failing.
  if (U_FAILURE(status)) return to_code_points(text);
  icu::UnicodeString result = normalizer->normalize(source, status);
  if (U_FAILURE(status)) return to_code_points(text);
  std::string utf8;
  result.toUTF8String(utf8);
  return to_code_points(utf8);
}

std::u32string fold_white_space(std::u32string_view s) {
  std::u32string out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_space(s[i])) ++i;
    std::size_t start = i;
    while (i < s.size() && !is_space(s[i])) ++i;
    if (i > start) {
      if (!out.empty()) out += U' ';
      out.append(s.substr(start, i - start));
    }
  }
  return out;
}

// Where the window [start, start + limit) is cut: after its last comma, else its last white space.
std::size_t cut_point(std::u32string_view text, std::size_t start, std::size_t limit) {
  // The result is always past start, which keeps the loop in chunk_text moving. A comma wins over
  // later white space and stays with the piece before it; with neither, the cut falls inside a
  // word.
  std::u32string_view window = text.substr(start, limit);
  std::size_t at = window.find_last_of(kCommas);
  if (at == std::u32string_view::npos) {
    for (std::size_t i = window.size(); i-- > 0;) {
      if (is_space(window[i])) {
        at = i;
        break;
      }
    }
  }
  return at == std::u32string_view::npos ? start + limit : start + at + 1;
}

}  // namespace

std::u32string to_code_points(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  int32_t i = 0, length = int32_t(text.size());
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(text.data(), i, length, c);
    out += c < 0 ? U'\uFFFD' : char32_t(c);
  }
  return out;
}

std::string to_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    char buffer[4];
    int32_t n = 0;
    UBool error = false;
    U8_APPEND(buffer, n, 4, UChar32(c), error);
    if (error) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(buffer, std::size_t(n));
    }
  }
  return out;
}

std::vector<std::string> chunk_text(std::string_view text, std::size_t limit) {
  std::u32string chars = to_code_points(text);
  // A short text goes back byte for byte, and an empty one gives a single empty piece.
  if (chars.size() <= limit) return {std::string(text)};
  std::vector<std::string> chunks;
  std::size_t start = 0;
  auto add = [&](std::u32string_view piece) {
    piece = trim(piece);
    if (!piece.empty()) chunks.push_back(to_utf8(piece));
  };
  // With limit 10, "hello, my friend" is cut after the comma at index 5. The 10 characters left no
  // longer exceed the limit and become "my friend" once trimmed.
  while (chars.size() - start > limit) {
    std::size_t cut = cut_point(chars, start, limit);
    add(std::u32string_view(chars).substr(start, cut - start));
    start = cut;
  }
  add(std::u32string_view(chars).substr(start));
  return chunks;
}

std::string strip_emoji(std::string_view text) {
  std::u32string chars = to_code_points(text);
  std::erase_if(chars, is_emoji);
  return to_utf8(chars);
}

std::expected<std::string, std::string> preprocess_text(std::string_view text, std::string_view lang) {
  if (std::find(kLanguageTags.begin(), kLanguageTags.end(), lang) == kLanguageTags.end())
    return std::unexpected("unsupported language tag: " + std::string(lang));
  // Normalising comes first because it turns compatibility forms into the plain characters the
  // tables list: a fullwidth low line becomes _, which is then replaced by a space.
  std::u32string s = nfkd(text);
  std::erase_if(s, is_emoji);
  for (const auto& [from, to] : kReplacements) s = replace_all(s, from, to);
  // Braces build the two-character string of space and mark, while the parentheses mean one copy
  // of mark.
  for (char32_t mark : kNoSpaceBefore) s = replace_repeatedly(std::move(s), std::u32string{U' ', mark}, std::u32string(1, mark));
  s = replace_repeatedly(std::move(s), U"\"\"", U"\"");
  s = replace_repeatedly(std::move(s), U"''", U"'");
  // Folding follows the replacements because they add spaces, and precedes the full stop because
  // that test needs the last visible character. With en, [Hi] becomes Hi between spaces, then Hi,
  // and finally <en>Hi.</en>.
  s = fold_white_space(s);
  if (!s.empty() && kClosingMarks.find(s.back()) == std::u32string_view::npos) s += U'.';
  std::string tag(lang);
  return "<" + tag + ">" + to_utf8(s) + "</" + tag + ">";
}

std::vector<std::int64_t> text_to_ids(std::string_view text, std::span<const std::int64_t> indexer) {
  std::vector<std::int64_t> ids;
  for (char32_t c : to_code_points(text)) ids.push_back(c < indexer.size() ? indexer[c] : -1);
  return ids;
}

}  // namespace app::supertonic
