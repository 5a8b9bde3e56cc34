#include "tts/install.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "lib/base/sha256.hpp"
#include "lib/base/text_forms.hpp"
#include "lib/base/unique_fd.hpp"
#include "text/os_error.hpp"
#include "tts/state.hpp"

namespace app::tts {
namespace fs = std::filesystem;
namespace {

constexpr const char* kInstallRunning = "이미 설치가 진행 중입니다";

using pubcore::text::os_error_text;

// A file being written; closed on every road out.
class OutputFile {
 public:
  static std::expected<OutputFile, std::string> create(const fs::path& path) {
    lib::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd.valid()) return std::unexpected(os_error_text(errno));
    return OutputFile(std::move(fd));
  }

  std::expected<void, std::string> write_all(std::span<const std::uint8_t> bytes) {
    if (!lib::write_all(fd_.get(), {reinterpret_cast<const char*>(bytes.data()), bytes.size()}))
      return std::unexpected(os_error_text(errno));
    return {};
  }

  std::expected<void, std::string> close() {
    if (!fd_.close()) return std::unexpected(os_error_text(errno));
    return {};
  }

 private:
  explicit OutputFile(lib::UniqueFd fd) : fd_(std::move(fd)) {}
  lib::UniqueFd fd_;
};

struct InstallRun {
  lib::AppHandle& app;
  const VoiceSpec& voice;
  ProgressEmitter progress;
  std::uint64_t total;
  std::uint64_t received = 0;
};

// Streams one file into `folder`, hashing as it goes, and checks its digest.
std::expected<void, std::string> fetch_file(InstallRun& run, const VoiceFile& file, const fs::path& folder,
                                            const Downloader& download) {
  std::optional<OutputFile> out;
  lib::Sha256 sha;
  std::uint64_t file_bytes = 0;

  DownloadSink sink;
  sink.on_status = [&](long status) -> std::expected<void, std::string> {
    if (status < 200 || status > 299) return std::unexpected("HTTP " + status_text(status) + " for " + file.url);
    auto created = OutputFile::create(folder / file.name);
    if (!created) return std::unexpected(created.error());
    out.emplace(std::move(*created));
    return {};
  };
  sink.on_data = [&](std::span<const std::uint8_t> bytes) -> std::expected<void, std::string> {
    file_bytes += bytes.size();
    // The catalogue size bounds what a server may send; the digest decides the rest.
    if (file_bytes > file.size)
      return std::unexpected("download of " + file.name + " exceeds its expected " + std::to_string(file.size) +
                             " bytes");
    sha.update(bytes);
    if (auto written = out->write_all(bytes); !written) return written;
    run.received += bytes.size();
    run.progress.report(std::min(run.received, run.total));
    return {};
  };
  if (auto fetched = download(file.url, sink); !fetched) return fetched;
  if (!out) return std::unexpected("HTTP response without status for " + file.url);
  if (auto closed = out->close(); !closed) return closed;

  std::string got = sha.hex();
  if (got != file.sha256)
    return std::unexpected("sha256 mismatch for " + file.name + ": expected " + file.sha256 + ", got " + got);
  return {};
}

// Puts `fresh` in place of `target` so that one of the two voices is complete on disk at every moment:
// an atomic exchange when both exist, else a plain rename. Afterwards `fresh` holds the old voice.
std::expected<void, std::string> replace_folder(const fs::path& fresh, const fs::path& target) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(target, ec))) {
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return std::unexpected(os_error_text(errno));
    // The file system cannot exchange: move the old voice aside first, then the new one in. The aside
    // name is not a leftover name, so a listing never sweeps the only complete voice.
    fs::path aside = target.parent_path() / (".old-" + target.filename().string());
    fs::remove_all(aside, ec);
    fs::rename(target, aside, ec);
    if (ec) return std::unexpected(lib::os_error_text(ec));
    fs::rename(fresh, target, ec);
    if (ec) {
      std::error_code restore;
      fs::rename(aside, target, restore);
      return std::unexpected(lib::os_error_text(ec));
    }
    fs::remove_all(aside, ec);
    return {};
  }
  fs::rename(fresh, target, ec);
  if (ec) return std::unexpected(lib::os_error_text(ec));
  return {};
}

std::expected<void, std::string> install_claimed(lib::AppHandle& app, const VoiceSpec& voice,
                                                 const Downloader& download) {
  if (auto dropped = drop_cached_engine(app, voice.dir); !dropped) return dropped;
  auto voices = voices_dir(app);
  if (!voices) return std::unexpected(voices.error());
  std::error_code ec;
  fs::create_directories(*voices, ec);
  if (ec) return std::unexpected(lib::os_error_text(ec));
  fs::path target = *voices / voice.dir;
  fs::path temporary = *voices / (".tmp-" + voice.dir);
  fs::remove_all(temporary, ec);

  auto attempt = [&]() -> std::expected<void, std::string> {
    std::error_code create_ec;
    fs::create_directories(temporary, create_ec);
    if (create_ec) return std::unexpected(lib::os_error_text(create_ec));
    InstallRun run{app, voice, ProgressEmitter(app, voice.id, total_size(voice)), total_size(voice)};
    for (const VoiceFile& file : voice.files)
      if (auto fetched = fetch_file(run, file, temporary, download); !fetched) return fetched;
    run.progress.report(run.total);
    return replace_folder(temporary, target);
  };
  auto result = attempt();
  fs::remove_all(temporary, ec);
  if (result) app.emit(kVoiceProgressEvent, voice_progress(voice.id, "done", 0, 0));
  return result;
}

}  // namespace

void ProgressEmitter::report(std::uint64_t received) {
  if (received < last_ + kProgressStep && received != total_) return;
  last_ = received;
  app_.emit(kVoiceProgressEvent, voice_progress(id_, "download", received, total_));
}

nlohmann::json voice_progress(std::string_view id, std::string_view phase, std::uint64_t received,
                              std::uint64_t total) {
  // Keys in field order, which is also their sorted order.
  return {{"id", id}, {"phase", phase}, {"received", received}, {"total", total}};
}

std::expected<void, std::string> drop_cached_engine(lib::AppHandle& app, std::string_view dir) {
  auto cache = app.states().get<TtsCache>().lock();
  if (!cache) return std::unexpected(cache.error());
  if (**cache && (**cache)->dir == dir) (*cache)->reset();
  return {};
}

std::expected<void, std::string> install_voice(lib::AppHandle& app, std::span<const VoiceSpec> catalogue,
                                               std::string_view id, const Downloader& download) {
  auto voice = find_voice(catalogue, id);
  if (!voice) return std::unexpected(voice.error());
  auto& locks = app.states().get<InstallLocks>();
  {
    auto claims = locks.lock();
    if (!claims) return std::unexpected(claims.error());
    if (!(*claims)->insert((*voice)->dir).second) return std::unexpected(std::string(kInstallRunning));
  }
  // The claim is released on every road out, an escaping exception included.
  struct Release {
    InstallLocks& locks;
    const std::string& dir;
    ~Release() {
      if (auto claims = locks.lock()) (*claims)->erase(dir);
    }
  } release{locks, (*voice)->dir};
  return install_claimed(app, **voice, download);
}

std::expected<void, std::string> remove_voice(lib::AppHandle& app, std::span<const VoiceSpec> catalogue,
                                              std::string_view id) {
  auto voice = find_voice(catalogue, id);
  if (!voice) return std::unexpected(voice.error());
  if (auto dropped = drop_cached_engine(app, (*voice)->dir); !dropped) return dropped;
  auto voices = voices_dir(app);
  if (!voices) return std::unexpected(voices.error());
  fs::path folder = *voices / (*voice)->dir;
  std::error_code ec;
  // Only a real folder is removed; a symbolic link in its place is removed as a link.
  auto status = fs::symlink_status(folder, ec);
  if (fs::is_directory(status) || fs::is_symlink(status)) {
    fs::remove_all(folder, ec);
    if (ec) return std::unexpected(lib::os_error_text(ec));
  }
  return {};
}

}  // namespace app::tts
