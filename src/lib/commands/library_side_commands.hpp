#pragma once
// The fifteen commands whose bodies the library side owns.

#include "lib/commands/command_table.hpp"

namespace app::lib {

void add_library_side_commands(CommandTable& table);

}  // namespace app::lib
