// The shell's own commands: what window `main` is granted, the refusal text, and the commands the page uses.

#include "shell/builtin_commands.hpp"

#include <gtest/gtest.h>

#include "lib/base/log.hpp"
#include "shell/platform/url_opener.hpp"

namespace app::shell {
namespace {

using namespace platform;

using Json = nlohmann::json;

// Sends JSON arguments through run_builtin and checks the reply text, the reply kind and what
// reached the host. The two fakes record instead of acting: ScriptedDialogs keeps each message
// request and returns a preset answer, while FakeHost holds the window state in plain fields and
// its dialogs in scripted. Every command goes through run, which returns the reply as a value. A
// test that keeps one FakeHost across several commands therefore sees the state left by the
// earlier ones.
class ScriptedDialogs : public Dialogs {
 public:
  bool message(const MessageRequest& request) override {
    seen.push_back(request);
    return answer;
  }
  std::optional<std::filesystem::path> pick_file(const std::string&, const std::vector<std::string>&) override {
    return std::nullopt;
  }
  std::vector<MessageRequest> seen;
  // Returned by each message call until changed; false plays a user who cancels.
  bool answer = true;
};

class FakeHost : public BuiltinHost {
 public:
  std::expected<void, std::string> set_fullscreen(bool on) override {
    fullscreen = on;
    return {};
  }
  std::expected<bool, std::string> is_fullscreen() override { return fullscreen; }
  std::expected<void, std::string> set_theme(const std::optional<std::string>& t) override {
    theme_value = t;
    return {};
  }
  std::optional<std::string> theme() override { return theme_value; }
  Dialogs& dialogs() override { return scripted; }
  std::expected<void, std::string> open_url(const std::string& url) override {
    // The scope check is the shell's own, not a fake, so the refusals below exercise the real
    // rule; a refused address does not enter opened.
    if (!opener_scope_allows(url)) return std::unexpected("Not allowed to open url " + url);
    opened.push_back(url);
    return {};
  }
  bool fullscreen = false;
  std::optional<std::string> theme_value;
  ScriptedDialogs scripted;
  std::vector<std::string> opened;
};

lib::CommandReply run(FakeHost& host, std::string_view key, std::string_view args = "{}") {
  // Seeded with a failure, so a command that drops its callback shows up as unanswered instead of
  // leaving an empty reply. The callback writes to this local by reference, so it has to run
  // before run_builtin returns.
  lib::CommandReply out = lib::CommandReply::failure("<no answer>");
  run_builtin(key, Json::parse(args), [&](lib::CommandReply r) { out = std::move(r); }, host);
  return out;
}

TEST(Builtins, GrantsNameExactlyTheWindowsCommands) {
  for (std::string_view key : {"plugin:window|set_fullscreen", "plugin:window|set_theme", "plugin:window|is_fullscreen",
                               "plugin:dialog|message", "plugin:log|log", "plugin:app|name", "plugin:app|version",
                               "plugin:opener|open_url", "plugin:menu|popup", "plugin:tray|set_title"})
    EXPECT_TRUE(builtin_granted(key)) << key;
  // A grant matches the whole key and its case: the upper-case command, the bare plugin name and a
  // command without a plugin prefix are refused along with the unlisted ones.
  for (std::string_view key : {"plugin:window|set_size", "plugin:window|close", "plugin:opener|open_path",
                               "plugin:webview|clear_all_browsing_data", "plugin:deep-link|get_current",
                               "plugin:window|SET_FULLSCREEN", "open_epub", "plugin:window"})
    EXPECT_FALSE(builtin_granted(key)) << key;
  FakeHost host;
  // This refusal names the full key, whereas the argument errors in the next test name only the
  // part after the bar.
  EXPECT_EQ(run(host, "plugin:window|set_size", R"({"width":1})").text, "Command plugin:window|set_size not allowed by ACL");
}

TEST(Builtins, NameVersionFullScreenAndTheme) {
  FakeHost host;
  // Reply text is JSON, so a string comes back with its quotes and a command with nothing to
  // return answers null.
  EXPECT_EQ(run(host, "plugin:app|name").text, "\"vortaviewer\"");
  EXPECT_EQ(run(host, "plugin:app|version").text, "\"1.8.5\"");
  EXPECT_EQ(run(host, "plugin:window|set_fullscreen", R"({"value":true})").text, "null");
  EXPECT_EQ(run(host, "plugin:window|is_fullscreen").text, "true");
  // A missing value is a failure; it does not count as false.
  EXPECT_EQ(run(host, "plugin:window|set_fullscreen", "{}").kind, lib::CommandReply::Kind::Failure);
  // Built-ins take their arguments as the program's commands do, with the same refusals.
  EXPECT_EQ(run(host, "plugin:window|set_fullscreen", R"({"value":"yes"})").text,
            "invalid args `value` for command `set_fullscreen`: invalid type: string \"yes\", expected a boolean");
  EXPECT_EQ(run(host, "plugin:opener|open_url", "{}").text,
            "invalid args `url` for command `open_url`: command open_url missing required key url");
  EXPECT_EQ(run(host, "plugin:window|set_theme", R"({"value":"dark"})").text, "null");
  EXPECT_EQ(host.theme_value, "dark");
  EXPECT_EQ(run(host, "plugin:window|set_theme", R"({"value":"purple"})").text,
            "invalid args `value` for command `set_theme`: unknown theme purple");
  // popup passes the grant check but ends in a refusal of its own, so its text differs from the
  // ACL one.
  EXPECT_EQ(run(host, "plugin:menu|popup").text, "plugin:menu|popup is not supported by this shell");
}

TEST(Builtins, ConfirmationDialogAnswersTheChoice) {
  FakeHost host;
  auto yes = run(host, "plugin:dialog|message",
                 R"({"message":"지울까요?","title":"삭제","kind":"warning","okLabel":"지우기","cancelLabel":"취소"})");
  EXPECT_EQ(yes.text, "true");
  ASSERT_EQ(host.scripted.seen.size(), 1u);
  // Copied on purpose: the second dialog appends to seen and may reallocate it, which would leave
  // a reference dangling by the time zenity_message_args reads the request.
  const auto request = host.scripted.seen[0];
  EXPECT_EQ(request.text, "지울까요?");
  EXPECT_EQ(request.buttons, MessageButtons::OkCancel);
  EXPECT_EQ(request.kind, MessageKind::Warning);
  host.scripted.answer = false;
  EXPECT_EQ(run(host, "plugin:dialog|message", R"({"message":"m","cancelLabel":"아니요"})").text, "false");
  auto args = zenity_message_args(request);
  EXPECT_EQ(args[0], "zenity");
  EXPECT_NE(std::ranges::find(args, "--text=지울까요?"), args.end());
  // Without this option zenity reads the text as Pango markup, and a message holding an ampersand
  // or an angle bracket would not show as written.
  EXPECT_NE(std::ranges::find(args, "--no-markup"), args.end());
}

TEST(Builtins, OpenerScopeAndPageLogLines) {
  FakeHost host;
  EXPECT_EQ(run(host, "plugin:opener|open_url", R"({"url":"https://a.example/"})").text, "null");
  EXPECT_EQ(run(host, "plugin:opener|open_url", R"({"url":"mailto:a@b.example"})").text, "null");
  EXPECT_EQ(run(host, "plugin:opener|open_url", R"({"url":"file:///etc/passwd"})").text,
            "Not allowed to open url file:///etc/passwd");
  EXPECT_EQ(run(host, "plugin:opener|open_url", R"({"url":"--help"})").text, "Not allowed to open url --help");
  std::vector<std::string> lines;
  lib::set_log_sink([&](lib::LogLevel level, std::string_view target, std::string_view message) {
    lines.push_back(std::to_string(int(level)) + std::string(target) + std::string(message));
  });
  run(host, "plugin:log|log", R"({"level":"error","message":"boom"})");
  // The page may give the level as a name or as a number, and its numbers are not those of
  // LogLevel: 4 arrives in the sink as 1, while the name error arrives as 0.
  run(host, "plugin:log|log", R"({"level":4,"message":"careful"})");
  // The sink refers to the local vector, so it is taken out before lines goes out of scope.
  lib::set_log_sink(nullptr);
  EXPECT_EQ(lines, (std::vector<std::string>{"0webviewboom", "1webviewcareful"}));
}

}  // namespace
}  // namespace app::shell
