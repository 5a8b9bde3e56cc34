#pragma once
// The table of the page's commands: name, thread and how each takes its values and runs its body.

#include <string_view>

#include "lib/commands/dispatcher.hpp"

namespace app::lib {

// Main: the values are taken on the thread that delivered the call, and the body runs there too, except
// for the opens, which take their place among the opens there and then load on the pool.
enum class CommandThread { Main, Worker, Pool };

struct CommandContext {
  const CommandBodies& bodies;
  AppHandle& app;
  AsyncRuntime& runtime;
};

struct CommandEntry {
  std::string_view name;
  CommandThread thread;
  // Takes the values, runs the body (handing blocking work to the pool where the table says so) and answers.
  void (*run)(const CommandContext&, const CommandPayload&, const Responder&);
};

const std::vector<CommandEntry>& command_table();
// Exact, case-sensitive match; nothing for an unknown name.
const CommandEntry* find_command(std::string_view name);

}  // namespace app::lib
