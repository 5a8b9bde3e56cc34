#pragma once
// The real program for end-to-end tests: started with a temporary home and a headless browser, reached
// over a second DevTools connection, with the page's command road open to the test.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/cdp_socket.hpp"
#include "support/patience.hpp"

namespace vv_test {

std::string read_file(const std::filesystem::path& path);

class Program {
 public:
  // Starts the program (or the wrapper named by VV_E2E_PROGRAM) with its output in `output` and
  // `output`.err. An entry of `extra_env` replaces the default of the same name (DISPLAY and
  // VORTAVIEWER_WEBVIEW_ARGS for a browser on a display).
  Program(const std::filesystem::path& home, const std::vector<std::string>& extra_args,
          const std::filesystem::path& output, const std::vector<std::string>& extra_env = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  // The exit code, or nothing when it has not ended in time.
  std::optional<int> wait_exit(std::chrono::milliseconds limit);
  // Sends `signal` to the program (or its wrapper).
  void send_signal(int signal);
  // Sends `signal` to the program's whole process group (it is started as the leader of one), as a
  // logout or a service manager does.
  void send_group_signal(int signal);

 private:
  pid_t pid_ = -1;
};

// Waits until the file at `path` holds `text` at least `times` times; false when it does not after `limit`.
bool wait_for_text(const std::filesystem::path& path, const std::string& text, int times = 1,
                   std::chrono::milliseconds limit = kPatience);

// Lets `time` pass before a check that `what` did NOT happen: nothing signals an absence. The one fixed wait
// of these tests; never a wait for something to happen.
void quiet_for(std::chrono::milliseconds time, const std::string& what);

// A temporary home for one test: data, configuration and runtime folders under one folder.
struct ProgramHome {
  ProgramHome();
  ~ProgramHome();
  std::filesystem::path local() const { return path / "data" / "com.vorta.vortaviewer"; }
  std::filesystem::path books() const { return local() / "books"; }
  std::filesystem::path log() const { return local() / "logs" / "vortaviewer.log"; }
  std::filesystem::path path;
};

// The browser's DevTools port and path from its DevToolsActivePort, read again (the browser creates the file
// before it writes it) until both lines are whole or `deadline` has passed.
std::optional<std::pair<int, std::string>> devtools_address(const std::filesystem::path& port_file,
                                                            std::chrono::steady_clock::time_point deadline);

// Waits for the browser's DevToolsActivePort and attaches to the page showing `url_prefix`; the session
// id, or empty when it has not come within kPatience.
std::string attach(CdpSocket& cdp, const ProgramHome& home, const std::string& url_prefix);

// Waits until the page has loaded and its bridge has its key.
bool wait_for_bridge(CdpSocket& cdp, const std::string& session);

// Reloads the page with a script that runs before the page's own: it keeps the shell's binding and the
// key the page's bridge receives, so the test can call commands as the page does (window.__testInvoke,
// with the Blobs of large arguments in window.__testBlobs by call id), and records every answer (window.__answers) and event (window.__events). A book frame of such a page
// could reach these too, so script-isolation checks run on pages without it.
bool open_command_road(CdpSocket& cdp, const std::string& session);

// An argument the call names as held in a Blob: the page's script that makes the Blob (or anything else
// the shell should be handed for it), and the byte count the call states.
struct BlobArgument {
  std::string name;
  std::string expression;
  long long size = 0;
};

// Evaluates `expression` in the page until it gives `expected` or about `limit` has passed; the last value.
nlohmann::json settle(CdpSocket& cdp, const std::string& session, const std::string& expression,
                      const nlohmann::json& expected, std::chrono::milliseconds limit = kPatience);

// Calls a command as the page does and waits for its recorded answer ({ok, value} or {ok, bytes}); null
// when none came within kPatience.
nlohmann::json invoke(CdpSocket& cdp, const std::string& session, const std::string& command,
                      const nlohmann::json& args, const BlobArgument& blob = {});

}  // namespace vv_test
