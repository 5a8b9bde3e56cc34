// vortaviewer: a reader of electronic publications. The entry wires the command bodies of this build and
// the managed states into the shell and runs it.

#include <optional>
#include <string>
#include <vector>

#include "lib/commands/dispatcher.hpp"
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

using app::lib::JsonResult;

#ifdef VV_HAVE_TTS
JsonResult as_null(std::expected<void, std::string> done) {
  if (!done) return std::unexpected(done.error());
  return nullptr;
}

void add_read_aloud(app::lib::CommandBodies& bodies) {
  bodies.tts_list_voices = [](app::lib::AppHandle& app) { return app::tts::tts_list_voices(app); };
  bodies.tts_install_voice = [](app::lib::AppHandle& app, const std::string& id) {
    return as_null(app::tts::tts_install_voice(app, id));
  };
  bodies.tts_remove_voice = [](app::lib::AppHandle& app, const std::string& id) {
    return as_null(app::tts::tts_remove_voice(app, id));
  };
  bodies.tts_synthesize = [](app::lib::AppHandle& app, const std::string& id, const std::string& text, float speed,
                             const std::string& lang) { return app::tts::tts_synthesize(app, id, text, speed, lang); };
}
#endif

int app_main() {
  app::shell::RunOptions options;
  options.args = app::lib::process_args();
  options.bodies = app::lib::library_command_bodies();
#ifdef VV_HAVE_TTS
  add_read_aloud(options.bodies);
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
