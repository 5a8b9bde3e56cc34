#pragma once
// The one entry of the page's commands: picks a command by name, takes its arguments out of the JSON
// object with exact refusal texts, adds the injected values, runs the body inline or as a task, and
// answers once with JSON text, raw bytes or a failure text.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/base/app_handle.hpp"

namespace app::lib {

class OpenTicket;

// What the page sent: the object of named arguments, or raw bytes.
using CommandPayload = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

// The one answer of a call.
struct CommandReply {
  enum class Kind { Json, Bytes, Failure };
  Kind kind = Kind::Json;
  std::string text;                 // JSON text, or the failure text
  std::vector<std::uint8_t> bytes;  // Kind::Bytes only

  static CommandReply json(const nlohmann::ordered_json& value);
  static CommandReply raw(std::vector<std::uint8_t> bytes);
  static CommandReply failure(std::string text);
};
using Responder = std::function<void(CommandReply)>;

// Where asynchronous commands run: a small pool of workers and a pool for blocking work. Each task gets a
// number; `failed` receives the runtime's text when the task throws instead of returning.
class AsyncRuntime {
 public:
  virtual ~AsyncRuntime() = default;
  virtual void spawn(std::function<void()> task, std::function<void(std::string)> failed) = 0;
  virtual void spawn_blocking(std::function<void()> work, std::function<void(std::string)> failed) = 0;
};

// The runtime's texts for work that ended abnormally.
std::string task_panic_text(std::uint64_t id, const std::optional<std::string>& message);
std::string task_cancelled_text(std::uint64_t id);

// Takes named arguments out of a payload; every refusal is the full failure text the page receives.
class CommandArgs {
 public:
  CommandArgs(std::string_view command, const CommandPayload& payload) : command_(command), payload_(payload) {}
  std::expected<std::string, std::string> text(std::string_view key) const;
  std::expected<std::optional<std::string>, std::string> optional_text(std::string_view key) const;
  std::expected<float, std::string> number(std::string_view key) const;
  std::expected<std::vector<std::string>, std::string> texts(std::string_view key) const;

 private:
  std::expected<const nlohmann::json*, std::string> lookup(std::string_view key, bool optional) const;
  std::string refuse(std::string_view key, std::string_view reason) const;
  std::string command_;
  const CommandPayload& payload_;
};

using JsonResult = std::expected<nlohmann::ordered_json, std::string>;
using BytesResult = std::expected<std::vector<std::uint8_t>, std::string>;

// The bodies the dispatcher calls, each with its values in the command's fixed order. Managed states are
// reached through the handle. An unset body answers a failure naming the command. The two opens get their
// place among the opens (taken when the call arrives) and load on the pool.
struct CommandBodies {
  std::function<JsonResult(const std::string& path, AppHandle&, OpenTicket&)> open_epub;
  std::function<JsonResult(const std::string& file, AppHandle&, OpenTicket&)> library_open;
  std::function<JsonResult(const std::string& file, AppHandle&)> library_remove;
  std::function<JsonResult(AppHandle&)> wipe_app_data;
  std::function<JsonResult(AppHandle&)> initial_page;
  std::function<JsonResult(AppHandle&)> initial_deep_link;
  std::function<JsonResult()> take_open_error;
  std::function<JsonResult(AppHandle&)> annots_load;
  std::function<JsonResult(const std::string& json, AppHandle&)> annots_save;
  std::function<JsonResult(AppHandle&)> tts_list_voices;
  std::function<JsonResult(const std::string& url, const std::optional<std::string>& sha, AppHandle&)>
      open_epub_url;
  std::function<JsonResult(const std::vector<std::string>& extensions, AppHandle&)> pick_publication;
  std::function<JsonResult(AppHandle&)> pick_image;
  // library_list in its three steps: the books folder and the open book's path on the worker, the scan on
  // the pool.
  std::function<std::expected<std::filesystem::path, std::string>(AppHandle&)> books_dir;
  std::function<std::optional<std::filesystem::path>(AppHandle&)> open_book_path;
  std::function<JsonResult(const std::filesystem::path& books, const std::optional<std::filesystem::path>& open)>
      scan_library;
  // upload_events: the address is made on the worker, the POST runs on the pool.
  std::function<std::expected<std::string, std::string>()> upload_address;
  std::function<JsonResult(const std::string& address, const std::string& batch)> upload_post;
  std::function<JsonResult(AppHandle&, const std::string& id)> tts_install_voice;
  std::function<JsonResult(AppHandle&, const std::string& id)> tts_remove_voice;
  std::function<BytesResult(AppHandle&, const std::string& id, const std::string& text, float speed,
                            const std::string& lang)>
      tts_synthesize;
};

// The failure of a command whose body is not part of this build.
std::string unavailable_command_text(std::string_view command);

class Dispatcher {
 public:
  Dispatcher(CommandBodies bodies, AppHandle& app, AsyncRuntime& runtime)
      : bodies_(std::move(bodies)), app_(app), runtime_(runtime) {}

  // Takes charge of the call and answers it through `respond` (now or later), or gives false when the name
  // is none of the commands; the caller then refuses it with not_found_text.
  bool dispatch(std::string_view name, CommandPayload payload, Responder respond);

  static std::string not_found_text(std::string_view name);
  // The eighteen command names.
  static const std::vector<std::string_view>& command_names();

 private:
  CommandBodies bodies_;
  AppHandle& app_;
  AsyncRuntime& runtime_;
};

// Bodies of this build's library side; the read-aloud and link bodies are added by the caller when present.
CommandBodies library_command_bodies();

}  // namespace app::lib
