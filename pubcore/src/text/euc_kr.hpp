#pragma once
// EUC-KR as the web defines it (the Windows Korean code page), reporting malformed sequences.

#include <string>
#include <string_view>

namespace pubcore::text {

struct EucKrDecoded {
  std::string text;        // UTF-8, malformed sequences replaced by U+FFFD
  bool malformed = false;  // true when any sequence was malformed
};

EucKrDecoded decode_euc_kr(std::string_view bytes);

}  // namespace pubcore::text
