#pragma once
// The one entry of the page's commands: picks a registered command by name and has it take its
// arguments, run its body inline or as a task, and answer once with JSON text, raw bytes or a failure.

#include <string>
#include <string_view>

#include "lib/base/app_handle.hpp"
#include "lib/commands/async_runtime.hpp"
#include "lib/commands/command_args.hpp"
#include "lib/commands/command_reply.hpp"
#include "lib/commands/command_table.hpp"

namespace app::lib {

class Dispatcher {
 public:
  Dispatcher(CommandTable commands, AppHandle& app, AsyncRuntime& runtime)
      : commands_(std::move(commands)), app_(app), runtime_(runtime) {}

  // Takes charge of the call and answers it through `respond` (now or later), or gives false when the name
  // is none of the commands; the caller then refuses it with not_found_text.
  bool dispatch(std::string_view name, CommandPayload payload, Responder respond);

  static std::string not_found_text(std::string_view name);
  const CommandTable& commands() const { return commands_; }

 private:
  CommandTable commands_;
  AppHandle& app_;
  AsyncRuntime& runtime_;
};

}  // namespace app::lib
