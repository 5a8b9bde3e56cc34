#include "text/euc_kr.hpp"

#include <array>
#include <memory>
#include <vector>

#include <unicode/ucnv.h>

#include "text/utf8.hpp"

namespace pubcore::text {
namespace {

constexpr unsigned kLeadFirst = 0x81, kLeadLast = 0xFE, kTrailFirst = 0x41, kTrailLast = 0xFE;
constexpr unsigned kRow = kTrailLast - kTrailFirst + 1;  // 190
constexpr unsigned kPointers = (kLeadLast - kLeadFirst + 1) * kRow;

// The web's EUC-KR index is the Windows Korean code page (949). ICU carries that mapping; the table is
// built from it once, so the decoder itself stays ours and can report every malformed sequence.
std::vector<char16_t> build_index() {
  std::vector<char16_t> index(kPointers, 0);
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open("windows-949-2000", &status);
  if (U_FAILURE(status)) return index;
  ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  for (unsigned pointer = 0; pointer < kPointers; ++pointer) {
    const std::array<char, 2> pair = {static_cast<char>(kLeadFirst + pointer / kRow),
                                      static_cast<char>(kTrailFirst + pointer % kRow)};
    UChar out[4] = {};
    status = U_ZERO_ERROR;
    ucnv_reset(converter);
    const int32_t n = ucnv_toUChars(converter, out, 4, pair.data(), 2, &status);
    // ICU maps the user-defined rows to private use; the web leaves them unassigned.
    const bool private_use = out[0] >= 0xE000 && out[0] <= 0xF8FF;
    if (U_SUCCESS(status) && n == 1 && out[0] >= 0x80 && !private_use) index[pointer] = static_cast<char16_t>(out[0]);
  }
  ucnv_close(converter);
  return index;
}

const std::vector<char16_t>& euc_kr_index() {
  static const std::vector<char16_t> index = build_index();
  return index;
}

}  // namespace

EucKrDecoded decode_euc_kr(std::string_view bytes) {
  const auto& index = euc_kr_index();
  EucKrDecoded result;
  result.text.reserve(bytes.size() * 3 / 2);
  unsigned lead = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const unsigned byte = static_cast<unsigned char>(bytes[i]);
    if (lead != 0) {
      char16_t code = 0;
      if (byte >= kTrailFirst && byte <= kTrailLast) code = index[(lead - kLeadFirst) * kRow + (byte - kTrailFirst)];
      lead = 0;
      if (code != 0) {
        append_utf8(result.text, code);
        continue;
      }
      result.malformed = true;
      append_utf8(result.text, 0xFFFD);
      if (byte < 0x80) result.text += static_cast<char>(byte);  // an ASCII trail byte is kept, not eaten
      continue;
    }
    if (byte < 0x80) {
      result.text += static_cast<char>(byte);
    } else if (byte >= kLeadFirst && byte <= kLeadLast) {
      lead = byte;
    } else {
      result.malformed = true;
      append_utf8(result.text, 0xFFFD);
    }
  }
  if (lead != 0) {
    result.malformed = true;
    append_utf8(result.text, 0xFFFD);
  }
  return result;
}

}  // namespace pubcore::text
