#pragma once
// The first bytes of a package entry, for tests that look only at a document's beginning.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pubcore::zip { class Archive; }

namespace pubcore::epub {

// At most `bytes` bytes from the start of the named entry (found as read_entry finds it); a compressed
// entry is decoded only that far. Nullopt when the entry is missing or cannot be read.
std::optional<std::string> read_entry_head(const zip::Archive& archive, std::string_view name, std::size_t bytes);

}  // namespace pubcore::epub
