/*
 * Exercises the loading of a JSON configuration file, the choice of the file to read and the
 * one-line diagnostics text. The fixture builds an environment from a map of variables and a
 * made-up executable path, writes files into a temporary folder and collects warnings through a
 * callback. Tests change the map or the files first and then load, because an environment is a
 * snapshot of the map. The last test calls the functions that take no environment and checks just
 * the start of their diagnostics text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "customer_config/customer_config.hpp"
#include "support/temp_dir.hpp"

using namespace pubcore::customer_config;
namespace fs = std::filesystem;

namespace {

class ConfigTest : public ::testing::Test {
 protected:
  // An output stream does not create folders, so without this the writes beside the executable
  // would silently produce no file.
  void SetUp() override { fs::create_directories(dir_ / "app"); }

  // Both callbacks capture copies, so a later change to vars_ shows only in an Environment made by
  // a new env() call.
  Environment env() const {
    return {
        .variable = [vars = vars_](std::string_view name) -> std::optional<std::string> {
          const auto it = vars.find(std::string(name));
          // A variable set to "" comes back as an engaged optional holding an empty string, which
          // lets tests tell it apart from an unset one.
          return it == vars.end() ? std::nullopt : std::optional(it->second);
        },
        .executable_path = [exe = dir_ / "app" / "vortaviewer"]() -> std::optional<fs::path> { return exe; },
    };
  }
  fs::path beside_exe() const { return dir_ / "app" / std::string(kConfigFileName); }
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // next load. Opening truncates, so each case replaces the one before.
  void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

  // Loads with the current environment, collecting warnings.
  CustomerConfig load() {
    // Keeps warnings_ to those of the latest load, which is what the tests compare against.
    warnings_.clear();
    return load_customer_config(env(), [this](std::string_view line) { warnings_.emplace_back(line); });
  }

  pubcore::test_support::TempDir temp_;
  // Must stay declared after temp_, whose path it reads during member initialisation.
  fs::path dir_ = temp_.path();
  std::map<std::string, std::string> vars_;
  std::vector<std::string> warnings_;
};

using Origins = std::optional<std::vector<std::string>>;

}  // namespace

TEST_F(ConfigTest, PageOriginsForms) {
  // In origins, nullopt means no usable setting, while an empty vector means the file really gave
  // an empty list.
  struct Case {
    const char* name;
    std::string json;
    Origins origins;
    std::vector<std::string> warnings;
  };
  const std::string bad = "[customer_config] page_origins: 형식이 틀려 무시";
  const std::vector<Case> cases = {
      {"valid", R"({"page_origins": ["https://a.example", "http://b.example:8080"]})",
       std::vector<std::string>{"https://a.example", "http://b.example:8080"}, {}},
      {"empty", R"({"page_origins": []})", std::vector<std::string>{}, {}},
      {"trimmed", "{\"page_origins\": [\" \\u3000https://a.example\\t \"]}",
       std::vector<std::string>{"https://a.example"}, {}},
      {"prefix alone", R"({"page_origins": ["http://"]})", std::vector<std::string>{"http://"}, {}},
      {"upper-case scheme", R"({"page_origins": ["https://ok", "HTTPS://a"]})", std::nullopt, {bad}},
      {"other scheme", R"({"page_origins": ["ftp://a"]})", std::nullopt, {bad}},
      {"number", R"({"page_origins": ["https://a", 5]})", std::nullopt, {bad}},
      {"blank element", R"({"page_origins": ["  "]})", std::nullopt, {bad}},
      {"not an array", R"({"page_origins": "https://a"})", std::nullopt, {bad}},
      {"unknown keys in byte order", R"({"b": 1, "page_origins": [], "a": 2})", std::vector<std::string>{},
       {"[customer_config] a: 모르는 항목", "[customer_config] b: 모르는 항목"}},
  };
  for (const auto& c : cases) {
    write(beside_exe(), c.json);
    // load() refills warnings_, so it has to run before the comparison on the next line.
    EXPECT_EQ(load().page_origins, c.origins) << c.name;
    EXPECT_EQ(warnings_, c.warnings) << c.name;
  }
}

TEST_F(ConfigTest, WholeFileProblems) {
  const std::string path = beside_exe().string();
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> warnings;
  };
  // Text that is not JSON, or not an object, is reported with the file's path, but invalid UTF-8
  // is dropped without a warning. Repeated byte-order marks are skipped and the content is still
  // read.
  const std::vector<Case> cases = {
      {"two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF{\"page_origins\":[\"https://a\"]}", {}},
      {"not json", "{page_origins:", {"[customer_config] " + path + " (파일 전체: JSON 이 아님)"}},
      {"empty file", "", {"[customer_config] " + path + " (파일 전체: JSON 이 아님)"}},
      {"array", R"([{"x": 1}])", {"[customer_config] " + path + " (파일 전체: 객체가 아님)"}},
      {"invalid utf-8", "{\"page_origins\":[\"https://\xFF\"]}", {}},
  };
  for (const auto& c : cases) {
    write(beside_exe(), c.bytes);
    const auto config = load();
    EXPECT_EQ(warnings_, c.warnings) << c.name;
    // The expectation hangs on the case's name: only the byte-order mark case yields origins, so
    // renaming it would break the check.
    EXPECT_EQ(config.page_origins.has_value(), std::string(c.name) == "two byte-order marks") << c.name;
  }
}

TEST_F(ConfigTest, CandidateAndDiagnostics) {
  const std::string valid = R"({"page_origins": ["https://a"]})";
  // Nothing anywhere.
  EXPECT_FALSE(config_candidate_path(env()).has_value());
  EXPECT_EQ(config_diagnostics(env(), load()), "[customer_config] file=없음 page_origins=default");

  write(beside_exe(), valid);
  EXPECT_EQ(config_diagnostics(env(), load()), "[customer_config] file=있음(exe) page_origins=file");

  // An empty variable counts as unset, for both variables.
  vars_[std::string(kConfigEnvVar)] = "";
  vars_[std::string(kPageOriginsEnvVar)] = "";
  EXPECT_EQ(config_diagnostics(env(), load()), "[customer_config] file=있음(exe) page_origins=file");

  // A variable naming a missing file hides the file beside the executable.
  vars_[std::string(kConfigEnvVar)] = (dir_ / "missing.json").string();
  EXPECT_FALSE(load().page_origins.has_value());
  EXPECT_EQ(config_diagnostics(env(), load()), "[customer_config] file=없음 page_origins=default");

  // A folder is not a configuration file.
  vars_[std::string(kConfigEnvVar)] = dir_.string();
  EXPECT_FALSE(config_candidate_path(env()).has_value());

  const fs::path named = dir_ / "named.json";
  write(named, R"({"page_origins": ["https://named"]})");
  vars_[std::string(kConfigEnvVar)] = named.string();
  vars_[std::string(kPageOriginsEnvVar)] = "https://env";
  const auto config = load();
  // The loaded configuration still holds the file's list although the origins variable is set; the
  // variable shows in the diagnostics as page_origins=env.
  EXPECT_EQ(config.page_origins, (std::vector<std::string>{"https://named"}));
  EXPECT_EQ(config_diagnostics(env(), config), "[customer_config] file=있음(env) page_origins=env");

  // Invalid UTF-8: present as a file, but nothing read and nothing said.
  vars_.erase(std::string(kPageOriginsEnvVar));
  // 0xC3 opens a two-byte sequence and "(" cannot continue it, so the text is not valid UTF-8.
  write(named, "\xC3(");
  EXPECT_EQ(config_diagnostics(env(), load()), "[customer_config] file=있음(env) page_origins=default");
  EXPECT_TRUE(warnings_.empty());
}

TEST_F(ConfigTest, NoExecutablePath) {
  Environment e = env();
  e.executable_path = [] { return std::optional<fs::path>(); };
  EXPECT_FALSE(config_candidate_path(e).has_value());
  // A bare file name, with no folder in front of it, is expected to give no candidate either.
  e.executable_path = [] { return std::optional<fs::path>("vortaviewer"); };
  EXPECT_FALSE(config_candidate_path(e).has_value());
}

TEST(ProcessConfig, LoadedOnceAndWarningsGoToTheSink) {
  std::vector<std::string> lines;
  set_warning_sink([&](std::string_view line) { lines.emplace_back(line); });
  const CustomerConfig& first = get_customer_config();
  // Comparing addresses shows that both calls return the same object, not two equal copies.
  EXPECT_EQ(&first, &get_customer_config());
  EXPECT_TRUE(config_diagnostics().starts_with("[customer_config] file="));
  // The sink refers to the local `lines`, so it must be detached before that vector is destroyed.
  set_warning_sink(nullptr);
}
