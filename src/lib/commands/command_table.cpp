/*
 * Keeps commands in registration order and finds them by a linear search on the name.
 */
#include "lib/commands/command_table.hpp"

#include <algorithm>
#include <stdexcept>

namespace app::lib {

void CommandTable::insert(Command command) {
  if (find(command.name)) throw std::logic_error("command " + command.name + " registered twice");
  commands_.push_back(std::move(command));
}

// The pointer leads into the vector, so a later insert may invalidate it.
const Command* CommandTable::find(std::string_view name) const {
  auto it = std::ranges::find(commands_, name, &Command::name);
  return it == commands_.end() ? nullptr : &*it;
}

}  // namespace app::lib
