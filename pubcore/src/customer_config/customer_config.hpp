#pragma once
// The deployment configuration: one small JSON file beside the executable or named by VORTAVIEWER_CONFIG,
// read once per process on first use.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pubcore::customer_config {

inline constexpr std::string_view kConfigFileName = "vortaviewer.config.json";
inline constexpr std::string_view kConfigEnvVar = "VORTAVIEWER_CONFIG";
inline constexpr std::string_view kPageOriginsEnvVar = "PAGE_ORIGINS";

struct CustomerConfig {
  // Absent unless the file holds a valid page_origins array; each element trimmed, in array order.
  std::optional<std::vector<std::string>> page_origins;
};

// Where the loader looks: the process environment and the running executable, replaceable in tests.
struct Environment {
  std::function<std::optional<std::string>(std::string_view name)> variable;
  std::function<std::optional<std::filesystem::path>()> executable_path;
};
Environment process_environment();

// Where the loader's warnings go (one line each, to be logged at Warn under "pubcore::customer_config").
// Standard error until the application points it at its log.
using WarningSink = std::function<void(std::string_view line)>;
void set_warning_sink(WarningSink sink);

enum class CandidateOrigin { Env, Exe };
struct Candidate {
  std::filesystem::path path;
  CandidateOrigin origin;
};
// The candidate file, when it exists as a regular file: VORTAVIEWER_CONFIG when set and not empty (and then
// nothing else), else the file named kConfigFileName beside the executable.
std::optional<Candidate> config_candidate_path(const Environment& env);

struct ParsedConfig {
  CustomerConfig config;
  std::vector<std::string> warnings;  // formatted log lines, in the order found
};
// Parses the file's text (leading U+FEFF characters skipped); `path` names the file in whole-file warnings.
ParsedConfig parse_customer_config(std::string_view text, const std::filesystem::path& path);

// Finds, reads and parses the configuration, sending warnings to `warn`. No file, an unreadable file or
// text that is not UTF-8 gives an empty record without warnings.
CustomerConfig load_customer_config(const Environment& env, const WarningSink& warn);

// The process-wide record, loaded from the process environment on first use.
const CustomerConfig& get_customer_config();

// "[customer_config] file=... page_origins=..." for the start-up log; loads the record first.
std::string config_diagnostics();
std::string config_diagnostics(const Environment& env, const CustomerConfig& config);

}  // namespace pubcore::customer_config
