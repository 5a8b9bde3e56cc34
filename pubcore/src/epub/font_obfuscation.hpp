#pragma once
// Undoing the two published font obfuscations (IDPF and Adobe) of embedded fonts.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace pubcore::zip { class Archive; }

namespace pubcore::epub {

// Names ending in .ttf, .otf, .woff or .woff2 (ASCII case ignored): the only entries ever de-obfuscated.
bool is_font_name(std::string_view name);

// IDPF: SHA-1 of the unique identifier with spaces, tabs, line feeds and carriage returns removed.
std::vector<std::uint8_t> idpf_font_key(std::string_view identifier);
// Adobe: the bytes spelt by the hex digits of the identifier after its leading "urn:uuid:" (empty: no key).
std::vector<std::uint8_t> adobe_font_key(std::string_view identifier);

// XORs the first `limit` bytes with the key repeated; bytes beyond stay.
void xor_font_prefix(std::span<std::uint8_t> bytes, std::span<const std::uint8_t> key, std::size_t limit);

// When `name` (the cleaned href) is a font that the package's encryption declaration lists under one of
// the two obfuscations, undoes it in place. Anything missing or unreadable leaves the bytes as they are.
void deobfuscate_font(const zip::Archive& archive, std::string_view name, std::vector<std::uint8_t>& bytes);

}  // namespace pubcore::epub
