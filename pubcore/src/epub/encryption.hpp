#pragma once
// The package's encryption declaration (META-INF/encryption.xml).

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "epub/book.hpp"

namespace pubcore::epub {

inline constexpr std::string_view kIdpfFontObfuscation = "http://www.idpf.org/2008/embedding";
inline constexpr std::string_view kAdobeFontObfuscation = "http://ns.adobe.com/pdf/enc#RC";

// Cleaned resource path -> declared algorithm URI.
using EncryptionMap = std::unordered_map<std::string, std::string>;

// Every declared entry; nullopt when the text is not well-formed XML (a DOCTYPE included), so callers
// can tell a broken declaration from one that declares nothing.
std::optional<EncryptionMap> scan_encryption_xml(std::string_view text);

// The declared entries without the two font obfuscations (which resource reading undoes itself).
std::optional<EncryptionMap> collect_encrypted_resources(std::string_view text);

// Whether a listed path names a text resource (html, xhtml, htm, css, xml, opf, ncx, txt, svg).
bool is_text_resource_entry(std::string_view path);
std::vector<std::string> listed_text_resources(const EncryptionMap& map);

// One algorithm of the book's encrypted resources, or nullopt when it lists none.
std::optional<std::string> first_unsupported_protection(const Book& book);

}  // namespace pubcore::epub
