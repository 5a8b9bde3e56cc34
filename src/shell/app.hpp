#pragma once
// The program's run: single instance, logging, managed states, the dispatcher, the window and the event
// loop, in the order start-up needs them.

#include <functional>
#include <string>
#include <vector>

#include "lib/base/app_handle.hpp"
#include "lib/commands/command_table.hpp"
#include "shell/asset_table.hpp"

namespace app::shell {

struct RunOptions {
  std::vector<std::string> args;  // the program path first
  lib::CommandTable commands;  // every command of this build, registered once
  // Registers the managed states in their fixed order (open-book slot, picked paths, voice cache, locks).
  std::function<void(lib::ManagedStates&)> register_states;
  const AssetTable* assets = nullptr;
  // Bytes of the sample book placed into an empty library on a first run; empty for none.
  std::function<std::string()> sample_book;
};

// Runs the program; gives the process's exit code (0 when the window closes, 101 on a fatal start-up
// failure, 0 for a second start that handed over).
int run(RunOptions options);

}  // namespace app::shell
