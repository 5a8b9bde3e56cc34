/*
 * Brings UTF-8 text into Unicode normal form NFC or NFKD through ICU, with shortcuts for text that
 * needs no change. NFC joins "e" and U+0301 into U+00E9; NFKD turns the ligature U+FB01 into "fi".
 * Failure is not reported: the caller gets the text without normalisation.
 */
#include "text/normalize.hpp"

#include <algorithm>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "text/utf8.hpp"

namespace pubcore::text {
namespace {

using Instance = const icu::Normalizer2* (*)(UErrorCode&);

bool is_ascii(std::string_view s) {
  return std::ranges::all_of(s, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string normalize(std::string_view utf8, Instance instance) {
  if (is_ascii(utf8)) return std::string(utf8);  // ASCII is in every normal form; most names are
  UErrorCode status = U_ZERO_ERROR;
  // ICU owns this shared instance, so it must not be deleted.
  const icu::Normalizer2* normalizer = instance(status);
  if (U_FAILURE(status)) return std::string(utf8);
  const std::string valid = is_valid_utf8(utf8) ? std::string(utf8) : lossy_utf8(utf8);
  // Most names are already normalised; skip the conversion round trip then.
  const icu::UnicodeString source = icu::UnicodeString::fromUTF8(valid);
  // If the check itself fails, status is reset below, since normalize would otherwise do nothing.
  if (normalizer->isNormalized(source, status) && U_SUCCESS(status)) return valid;
  status = U_ZERO_ERROR;
  const icu::UnicodeString result = normalizer->normalize(source, status);
  if (U_FAILURE(status)) return valid;
  std::string out;
  result.toUTF8String(out);
  return out;
}

}  // namespace

std::string to_nfc(std::string_view utf8) { return normalize(utf8, &icu::Normalizer2::getNFCInstance); }
std::string to_nfkd(std::string_view utf8) { return normalize(utf8, &icu::Normalizer2::getNFKDInstance); }

}  // namespace pubcore::text
