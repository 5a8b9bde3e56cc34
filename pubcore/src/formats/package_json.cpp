/*
 * Loads a named entry under the package-document size limit and parses it as JSON, so callers get
 * either a whole value or one text saying which step failed.
 */
#include "formats/package_json.hpp"

#include "model/json_read.hpp"
#include "model/limits.hpp"
#include "zip/package_entry.hpp"

namespace pubcore::formats {

std::expected<nlohmann::json, std::string> read_package_json(const zip::Archive& archive, std::string_view name) {
  const auto bytes = zip::read_entry(archive, name, model::kMaxPackageDocumentBytes);
  if (!bytes) return std::unexpected(bytes.error());
  // The parser gets a view of the bytes, not a copy, so `bytes` must outlive this call.
  auto value = model::parse_package_json({reinterpret_cast<const char*>(bytes->data()), bytes->size()});
  if (!value) return std::unexpected(std::string(name) + " 파싱 실패: " + value.error());
  return value;
}

}  // namespace pubcore::formats
