#include "epub/encryption.hpp"

#include <array>

#include "model/hrefs.hpp"
#include "text/ascii.hpp"
#include "text/unicode_scan.hpp"
#include "xml/xml.hpp"

namespace pubcore::epub {
namespace {

constexpr std::string_view kXmlEncNamespace = "http://www.w3.org/2001/04/xmlenc#";
constexpr std::array<std::string_view, 9> kTextSuffixes = {".xhtml", ".html", ".htm", ".css", ".xml",
                                                           ".opf",   ".ncx",  ".txt", ".svg"};

bool is_xmlenc(const xmlNode* node, std::string_view local) {
  return xml::is_element(node, local) && xml::namespace_uri(node) == kXmlEncNamespace;
}

// The first element of this name in the XML Encryption namespace below `data`, in document order.
const xmlNode* first_xmlenc_descendant(const xmlNode* data, std::string_view local) {
  for (const xmlNode* node : xml::subtree_nodes(data)) {
    if (node != data && is_xmlenc(node, local)) return node;
  }
  return nullptr;
}

bool is_font_obfuscation(std::string_view algorithm) {
  return algorithm == kIdpfFontObfuscation || algorithm == kAdobeFontObfuscation;
}

}  // namespace

std::optional<EncryptionMap> scan_encryption_xml(std::string_view text) {
  const auto doc = xml::parse_xml(text);
  if (!doc) return std::nullopt;
  EncryptionMap map;
  for (const xmlNode* node : xml::all_nodes(*doc)) {
    if (!is_xmlenc(node, "EncryptedData")) continue;
    const xmlNode* method = first_xmlenc_descendant(node, "EncryptionMethod");
    const auto algorithm = method ? xml::attribute(method, "Algorithm") : std::nullopt;
    if (!algorithm) continue;
    const xmlNode* reference = first_xmlenc_descendant(node, "CipherReference");
    const auto uri = reference ? xml::attribute(reference, "URI") : std::nullopt;
    if (!uri) continue;
    map[model::clean_href(*uri)] = *algorithm;
  }
  return map;
}

std::optional<EncryptionMap> collect_encrypted_resources(std::string_view text) {
  auto map = scan_encryption_xml(text);
  if (map) std::erase_if(*map, [](const auto& entry) { return is_font_obfuscation(entry.second); });
  return map;
}

bool is_text_resource_entry(std::string_view path) {
  return !path.empty() && text::ends_with_any_ascii_ci(path, kTextSuffixes);
}

std::vector<std::string> listed_text_resources(const EncryptionMap& map) {
  std::vector<std::string> paths;
  for (const auto& [path, algorithm] : map) {
    if (is_text_resource_entry(path)) paths.push_back(path);
  }
  return paths;
}

std::optional<std::string> first_unsupported_protection(const model::Book& book) {
  if (book.encrypted_resources.empty()) return std::nullopt;
  return book.encrypted_resources.begin()->second;
}

}  // namespace pubcore::epub
