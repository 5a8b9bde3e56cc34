/*
 * Finds a JSON settings file, parses it leniently and keeps the outcome for the life of the
 * process. Loading picks a path, reads the file, checks its UTF-8 and parses it; a failure before
 * parsing yields default settings with no warning. Parsing only collects its warnings, and the
 * loader then passes them to the sink it was given. The process-wide settings are loaded on first
 * use, so a custom sink has to be installed before that to receive their warnings.
 */
#include "customer_config/customer_config.hpp"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <system_error>

#include <nlohmann/json.hpp>

#include "text/utf8.hpp"
#include "text/white_space.hpp"

namespace pubcore::customer_config {
namespace {

using text::is_valid_utf8;
using text::trim_white_space;

std::string_view skip_byte_order_marks(std::string_view text) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  while (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  return text;
}

// Held while the sink is replaced and also while it runs, so a sink must not call set_warning_sink
// itself.
std::mutex sink_mutex;
// The function-local static is built on first use, so the sink exists even if another file's
// static initialiser sets it.
WarningSink& current_sink() {
  static WarningSink sink;
  return sink;
}

void warn_process_wide(std::string_view line) {
  std::lock_guard lock(sink_mutex);
  if (current_sink()) {
    current_sink()(line);
  } else {
    std::cerr << line << '\n';
  }
}

// An empty value counts as unset, and so does an Environment without a lookup function.
std::optional<std::string> nonempty(const Environment& env, std::string_view name) {
  auto value = env.variable ? env.variable(name) : std::nullopt;
  if (value && value->empty()) return std::nullopt;
  return value;
}

// The error_code overload turns a failed lookup into false instead of an exception.
bool is_existing_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

std::string line(std::string_view message) { return "[customer_config] " + std::string(message); }

// An array of strings, each beginning "http://" or "https://" once trimmed; one bad element spoils all.
std::optional<std::vector<std::string>> http_url_list(const nlohmann::json& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& element : value) {
    if (!element.is_string()) return std::nullopt;
    const std::string_view trimmed = trim_white_space(element.get_ref<const std::string&>());
    if (!trimmed.starts_with("http://") && !trimmed.starts_with("https://")) return std::nullopt;
    out.emplace_back(trimmed);
  }
  // An empty array gives an empty list, which stays distinct from nullopt.
  return out;
}

}  // namespace

Environment process_environment() {
  return {
      .variable = [](std::string_view name) -> std::optional<std::string> {
        // getenv needs a terminated string, which a string_view does not promise, hence the copy.
        const char* value = std::getenv(std::string(name).c_str());
        return value ? std::optional<std::string>(value) : std::nullopt;
      },
      .executable_path = []() -> std::optional<std::filesystem::path> {
        std::error_code ec;
        auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
        return ec ? std::nullopt : std::optional(path);
      },
  };
}

void set_warning_sink(WarningSink sink) {
  std::lock_guard lock(sink_mutex);
  current_sink() = std::move(sink);
}

std::optional<Candidate> config_candidate_path(const Environment& env) {
  std::optional<Candidate> candidate;
  if (auto named = nonempty(env, kConfigEnvVar)) {
    candidate = Candidate{std::filesystem::path(*named), CandidateOrigin::Env};
  } else if (auto exe = env.executable_path ? env.executable_path() : std::nullopt;
             exe && exe->has_parent_path()) {
    candidate = Candidate{exe->parent_path() / kConfigFileName, CandidateOrigin::Exe};
  }
  // A path named by the variable that is not a regular file ends the search; the executable's
  // folder is not tried instead.
  if (candidate && !is_existing_file(candidate->path)) return std::nullopt;
  return candidate;
}

ParsedConfig parse_customer_config(std::string_view text, const std::filesystem::path& path) {
  ParsedConfig parsed;
  text = skip_byte_order_marks(text);
  // With exceptions off, malformed JSON comes back as a discarded value, so that test has to
  // precede any use.
  const auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  auto whole_file = [&](std::string_view what) {
    parsed.warnings.push_back(line(path.string() + " " + std::string(what)));
  };
  if (json.is_discarded()) {
    whole_file("(파일 전체: JSON 이 아님)");
    return parsed;
  }
  if (!json.is_object()) {
    whole_file("(파일 전체: 객체가 아님)");
    return parsed;
  }
  // nlohmann::json keeps object keys in byte order, the order the warnings come in.
  for (const auto& [key, value] : json.items()) {
    if (key == "page_origins") {
      // A rejected list leaves the setting unset and adds one warning, while the remaining keys
      // are still processed.
      parsed.config.page_origins = http_url_list(value);
      if (!parsed.config.page_origins) parsed.warnings.push_back(line(key + ": 형식이 틀려 무시"));
    } else {
      parsed.warnings.push_back(line(key + ": 모르는 항목"));
    }
  }
  return parsed;
}

CustomerConfig load_customer_config(const Environment& env, const WarningSink& warn) {
  const auto candidate = config_candidate_path(env);
  if (!candidate) return {};
  const auto text = read_file(candidate->path);
  if (!text || !is_valid_utf8(*text)) return {};
  ParsedConfig parsed = parse_customer_config(*text, candidate->path);
  for (const auto& warning : parsed.warnings) warn(warning);
  // A member of a local is not moved implicitly on return, so the move is spelled out to avoid a
  // copy.
  return std::move(parsed.config);
}

const CustomerConfig& get_customer_config() {
  // Initialisation runs once even when threads race here; later changes to the file or environment
  // are not picked up.
  static const CustomerConfig config = load_customer_config(process_environment(), warn_process_wide);
  return config;
}

std::string config_diagnostics(const Environment& env, const CustomerConfig& config) {
  // Searches again rather than using the load's result, so this reports whether a file exists now,
  // not whether it parsed.
  const auto candidate = config_candidate_path(env);
  const char* file = !candidate                                ? "없음"
                     : candidate->origin == CandidateOrigin::Env ? "있음(env)"
                                                                 : "있음(exe)";
  // The variable outranks the file in this report, and an empty list from the file still reads as
  // "file".
  const char* origins = nonempty(env, kPageOriginsEnvVar) ? "env" : config.page_origins ? "file" : "default";
  return std::string("[customer_config] file=") + file + " page_origins=" + origins;
}

std::string config_diagnostics() {
  const CustomerConfig& config = get_customer_config();
  return config_diagnostics(process_environment(), config);
}

}  // namespace pubcore::customer_config
