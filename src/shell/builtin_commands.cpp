/*
 * Answers the page's calls to the shell itself, whose keys look like "plugin:window|title". A key
 * passes two tables in order: the grants say whether the window may call it, the handlers whether
 * there is code for it. A handler reads its arguments through CommandArgs, reaches the window,
 * dialogs and URL opener through BuiltinHost, and returns one reply, which run_builtin passes to
 * the responder. Both tables are built on first use and stay unchanged, so a new command needs an
 * entry in each.
 */
#include "shell/builtin_commands.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <map>

#include "lib/base/log.hpp"
#include "shell/platform/user_dirs.hpp"

namespace app::shell {
namespace {

using Json = nlohmann::json;
using lib::CommandReply;

struct Group {
  // The part of the key between "plugin:" and "|". Names must be unique, because builtin_granted
  // looks no further than the first group that matches.
  std::string_view name;
  std::vector<std::string_view> commands;
};

// The commands granted to window `main`, by group.
const std::vector<Group>& grants() {
  // Wider than the handler table on purpose of the lookup order: a name listed here without a
  // handler, such as "popup" of "menu", is answered as not supported, while an unlisted one gets
  // the ACL refusal.
  static const std::vector<Group> groups = {
      {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
               "supports_multiple_windows", "version", "shell_version"}},
      {"dialog", {"message", "open", "save"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"log", {"log"}},
      {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
                "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
                "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                "set_text", "text"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                "resolve_directory"}},
      {"resources", {"close"}},
      {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
                "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
                "set_visible"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window", {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
                  "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
                  "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
                  "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
                  "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier",
                  "set_fullscreen", "set_theme", "theme", "title"}},
  };
  return groups;
}

// For host calls that have no result of their own: success becomes a JSON null, an error becomes a
// failure with the host's text.
CommandReply from(const std::expected<void, std::string>& done) {
  return done ? CommandReply::json(nullptr) : CommandReply::failure(done.error());
}

// A refused argument answers its refusal; otherwise the taken value goes on.
template <class T, class Then>
CommandReply with(const std::expected<T, std::string>& taken, Then then) {
  if (!taken) return CommandReply::failure(taken.error());
  // `then` receives a reference into the caller's temporary, so it must be done with the value
  // when it returns and must not store the reference.
  return then(*taken);
}

lib::LogLevel page_level(const Json& level) {
  // The page's levels: 1 trace, 2 debug, 3 info, 4 warn, 5 error (or their names).
  if (level.is_number_integer()) {
    // Integers outside 1 to 5 count as trace, so both 0 and 9 do, whereas an unknown name further
    // down counts as info.
    switch (level.get<int>()) {
      case 5: return lib::LogLevel::Error;
      case 4: return lib::LogLevel::Warn;
      case 3: return lib::LogLevel::Info;
      case 2: return lib::LogLevel::Debug;
      default: return lib::LogLevel::Trace;
    }
  }
  // Anything that is neither an integer nor a text, such as null or 3.5, is treated as "info".
  std::string name = level.is_string() ? level.get<std::string>() : "info";
  if (name == "error") return lib::LogLevel::Error;
  if (name == "warn") return lib::LogLevel::Warn;
  if (name == "debug") return lib::LogLevel::Debug;
  if (name == "trace") return lib::LogLevel::Trace;
  return lib::LogLevel::Info;
}

using Handler = std::function<CommandReply(const lib::CommandArgs&, BuiltinHost&)>;

// Keyed by the full key, prefix included. The transparent std::less<> lets run_builtin search with
// a string_view without building a string. The table outlives any single call, so handlers capture
// nothing and get the host as a parameter.
const std::map<std::string, Handler, std::less<>>& handlers() {
  static const std::map<std::string, Handler, std::less<>> table = {
      {"plugin:app|name", [](const lib::CommandArgs&, BuiltinHost&) { return CommandReply::json(kProductName); }},
      {"plugin:app|version", [](const lib::CommandArgs&, BuiltinHost&) { return CommandReply::json(kProductVersion); }},
      {"plugin:app|identifier", [](const lib::CommandArgs&, BuiltinHost&) { return CommandReply::json(platform::kAppIdentifier); }},
      {"plugin:app|shell_version", [](const lib::CommandArgs&, BuiltinHost&) { return CommandReply::json("1.0.0"); }},
      {"plugin:app|supports_multiple_windows", [](const lib::CommandArgs&, BuiltinHost&) { return CommandReply::json(false); }},
      {"plugin:app|bundle_type", [](const lib::CommandArgs&, BuiltinHost&) { return CommandReply::json(nullptr); }},
      // Listeners live in the page's bridge; the native side has nothing to register.
      {"plugin:event|listen", [](const lib::CommandArgs&, BuiltinHost&) { return CommandReply::json(0); }},
      {"plugin:event|unlisten", [](const lib::CommandArgs&, BuiltinHost&) { return CommandReply::json(nullptr); }},
      {"plugin:window|title", [](const lib::CommandArgs&, BuiltinHost&) { return CommandReply::json(kProductName); }},
      {"plugin:window|is_fullscreen",
       [](const lib::CommandArgs&, BuiltinHost& host) {
         // An expected value: either the window's state or the reason it could not be read, which
         // goes to the page as a failure.
         auto on = host.is_fullscreen();
         return on ? CommandReply::json(*on) : CommandReply::failure(on.error());
       }},
      {"plugin:window|set_fullscreen",
       [](const lib::CommandArgs& args, BuiltinHost& host) {
         // A refused "value" answers at once and the window is not touched; the inner function
         // runs only with a real boolean.
         return with(args.boolean("value"), [&](bool on) { return from(host.set_fullscreen(on)); });
       }},
      {"plugin:window|set_theme",
       [](const lib::CommandArgs& args, BuiltinHost& host) {
         // Three cases: no theme given is passed on to the host as an empty optional, "light" and
         // "dark" are passed on as they are, and another text such as "sepia" is refused before
         // the host is called.
         return with(args.optional_text("value"), [&](const std::optional<std::string>& theme) {
           if (theme && *theme != "light" && *theme != "dark")
             return CommandReply::failure(args.refuse("value", "unknown theme " + *theme));
           return from(host.set_theme(theme));
         });
       }},
      {"plugin:window|theme",
       [](const lib::CommandArgs&, BuiltinHost& host) { return CommandReply::json(host.theme().value_or("light")); }},
      {"plugin:dialog|message",
       [](const lib::CommandArgs& args, BuiltinHost& host) {
         // Holds the first refusal met while the arguments are read. Reading goes on with
         // fallbacks, and the single check before the dialog opens covers all of them, so a new
         // text_of call must stay above that check.
         std::optional<std::string> refusal;
         auto text_of = [&](const char* key, std::string fallback) {
           auto value = args.optional_text(key);
           // Two layers: the outer one is empty when the argument was refused, the inner one when
           // it was not given. Only a text present in both is used; otherwise the fallback is.
           if (!value && !refusal) refusal = value.error();
           return value && *value ? **value : fallback;
         };
         platform::MessageRequest request;
         std::string kind = text_of("kind", "info");
         // Unknown kinds are not refused but shown as Info.
         request.kind = kind == "error" ? platform::MessageKind::Error : kind == "warning" ? platform::MessageKind::Warning : platform::MessageKind::Info;
         std::string buttons = text_of("buttons", "");
         request.ok_label = text_of("okLabel", "");
         request.cancel_label = text_of("cancelLabel", "");
         // "YesNo" wins even when a cancel label is given. Otherwise a cancel label alone is
         // enough for two buttons: empty `buttons` with the label "Later" gives OkCancel, and
         // without a label gives Ok. The label must therefore be read before this line.
         request.buttons = buttons == "YesNo" ? platform::MessageButtons::YesNo
                           : buttons == "OkCancel" || !request.cancel_label.empty() ? platform::MessageButtons::OkCancel
                                                                                    : platform::MessageButtons::Ok;
         request.title = text_of("title", std::string(kProductName));
         request.text = text_of("message", "");
         if (refusal) return CommandReply::failure(*refusal);
         return CommandReply::json(host.dialogs().message(request));
       }},
      {"plugin:log|log",
       [](const lib::CommandArgs& args, BuiltinHost&) {
         // The page logs any value; a text goes in as it is, anything else as its JSON.
         const Json& message = args.raw("message");
         const Json& level = args.raw("level");
         // A null level is logged as 3, info. A message that is an object is written as its JSON,
         // for example {"a":1}.
         lib::log(page_level(level.is_null() ? Json(3) : level), "webview",
                  message.is_string() ? message.get<std::string>() : message.dump());
         return CommandReply::json(nullptr);
       }},
      {"plugin:opener|open_url",
       [](const lib::CommandArgs& args, BuiltinHost& host) {
         return with(args.text("url"), [&](const std::string& url) { return from(host.open_url(url)); });
       }},
  };
  return table;
}

}  // namespace

std::string acl_refusal(std::string_view key) { return "Command " + std::string(key) + " not allowed by ACL"; }

bool builtin_granted(std::string_view key) {
  if (!key.starts_with("plugin:")) return false;
  key.remove_prefix(7);
  // For "plugin:window|title" the key is now "window|title", which splits into "window" and
  // "title". Only the first bar splits; a second one would stay in the command, which then matches
  // no granted name.
  auto bar = key.find('|');
  if (bar == std::string_view::npos) return false;
  auto group = key.substr(0, bar);
  auto command = key.substr(bar + 1);
  for (const auto& g : grants())
    if (g.name == group) return std::ranges::find(g.commands, command) != g.commands.end();
  return false;
}

void run_builtin(std::string_view key, const lib::CommandPayload& payload, const lib::Responder& respond,
                 BuiltinHost& host) {
  // The grant is checked before the handler is looked up, so a handler alone never makes a command
  // callable. Each path through this function calls `respond` exactly once, and the early ones
  // return right after it.
  if (!builtin_granted(key)) return respond(CommandReply::failure(acl_refusal(key)));
  auto it = handlers().find(key);
  if (it == handlers().end())
    return respond(CommandReply::failure(std::string(key) + " is not supported by this shell"));
  // The command's own name (after "|") is what a refusal names, as for the program's commands.
  respond(it->second(lib::CommandArgs(key.substr(key.find('|') + 1), payload), host));
}

}  // namespace app::shell
