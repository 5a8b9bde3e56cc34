#pragma once
// The package's encryption declaration (META-INF/encryption.xml).

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/book.hpp"

namespace pubcore::zip { class Archive; }

namespace pubcore::epub {

inline constexpr std::string_view kIdpfFontObfuscation = "http://www.idpf.org/2008/embedding";
inline constexpr std::string_view kAdobeFontObfuscation = "http://ns.adobe.com/pdf/enc#RC";

// Stands in for an algorithm when the declaration is present but cannot be read or parsed: the book is
// then refused as protected rather than served as if nothing were encrypted.
inline constexpr std::string_view kEncryptionDeclarationPath = "META-INF/encryption.xml";
inline constexpr std::string_view kUnreadableEncryptionDeclaration = "unreadable encryption declaration";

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

// The map a package keeps in its record: the declared entries without the font obfuscations and without
// the listed text resources whose first bytes prove them plain text (checked in byte order of their paths,
// stopping at the first that is not). A declaration that cannot be read or parsed yields one entry naming
// kUnreadableEncryptionDeclaration.
EncryptionMap package_encrypted_resources(const zip::Archive& archive);

// Plain text: valid UTF-8 (a character cut off at the end allowed) without control bytes other than
// tab, line feed, form feed and carriage return.
bool looks_like_plain_text(std::string_view first_bytes);

// One algorithm of the book's encrypted resources, or nullopt when it lists none.
std::optional<std::string> first_unsupported_protection(const model::Book& book);

}  // namespace pubcore::epub
