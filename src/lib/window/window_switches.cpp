/*
 * Reads the window switches from the command line and the environment. The process arguments come
 * from /proc, so they can be had without main's parameters; a size value is cut at its "x" and
 * both halves go through a strict number parser. A value that does not parse gives nothing rather
 * than a partial size.
 */
#include "lib/window/window_switches.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>

#include "text/ascii.hpp"
#include "text/utf8.hpp"
#include "text/white_space.hpp"

namespace app::lib {
namespace {

using pubcore::text::equals_ascii_ci;

// A float as Rust's parser takes it: sign, digits with an optional point and exponent, or inf/infinity/nan.
std::optional<double> parse_number(std::string_view text) {
  // The grammar is checked by hand because strtod alone would also take hexadecimal, leading
  // blanks and trailing text.
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (equals_ascii_ci(body, "inf") || equals_ascii_ci(body, "infinity"))
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (equals_ascii_ci(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  size_t i = 0, digits = 0;
  auto is_digit = [&](size_t k) { return k < body.size() && body[k] >= '0' && body[k] <= '9'; };
  while (is_digit(i)) ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (is_digit(i)) ++i, ++digits;
  }
  // Digits on either side of the point are enough: "5." and ".5" pass, "." does not.
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    // An exponent mark needs at least one digit after it, so "1e" and "1e+" are refused.
    if (!is_digit(i)) return std::nullopt;
    while (is_digit(i)) ++i;
  }
  if (i != body.size()) return std::nullopt;
  // strtod needs a terminated string, which a view does not promise; the copy includes the sign.
  std::string copy(text);
  errno = 0;
  double value = std::strtod(copy.c_str(), nullptr);  // overflow gives ±HUGE_VAL, which is infinity
  return value;
}

}  // namespace

bool nofocus_mode(const std::vector<std::string>& args, const std::optional<std::string>& env_value) {
  if (std::ranges::find(args, "--nofocus") != args.end()) return true;
  return env_value && *env_value == "1";
}

bool nofocus_mode() {
  const char* env = std::getenv("VORTAVIEWER_NOFOCUS");
  std::optional<std::string> value;
  if (env && pubcore::text::is_valid_utf8(env)) value = env;
  return nofocus_mode(process_args(), value);
}

std::optional<WindowSize> parse_window_size(std::string_view value) {
  auto x = value.find_first_of("xX");
  if (x == std::string_view::npos) return std::nullopt;
  // "1280 x 720" is cut into "1280 " and " 720", and trimming leaves 1280 and 720.
  auto width = parse_number(pubcore::text::trim_white_space(value.substr(0, x)));
  auto height = parse_number(pubcore::text::trim_white_space(value.substr(x + 1)));
  if (!width || !height) return std::nullopt;
  return WindowSize{*width, *height};
}

std::optional<WindowSize> window_size_arg(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    // The first size switch decides even when its value is bad; a later valid one is not tried.
    if (args[i].starts_with("--size=")) return parse_window_size(std::string_view(args[i]).substr(7));
    // A "--size" at the very end has no value and is passed over.
    if (args[i] == "--size" && i + 1 < args.size()) return parse_window_size(args[i + 1]);
  }
  return std::nullopt;
}

std::vector<std::string> process_args() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    // Each argument ends with a zero byte, so empty arguments are kept as empty strings.
    if (all[i] == '\0') {
      args.push_back(all.substr(start, i - start));
      start = i + 1;
    }
  }
  return args;
}

}  // namespace app::lib
