#pragma once
// The package's unique identifier, which keys the font obfuscations.

#include <optional>
#include <string>

namespace pubcore::zip { class Archive; }

namespace pubcore::epub {

// The identifier element that the package document's unique-identifier names (else its first identifier
// element), as its first text child trimmed; nullopt when the container, the package document or any
// identifier element is missing or unreadable.
std::optional<std::string> package_unique_identifier(const zip::Archive& archive);

}  // namespace pubcore::epub
