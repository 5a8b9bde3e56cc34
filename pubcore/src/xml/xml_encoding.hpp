#pragma once
// Turning the bytes of a publication's XML document into UTF-8 text before parsing.

#include <string>
#include <string_view>

namespace pubcore::xml {

// A byte-order mark decides first (UTF-8, UTF-16LE, UTF-16BE), then UTF-16 without a mark recognised from
// "<?", then the encoding that the XML declaration names by a WHATWG label; anything else is UTF-8.
// Malformed sequences become U+FFFD. The result carries no byte-order mark.
std::string xml_bytes_to_utf8(std::string_view bytes);

// The value of the encoding pseudo-attribute of a leading XML declaration, if there is one.
std::string_view declared_xml_encoding(std::string_view bytes);

}  // namespace pubcore::xml
