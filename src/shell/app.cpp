/*
 * Runs the program from its start checks to process exit. After the assets and user folders are
 * checked, ShellApp claims the single-instance role, sets up log, signals and states, and posts
 * the window set-up to the main loop. From then on, page calls come in through the web view's
 * hooks and go to built-in commands or the dispatcher, while links and second starts are posted to
 * the loop. When the loop ends, the browser is shut down and the exit code is handed back.
 */
#include "shell/app.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>

#include "customer_config/customer_config.hpp"
#include "lib/base/log.hpp"
#include "lib/commands/dispatcher.hpp"
#include "lib/library/current_book.hpp"
#include "lib/library/library_folder.hpp"
#include "lib/net/deep_links.hpp"
#include "lib/net/links.hpp"
#include "lib/serve/epub_protocol.hpp"
#include "lib/window/window_switches.hpp"
#include "shell/platform/async_runtime.hpp"
#include "shell/webview/browser.hpp"
#include "shell/builtin_commands.hpp"
#include "shell/platform/end_signals.hpp"
#include "shell/platform/log_file.hpp"
#include "shell/platform/main_loop.hpp"
#include "shell/platform/single_instance.hpp"
#include "shell/platform/url_opener.hpp"
#include "shell/platform/user_dirs.hpp"
#include "shell/webview/webview.hpp"
#include "shell/platform/x11_hints.hpp"

namespace app::shell {
namespace {

// The wiring of the two halves of the shell.
using namespace platform;
using namespace webview;

constexpr int kFatalExit = 101;

std::string missing_browser_text() {
  return "Could not find Chromium, the web view this program shows its window with.\n"
         "Please make sure it is installed, for example with: sudo apt-get install chromium";
}

// The application handle and the host of the shell's own commands, over the one window.
class ShellApp final : public lib::AppHandle, public BuiltinHost {
 public:
  // The dispatcher takes the commands out of options_ and refers to runtime_. Members are built in
  // the order of their declaration, so both must stay declared before dispatcher_.
  ShellApp(RunOptions options, UserDirs dirs)
      : options_(std::move(options)), dirs_(std::move(dirs)), dispatcher_(std::move(options_.commands), *this, runtime_) {}

  // AppHandle
  std::expected<std::filesystem::path, std::string> local_data_dir() const override { return dirs_.local; }
  std::expected<std::filesystem::path, std::string> roaming_data_dir() const override { return dirs_.roaming; }
  void emit(std::string_view event, const nlohmann::json& payload) override {
    // Events sent before the window exists are dropped, not queued.
    if (view_) view_->emit(event, payload);
  }
  std::vector<std::string> args() const override { return options_.args; }
  void focus_main_window() override {
    if (view_) view_->focus();
  }
  void request_exit(int code) override {
    // quit() answers false once the loop has ended; the request then leaves just a log line.
    if (!loop_.quit(code)) lib::log(lib::LogLevel::Error, "shell", "failed to exit: the event loop has ended");
  }
  lib::ManagedStates& states() override { return states_; }
  std::optional<std::filesystem::path> pick_file(std::string_view filter_name,
                                                 const std::vector<std::string>& extensions) override {
    return dialogs_.pick_file(std::string(filter_name), extensions);
  }

  // BuiltinHost
  std::expected<void, std::string> set_fullscreen(bool on) override { return view_->set_fullscreen(on); }
  // Built-in commands arrive through a hook of the view itself, so view_ is already set when
  // on_call leads here.
  std::expected<bool, std::string> is_fullscreen() override { return view_->is_fullscreen(); }
  std::expected<void, std::string> set_theme(const std::optional<std::string>& theme) override {
    return view_->set_theme(theme);
  }
  std::optional<std::string> theme() override { return view_->theme(); }
  Dialogs& dialogs() override { return dialogs_; }
  std::expected<void, std::string> open_url(const std::string& url) override { return shell::open_url(url); }

  int run();

 private:
  std::expected<void, std::string> setup_app();
  std::expected<void, std::string> create_window();
  void remove_partial_downloads(const std::filesystem::path& books);
  void place_sample_book(const std::filesystem::path& books);
  void on_call(const std::string& name, lib::CommandPayload payload, lib::Responder respond);

  RunOptions options_;
  UserDirs dirs_;
  MainLoop loop_;
  TaskRuntime runtime_;
  lib::ManagedStates states_;
  ZenityDialogs dialogs_;
  lib::Dispatcher dispatcher_;
  std::unique_ptr<WebView> view_;
  std::unique_ptr<RotatingLog> log_;
  std::unique_ptr<SingleInstance> instance_;
  std::unique_ptr<EndSignals> end_signals_;
};

// Routes one page call. The message dialog goes to a pool thread, other "plugin:" names run at
// once as built-ins, and the rest goes to the dispatcher.
void ShellApp::on_call(const std::string& name, lib::CommandPayload payload, lib::Responder respond) {
  // A message dialog waits for a person; it must not hold the thread that answers everything else.
  if (name == "plugin:dialog|message") {
    // The task outlives this call, so it holds the payload by shared pointer and its own copies of
    // name and respond.
    auto shared = std::make_shared<lib::CommandPayload>(std::move(payload));
    return runtime_.spawn_blocking([this, name, shared, respond] { run_builtin(name, *shared, respond, *this); },
                                   [respond](std::string failure) { respond(lib::CommandReply::failure(failure)); });
  }
  if (name.starts_with("plugin:")) return run_builtin(name, payload, respond, *this);
  // respond is passed without a move because it is needed again when the dispatcher does not know
  // the name.
  if (!dispatcher_.dispatch(name, std::move(payload), respond))
    respond(lib::CommandReply::failure(lib::Dispatcher::not_found_text(name)));
}

// Finds the browser, wires the hooks and starts the view. A missing browser is shown in a dialog
// as well as returned, since no window exists yet to tell the user.
std::expected<void, std::string> ShellApp::create_window() {
  auto browser = find_browser();
  if (!browser) {
    dialogs_.message({"Error", missing_browser_text(), MessageKind::Error, MessageButtons::Ok, "", ""});
    return std::unexpected("Chromium was not found (install it with: apt-get install chromium)");
  }
  WebViewHooks hooks;
  hooks.serve_epub = [this](const lib::EpubRequest& request) { return lib::serve_epub_request(*this, request); };
  hooks.on_call = [this](const std::string& name, lib::CommandPayload payload, lib::Responder respond) {
    on_call(name, std::move(payload), std::move(respond));
  };
  hooks.open_external = [](const std::string& url) {
    if (auto opened = shell::open_url(url); !opened) lib::log_warn(opened.error());
  };
  // Closing the window ends the main loop, and its code becomes the result of loop_.run().
  hooks.on_closed = [this](int code) { loop_.quit(code); };
  view_ = std::make_unique<WebView>(loop_, *options_.assets, std::move(hooks));
  WebViewOptions view_options;
  view_options.browser = *browser;
  view_options.profile = dirs_.local / "webview";
  view_options.title = std::string(kProductName);
  std::error_code ec;
  // The folder must exist for the browser's output file; an error here is ignored and start() goes
  // ahead.
  std::filesystem::create_directories(dirs_.local / "logs", ec);
  view_options.output = dirs_.local / "logs" / "webview.log";
  view_options.extra_args = extra_browser_args();
  view_options.nofocus = lib::nofocus_mode();
  if (auto started = view_->start(view_options); !started) return started;
  // The hints are applied by process id, so they have to wait until the browser has started.
  if (view_options.nofocus) apply_nofocus_hints(view_->browser_pid());
  return {};
}

void ShellApp::remove_partial_downloads(const std::filesystem::path& books) {
  std::error_code ec;
  // On an error the iterator equals the end, so an absent folder means no rounds at all.
  for (std::filesystem::directory_iterator it(books, ec), end; !ec && it != end; it.increment(ec)) {
    // Kept apart from ec so that one file that cannot be removed does not end the sweep.
    std::error_code ignored;
    if (lib::is_part_file(it->path()) && !it->is_directory(ignored)) std::filesystem::remove(it->path(), ignored);
  }
}

void ShellApp::place_sample_book(const std::filesystem::path& books) {
  if (!options_.sample_book) return;
  std::string bytes = options_.sample_book();
  // An empty text stands for no sample in this build, as the supplier in main returns one when the
  // lookup fails.
  if (bytes.empty()) return;
  std::ofstream out(books / "vortaviewer-sample.epub", std::ios::binary);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  // A failed write is only logged; the program starts without the sample.
  if (!out) lib::log_warn("sample book could not be placed in " + books.string());
}

// Runs as the first job on the main loop. A failure to create the window or to apply the requested
// size is returned and ends the program, while a books folder that cannot be had just skips the
// clean-up and the sample.
std::expected<void, std::string> ShellApp::setup_app() {
  lib::log_info(pubcore::customer_config::config_diagnostics());
  // Asked before any later step could create the folder; asked afterwards, a first start could
  // look like a later one and get no sample book.
  bool first_run = !std::filesystem::exists(dirs_.local / "books");
  if (auto created = create_window(); !created) return created;
  if (auto books = lib::books_dir(*this)) {
    remove_partial_downloads(*books);
    if (first_run) place_sample_book(*books);
  }
  if (auto size = lib::window_size_arg(options_.args))
    if (auto resized = view_->set_inner_size(size->width, size->height); !resized) return resized;
  // Posting moves the work onto the main loop, whichever thread delivers the link. The payload is
  // copied because the job runs after this callback returns.
  states_.get<lib::DeepLinks>().subscribe([this](const std::string& payload) {
    loop_.post([this, payload] { lib::handle_open_urls(*this, payload); });
  });
  return {};
}

// The order of steps matters: role, log, signals, states, listener, then the loop. Each step uses
// what was set up before it, and the code after loop_.run() takes down the browser before the
// instance listener.
int ShellApp::run() {
  // Hand-over first: a second start ends before it logs anything or shows a window.
  instance_ = std::make_unique<SingleInstance>(dirs_.runtime);
  std::error_code ec;
  // With an error code given, an unreadable working directory becomes an empty text instead of an
  // exception.
  HandOver self{options_.args, std::filesystem::current_path(ec).string()};
  auto role = instance_->acquire(self);
  if (!role) {
    std::cerr << "running the application failed: " << role.error() << "\n";
    return kFatalExit;
  }
  // The running instance has been given the arguments, so the second start counts as a success.
  if (*role == SingleInstance::Role::Secondary) return 0;

  LogSettings log_settings;
  log_settings.folder = dirs_.local / "logs";
  log_ = std::make_unique<RotatingLog>(log_settings);
  log_->open();
  // The sink writes through log_, which therefore has to be created and opened first.
  lib::set_log_sink([this](lib::LogLevel level, std::string_view target, std::string_view message) {
    log_->write(level, target, message);
  });
  // The configuration loader is part of the publication model, which has no log of its own.
  pubcore::customer_config::set_warning_sink([](std::string_view line) {
    lib::log(lib::LogLevel::Warn, "pubcore::customer_config", line);
  });

  // Asked to end from outside: the loop ends and the browser is closed below, as when the window closes.
  end_signals_ = std::make_unique<EndSignals>([this](int signal) {
    lib::log_info("ending on signal " + std::to_string(signal));
    // Follows the shell convention of 128 plus the signal number: SIGTERM, 15, gives 143.
    loop_.quit(128 + signal);
  });

  // setup_app subscribes to DeepLinks, so the state must be there before the posted set-up runs.
  states_.manage<lib::DeepLinks>(options_.args);
  if (options_.register_states) options_.register_states(states_);

  instance_->listen([this](HandOver message) {
    // The message is copied into the job so that window work happens on the loop and not in the
    // listener's callback.
    loop_.post([this, message] { lib::on_second_instance(*this, message.args, message.cwd); });
  });

  int exit_code = 0;
  // Capturing exit_code by reference works because this function stays in loop_.run() while the
  // job runs.
  loop_.post([this, &exit_code] {
    if (auto ready = setup_app(); !ready) {
      std::cerr << "Failed to setup app: error encountered during setup hook: " << ready.error() << "\n";
      lib::log_error("Failed to setup app: error encountered during setup hook: " + ready.error());
      exit_code = kFatalExit;
      loop_.quit(kFatalExit);
    }
  });
  int code = loop_.run();
  if (view_) view_->shutdown();
  instance_->stop();
  // A failed set-up wins over the loop's own code, which another quit() may have supplied.
  return exit_code ? exit_code : code;
}

// The application context: what the window needs before it exists. Built on its own thread with a deep
// stack; nothing in it may fail for a sound build.
std::expected<void, std::string> build_app_context(const AssetTable& assets) {
  if (!assets.lookup("/index.html")) return std::unexpected("the embedded front end has no /index.html");
  return {};
}

// The job lives on this stack frame and the new thread writes its result there; the join below
// must come before any use of the result or the return.
std::expected<void, std::string> run_on_context_thread(const AssetTable& assets) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u * 1024 * 1024);
  struct Job {
    const AssetTable* assets;
    std::expected<void, std::string> result;
  } job{&assets, {}};
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        // Linux allows thread names of at most 15 characters, which this one fills exactly.
        pthread_setname_np(pthread_self(), "app-context-bui");
        j->result = build_app_context(*j->assets);
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  // pthread_create returns its error number and does not set errno, so rc goes to strerror.
  if (rc != 0) return std::unexpected("unable to create thread with 8MiB stack: " + std::string(std::strerror(rc)));
  pthread_join(thread, nullptr);
  if (!job.result) return std::unexpected("the generated application context failed during its creation: " + job.result.error());
  return {};
}

}  // namespace

// Checks what can fail without a window first, then hands over to ShellApp. Failures up to there
// go to standard error, as the log is not open yet. This function does not return normally after
// the app has run.
int run(RunOptions options) {
  if (!options.assets) options.assets = &embedded_assets();
  if (auto context = run_on_context_thread(*options.assets); !context) {
    std::cerr << context.error() << "\n";
    return kFatalExit;
  }
  auto dirs = user_dirs();
  if (!dirs) {
    std::cerr << "running the application failed: " << dirs.error() << "\n";
    return kFatalExit;
  }
  auto app = std::make_unique<ShellApp>(std::move(options), std::move(*dirs));
  int code = app->run();
  // _exit skips the usual flushing of stdio buffers, so both streams are flushed by hand. It also
  // skips destructors, which is why ShellApp::run has to shut down the browser itself.
  std::fflush(stdout);
  std::fflush(stderr);
  // Pool threads may still be inside long work; the process ends without waiting for them.
  _exit(code);
}

}  // namespace app::shell
