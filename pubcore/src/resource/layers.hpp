#pragma once
// What reading changes on the way from a raw package entry to the bytes the reader gets, in one place:
// fonts de-obfuscated, HTML re-encoded to UTF-8 and its very long tables split. Generated resources
// and resources under an encryption we cannot undo never come from their raw entry at all.

#include <cstdint>
#include <string_view>
#include <vector>

#include "model/book.hpp"

namespace pubcore::zip { class Archive; }

namespace pubcore::resource {

// Whether the layers may give other bytes than the raw entry for this href (HTML by the raw href's
// suffix, fonts by the cleaned name), whatever the entry holds.
bool resource_reading_may_transform(std::string_view href);

// Whether the bytes of `href` may differ from its raw package entry: generated, declared encrypted, or
// subject to a layer. Such a resource is read whole, and its ranges are cut from what that gives.
bool raw_entry_differs(const model::Book& book, std::string_view href, std::string_view cleaned);

// The layer over a package entry read whole: an obfuscated font comes back plain.
void apply_entry_layers(const zip::Archive& archive, std::string_view cleaned, std::vector<std::uint8_t>& bytes);

// The layers over any resource read whole that the raw href names as HTML: legacy character sets become
// UTF-8 and very long tables are cut; each step may leave the bytes as they are.
void apply_html_layers(std::string_view href, std::vector<std::uint8_t>& bytes);

}  // namespace pubcore::resource
