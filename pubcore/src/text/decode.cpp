/*
 * Turns bytes into UTF-8 by one of three roads: the UTF-8 helpers, our own decoders, or an ICU
 * converter. The public functions all end in decode(), which picks the road by the encoding's name
 * and carries the strict flag along. Strict gives nothing for malformed input, lossy puts in
 * replacement characters. No converter is kept between calls.
 */
#include "text/decode.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unistr.h>

#include "text/euc_kr.hpp"
#include "text/iso_8859_16.hpp"
#include "text/utf8.hpp"

namespace pubcore::text {
namespace {

// ICU substitutes U+001A for bad bytes of single-byte code pages; the web wants U+FFFD everywhere.
void replace_with_fffd(const void*, UConverterToUnicodeArgs* args, const char*, int32_t, UConverterCallbackReason reason,
                       UErrorCode* status) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close, clone
  static const UChar kReplacement[] = {0xFFFD};
  *status = U_ZERO_ERROR;
  // The callback is entered with the error in status. It is cleared above because ICU functions do
  // nothing on a failed status, and conversion would stop there.
  ucnv_cbToUWriteUChars(args, kReplacement, 1, 0, status);
}

// x-user-defined: ASCII as is, every other byte to U+F780 + (byte - 0x80).
std::string decode_user_defined(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // Byte 0xFF, for example, becomes U+F7FF.
    append_utf8(out, b < 0x80 ? char32_t{b} : char32_t{0xF780u + (b - 0x80u)});
  }
  return out;
}

std::optional<std::string> decode_icu(const Encoding& encoding, std::string_view bytes, bool strict) {
  UErrorCode status = U_ZERO_ERROR;
  const std::string name(encoding.icu_name);
  UConverter* converter = ucnv_open(name.c_str(), &status);
  // Without a converter, lossy decoding still has to return text, so it reads the bytes as UTF-8.
  if (U_FAILURE(status)) return strict ? std::nullopt : std::optional(lossy_utf8(bytes));
  if (strict) {
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  } else {
    ucnv_setToUCallBack(converter, replace_with_fffd, nullptr, nullptr, nullptr, &status);
  }
  std::u16string buffer(8192, u'\0');
  std::string out;
  const char* source = bytes.data();
  const char* const limit = bytes.data() + bytes.size();
  bool failed = false;
  do {
    status = U_ZERO_ERROR;
    UChar* target = buffer.data();
    // ICU moves source forward and keeps output that didn't fit, so after an overflow the next
    // round simply goes on with an emptied buffer. Flush is true because the whole input is
    // present, which makes a sequence cut off at the end count as malformed.
    ucnv_toUnicode(converter, &target, buffer.data() + buffer.size(), &source, limit, nullptr, true, &status);
    icu::UnicodeString(false, buffer.data(), static_cast<int32_t>(target - buffer.data())).toUTF8String(out);
    // A full buffer is the normal way round the loop; other errors end it.
    if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) failed = true;
  } while (status == U_BUFFER_OVERFLOW_ERROR);
  ucnv_close(converter);
  if (failed && strict) return std::nullopt;
  return out;
}

std::optional<std::string> decode(const Encoding& encoding, std::string_view bytes, bool strict) {
  if (encoding.name == "UTF-8") {
    if (!strict) return lossy_utf8(bytes);
    return is_valid_utf8(bytes) ? std::optional(std::string(bytes)) : std::nullopt;
  }
  if (encoding.name == "EUC-KR") {
    EucKrDecoded decoded = decode_euc_kr(bytes);
    if (strict && decoded.malformed) return std::nullopt;
    return std::move(decoded.text);
  }
  // Strict makes no difference for these two, as each byte has a character.
  if (encoding.name == "x-user-defined") return decode_user_defined(bytes);
  if (encoding.name == "ISO-8859-16") return decode_iso_8859_16(bytes);
  return decode_icu(encoding, bytes, strict);
}

std::string_view as_chars(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

// A lossy decode returns a value on each road, so the empty fallback only satisfies the type.
std::string decode_lossy(const Encoding& encoding, std::string_view bytes) {
  return decode(encoding, bytes, false).value_or(std::string());
}
std::string decode_lossy(const Encoding& encoding, std::span<const std::uint8_t> bytes) {
  return decode_lossy(encoding, as_chars(bytes));
}
std::optional<std::string> decode_strict(const Encoding& encoding, std::string_view bytes) {
  return decode(encoding, bytes, true);
}
std::optional<std::string> decode_strict(const Encoding& encoding, std::span<const std::uint8_t> bytes) {
  return decode_strict(encoding, as_chars(bytes));
}

}  // namespace pubcore::text
