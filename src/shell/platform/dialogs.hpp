#pragma once
// Native dialogs behind an interface: zenity in the program, scripted answers in tests.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace app::shell::platform {

enum class MessageKind { Info, Warning, Error };
enum class MessageButtons { Ok, OkCancel, YesNo };

struct MessageRequest {
  std::string title;
  std::string text;
  MessageKind kind = MessageKind::Info;
  MessageButtons buttons = MessageButtons::Ok;
  std::string ok_label;      // empty: the dialog's own
  std::string cancel_label;  // empty: the dialog's own
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // True when the user confirms (OK or Yes).
  virtual bool message(const MessageRequest& request) = 0;
  // An open-one-file dialog with one filter; nothing when cancelled.
  virtual std::optional<std::filesystem::path> pick_file(const std::string& filter_name,
                                                         const std::vector<std::string>& extensions) = 0;
};

// zenity started with an argument vector; a missing zenity behaves as a cancelled dialog.
class ZenityDialogs : public Dialogs {
 public:
  bool message(const MessageRequest& request) override;
  std::optional<std::filesystem::path> pick_file(const std::string& filter_name,
                                                 const std::vector<std::string>& extensions) override;
};

// The zenity arguments of each dialog (exposed for tests).
std::vector<std::string> zenity_message_args(const MessageRequest& request);
std::vector<std::string> zenity_pick_args(const std::string& filter_name, const std::vector<std::string>& extensions);

}  // namespace app::shell::platform
