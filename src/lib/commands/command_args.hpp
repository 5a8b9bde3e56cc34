#pragma once
// What the page sends with a command and how its named arguments are taken out: every refusal is the
// full failure text the page receives, worded as the JSON reader words it.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace app::lib {

// What the page sent: the object of named arguments, or raw bytes.
using CommandPayload = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

// Takes named arguments out of a payload. A payload that is not an object has no keys; keys nobody asks
// for are ignored.
class CommandArgs {
 public:
  CommandArgs(std::string_view command, const CommandPayload& payload) : command_(command), payload_(payload) {}
  std::expected<std::string, std::string> text(std::string_view key) const;
  // Absent and null are none.
  std::expected<std::optional<std::string>, std::string> optional_text(std::string_view key) const;
  // Any JSON number, as the nearest 32-bit float.
  std::expected<float, std::string> number(std::string_view key) const;
  std::expected<std::vector<std::string>, std::string> texts(std::string_view key) const;
  std::expected<bool, std::string> boolean(std::string_view key) const;
  // The value as sent, of any type; null when absent (or when the payload is bytes).
  const nlohmann::json& raw(std::string_view key) const;

  // "invalid args `{key}` for command `{command}`: {reason}"
  std::string refuse(std::string_view key, std::string_view reason) const;

 private:
  std::expected<const nlohmann::json*, std::string> lookup(std::string_view key, bool optional) const;
  std::string command_;
  const CommandPayload& payload_;
};

// How the page's contract names the type of a value.
template <class V>
constexpr std::string_view argument_type_name();
template <>
constexpr std::string_view argument_type_name<std::string>() { return "text"; }
template <>
constexpr std::string_view argument_type_name<std::optional<std::string>>() { return "optional text"; }
template <>
constexpr std::string_view argument_type_name<float>() { return "number"; }
template <>
constexpr std::string_view argument_type_name<std::vector<std::string>>() { return "list of texts"; }

// A typed argument reader: one JSON key and how its value is taken.
template <class V, std::expected<V, std::string> (CommandArgs::*take)(std::string_view) const>
struct ArgumentReader {
  std::string_view key;
  using Value = V;
  static constexpr std::string_view kType = argument_type_name<V>();
  std::expected<V, std::string> read(const CommandArgs& args) const { return (args.*take)(key); }
};

// The readers a command is registered with, one per JSON key, in the order they are taken.
using Text = ArgumentReader<std::string, &CommandArgs::text>;
using OptionalText = ArgumentReader<std::optional<std::string>, &CommandArgs::optional_text>;
using Number = ArgumentReader<float, &CommandArgs::number>;
using Texts = ArgumentReader<std::vector<std::string>, &CommandArgs::texts>;

}  // namespace app::lib
