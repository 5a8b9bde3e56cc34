#pragma once
// HTML documents that declare a legacy character set, re-encoded to UTF-8 for the web view.

#include <optional>
#include <string>
#include <string_view>

namespace pubcore::resource {

// The label a document declares in its first bytes: after the first "encoding=" (or, when there is none,
// the first "charset="), past blanks and quotes, the run of letters, digits, "-" and "_". Nullopt when
// neither pattern occurs; the label may be empty.
std::optional<std::string> declared_charset_label(std::string_view head_bytes);

// Rewrites the first "encoding=" and "charset=" label of the first 1024 characters to "UTF-8",
// keeping the blanks and quotes around it.
void rewrite_charset_declarations(std::string& text);

// The document decoded from its declared legacy encoding (or its byte-order mark) as UTF-8 text with its
// declarations rewritten; nullopt when it declares nothing, UTF-8, or a label that names no encoding.
std::optional<std::string> reencode_legacy_html(std::string_view bytes);

}  // namespace pubcore::resource
