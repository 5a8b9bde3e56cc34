#include "epub/entry_head.hpp"

#include "zip/archive.hpp"

namespace pubcore::epub {

std::optional<std::string> read_entry_head(const zip::Archive& archive, std::string_view name, std::size_t bytes) {
  const auto index = archive.find(name);
  if (!index) return std::nullopt;
  const auto head = archive.read_range(*index, 0, bytes);
  if (!head) return std::nullopt;
  return std::string(head->begin(), head->end());
}

}  // namespace pubcore::epub
