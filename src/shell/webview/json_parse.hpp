#pragma once
// Reading JSON that comes from the browser: DevTools messages and the page's command calls inside them.
// A command may carry a 20 MiB argument, which arrives escaped twice (the page's call text inside the
// DevTools event), so both parses are on the path of every large call.

#include <string_view>

#include <nlohmann/json.hpp>

namespace app::shell::webview {

// The value of a JSON text, or a discarded value when the text is not JSON (as nlohmann's parse without
// exceptions gives). Read with simdjson, several times faster than nlohmann's own parser on long strings;
// a text simdjson refuses is read by nlohmann, so that what it accepts (numbers beyond 64 bits, nesting
// deeper than simdjson's bound) reads as before.
nlohmann::json parse_json(std::string_view text);

// A member of a browser message, or an empty object when the browser left it out.
const nlohmann::json& member(const nlohmann::json& object, const char* key);

}  // namespace app::shell::webview
