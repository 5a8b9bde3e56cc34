/*
 * Shows dialogs by running zenity and waiting for it, so the calling thread blocks until the user
 * answers. Two free functions turn a request into an argument vector, and the class methods pass
 * that to run_and_capture and read the answer from the exit code and standard output. A failure to
 * start is logged and then treated like a cancelled dialog.
 */
#include "shell/platform/dialogs.hpp"

#include "lib/base/log.hpp"
#include "shell/platform/process.hpp"

namespace app::shell::platform {

std::vector<std::string> zenity_message_args(const MessageRequest& r) {
  std::vector<std::string> args = {"zenity"};
  if (r.buttons == MessageButtons::Ok) {
    args.push_back(r.kind == MessageKind::Error ? "--error" : r.kind == MessageKind::Warning ? "--warning" : "--info");
    if (!r.ok_label.empty()) args.push_back("--ok-label=" + r.ok_label);
  } else {
    args.push_back("--question");
    if (r.kind == MessageKind::Warning) args.push_back("--icon-name=dialog-warning");
    if (r.kind == MessageKind::Error) args.push_back("--icon-name=dialog-error");
    bool yes_no = r.buttons == MessageButtons::YesNo;
    // The caller's label wins, then a default by button set: YesNo with an empty ok_label gives
    // "--ok-label=예", OkCancel gives "확인".
    args.push_back("--ok-label=" + (!r.ok_label.empty() ? r.ok_label : yes_no ? "예" : "확인"));
    args.push_back("--cancel-label=" + (!r.cancel_label.empty() ? r.cancel_label : yes_no ? "아니요" : "취소"));
  }
  args.push_back("--title=" + r.title);
  // zenity reads markup in the text; --no-markup keeps the text as it is.
  args.push_back("--no-markup");
  args.push_back("--text=" + r.text);
  return args;
}
std::vector<std::string> zenity_pick_args(const std::string& filter_name, const std::vector<std::string>& extensions) {
  std::string filter = filter_name + " |";
  // For "Images" with png and jpg the argument becomes "--file-filter=Images | *.png *.jpg".
  for (const auto& e : extensions) filter += " *." + e;
  return {"zenity", "--file-selection", "--file-filter=" + filter};
}

bool ZenityDialogs::message(const MessageRequest& request) {
  auto result = run_and_capture(zenity_message_args(request));
  if (!result) {
    lib::log_error("dialog: " + result.error());
    return false;
  }
  // Cancelling, closing the window or zenity being killed (-1) all count as not confirmed.
  return result->exit_code == 0;
}

std::optional<std::filesystem::path> ZenityDialogs::pick_file(const std::string& filter_name,
                                                              const std::vector<std::string>& extensions) {
  auto result = run_and_capture(zenity_pick_args(filter_name, extensions));
  if (!result) {
    lib::log_error("dialog: " + result.error());
    return std::nullopt;
  }
  if (result->exit_code != 0) return std::nullopt;
  std::string path = result->out;
  // zenity ends the path with a line feed; just that one is removed, since a file name may itself
  // contain one.
  if (!path.empty() && path.back() == '\n') path.pop_back();
  if (path.empty()) return std::nullopt;
  return std::filesystem::path(path);
}

}  // namespace app::shell::platform
