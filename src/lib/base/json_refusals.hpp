#pragma once
// The wording of a JSON value of the wrong type, shared by the command arguments and the voice's model
// configuration: "invalid type: {found}, expected {expected}".

#include <string>
#include <string_view>

namespace app::lib {

inline std::string invalid_type_text(std::string_view found, std::string_view expected) {
  return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}

}  // namespace app::lib
