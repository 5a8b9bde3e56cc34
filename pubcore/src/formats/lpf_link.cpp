/*
 * Converts single LPF values: links, localized texts and durations. A link is built from either a
 * bare string or an object, and the object form calls the text and duration helpers for its
 * optional parts. Those helpers return nothing for input they cannot use, and the link then omits
 * that part instead of being rejected.
 */
#include <charconv>
#include <cmath>

#include "formats/lpf.hpp"
#include "model/media_types.hpp"

namespace pubcore::formats {
namespace {

// The buffer holds only digits and points; it must be digits with an optional fraction
// ("1.", ".5" and "1.5" pass; "", "." and "1.2.3" do not).
std::optional<double> decimal_value(std::string_view buffer) {
  const auto point = buffer.find('.');
  if (point != std::string_view::npos && buffer.find('.', point + 1) != std::string_view::npos) return std::nullopt;
  if (buffer.find_first_of("0123456789") == std::string_view::npos) return std::nullopt;
  double value = 0;
  // from_chars ignores the locale, so the point is the decimal sign everywhere, and the fixed
  // format rules out exponents.
  const auto [end, ec] = std::from_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                         std::chars_format::fixed);
  if (ec == std::errc::result_out_of_range) {
    // No exponent is possible here, so out of range is either a huge integer part or a vanishing fraction.
    const auto integer = buffer.substr(0, point);
    // With only zeros before the point, or nothing, the number was too small to represent and
    // counts as 0. Any other digit there means it was too large, as with an integer of 400 nines,
    // and it is refused.
    return integer.find_first_not_of('0') == std::string_view::npos ? std::optional(0.0) : std::nullopt;
  }
  if (ec != std::errc() || end != buffer.data() + buffer.size()) return std::nullopt;
  return value;
}

std::optional<double> unit_seconds(char c) {
  switch (c) {
    case 'H': case 'h': return 3600.0;
    case 'M': case 'm': return 60.0;
    case 'S': case 's': return 1.0;
    default: return std::nullopt;
  }
}

}  // namespace

// Adds up number and unit pairs in the order they come. For "PT1H30M" the H closes "1" and adds
// 3600, the M closes "30" and adds 1800, giving 5400 seconds. The prefix must be all upper or all
// lower case, so "Pt" is refused.
std::optional<double> lpf_duration(std::string_view text) {
  if (!text.starts_with("PT") && !text.starts_with("pt")) return std::nullopt;
  std::string_view rest = text.substr(2);
  double sum = 0;
  std::size_t buffer_start = 0;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if ((c >= '0' && c <= '9') || c == '.') continue;
    const auto factor = unit_seconds(c);
    if (!factor) return std::nullopt;
    // The slice runs from just after the previous unit up to this one. A unit with no digits
    // before it gives an empty slice, which fails the whole duration.
    const auto value = decimal_value(rest.substr(buffer_start, i - buffer_start));
    if (!value) return std::nullopt;
    sum += *value * *factor;
    buffer_start = i + 1;
  }
  // A duration that overflowed cannot be written as JSON; leave it out.
  if (!std::isfinite(sum)) return std::nullopt;
  return sum;
}

// Array elements are tried in order through this same function, so nested arrays work too. In an
// object the "value" member must itself be a string; an array whose first object has a numeric
// value moves on to the next element.
std::optional<std::string> localized_string(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_array()) {
    for (const auto& element : value) {
      if (auto text = localized_string(element)) return text;
    }
    return std::nullopt;
  }
  if (value.is_object()) {
    const auto it = value.find("value");
    if (it != value.end() && it->is_string()) return it->get<std::string>();
  }
  return std::nullopt;
}

// A link needs an href, so an object without a string url gives nothing, as does an entry that is
// neither string nor object.
std::optional<nlohmann::json> lpf_link(const nlohmann::json& entry) {
  if (entry.is_string()) {
    const auto& href = entry.get_ref<const std::string&>();
    return nlohmann::json{{"href", href}, {"type", std::string(model::media_type_for_path(href))}};
  }
  if (!entry.is_object()) return std::nullopt;
  const auto url = entry.find("url");
  if (url == entry.end() || !url->is_string()) return std::nullopt;
  const auto& href = url->get_ref<const std::string&>();
  nlohmann::json link{{"href", href}};
  const auto format = entry.find("encodingFormat");
  // A declared format wins; the type is derived from the path only when the format is missing or
  // not a string.
  link["type"] = format != entry.end() && format->is_string() ? format->get<std::string>()
                                                              : std::string(model::media_type_for_path(href));
  if (const auto name = entry.find("name"); name != entry.end()) {
    if (auto title = localized_string(*name)) link["title"] = *title;
  }
  // A duration given as a JSON number is passed over, since only the text form is parsed.
  if (const auto duration = entry.find("duration"); duration != entry.end() && duration->is_string()) {
    if (auto seconds = lpf_duration(duration->get_ref<const std::string&>())) link["duration"] = *seconds;
  }
  return link;
}

}  // namespace pubcore::formats
