// vortaviewer: a reader of electronic publications. The entry registers the commands and the managed
// states of this build with the shell and runs it.

#include <string>

#include "lib/commands/command_table.hpp"
#include "lib/commands/library_side_commands.hpp"
#include "lib/library/current_book.hpp"
#include "lib/window/window_switches.hpp"
#include "shell/app.hpp"
#include "shell/asset_table.hpp"

#ifdef VV_HAVE_TTS
#include "tts/commands.hpp"
#include "tts/state.hpp"
#endif

namespace app::shell {
const AssetTable& sample_book_files();
}

namespace {

int app_main() {
  app::shell::RunOptions options;
  options.args = app::lib::process_args();
  app::lib::add_library_side_commands(options.commands);
#ifdef VV_HAVE_TTS
  app::tts::add_read_aloud_commands(options.commands);
#endif
  options.register_states = [](app::lib::ManagedStates& states) {
    states.manage<app::lib::CurrentBook>();
    states.manage<app::lib::PickedPaths>();
#ifdef VV_HAVE_TTS
    states.manage<app::tts::TtsCache>();
    states.manage<app::tts::InstallLocks>();
#endif
  };
  options.sample_book = [] {
    return app::shell::sample_book_files().lookup("/vortaviewer-sample.epub").value_or(std::string());
  };
  return app::shell::run(std::move(options));
}

}  // namespace

int main() { return app_main(); }
