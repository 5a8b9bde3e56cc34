#pragma once
// DTBook (the text of DAISY 3 books) turned into one XHTML document the reading surface can lay out.

#include <expected>
#include <string>
#include <string_view>

namespace pubcore::formats {

// The DTBook document's `book` element as an XHTML body under a head holding `title`.
// Fails with "dtbook 파싱 실패: ..." or "dtbook에 book 요소 없음".
std::expected<std::string, std::string> dtbook_to_xhtml(std::string_view dtbook, std::string_view title);

// "&", "<" and ">" escaped, in that order; quotes and apostrophes stay.
std::string escape_xml(std::string_view text);

}  // namespace pubcore::formats
