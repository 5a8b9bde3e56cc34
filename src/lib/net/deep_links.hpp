#pragma once
// The link facility: which links of the program's scheme the program was started with, and the links
// that later starts hand over. It keeps the current links and tells its listeners when new ones arrive.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app::lib {

inline constexpr std::string_view kLinkScheme = "vortaviewer";

// The sole argument after the program path when it is a URL of the program's scheme (serialised), else none.
std::optional<std::string> single_link_argument(const std::vector<std::string>& args);

class DeepLinks {
 public:
  // Called with the JSON array text of newly arrived URLs.
  using Listener = std::function<void(const std::string& payload)>;

  explicit DeepLinks(const std::vector<std::string>& start_args);

  // The current links (none when the program was started without a sole link argument).
  std::optional<std::vector<std::string>> current_links() const;
  void subscribe(Listener listener);
  // A later start's arguments: a sole link replaces the current links and is announced. True when it did.
  bool hand_over(const std::vector<std::string>& args);

 private:
  mutable std::mutex mutex_;
  std::optional<std::vector<std::string>> current_;
  std::vector<Listener> listeners_;
};

}  // namespace app::lib
