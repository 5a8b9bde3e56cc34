/*
 * Keeps the link the program was last given and passes later ones on. The constructor and
 * hand_over() accept arguments by the same test, and one mutex guards both the current links and
 * the listener list.
 */
#include "lib/net/deep_links.hpp"

#include <nlohmann/json.hpp>

#include "lib/net/url.hpp"

namespace app::lib {

std::optional<std::string> single_link_argument(const std::vector<std::string>& args) {
  // The first argument is the program path, so exactly one more may follow; a link with extra
  // arguments is refused.
  if (args.size() != 2) return std::nullopt;
  auto url = parse_url(args[1]);
  if (!url || url->scheme != kLinkScheme) return std::nullopt;
  return url->href();
}

DeepLinks::DeepLinks(const std::vector<std::string>& start_args) {
  if (auto link = single_link_argument(start_args)) current_ = std::vector<std::string>{*link};
}

std::optional<std::vector<std::string>> DeepLinks::current_links() const {
  std::lock_guard lock(mutex_);
  return current_;
}

void DeepLinks::subscribe(Listener listener) {
  std::lock_guard lock(mutex_);
  // Links that arrived earlier are not replayed; current_links() gives those.
  listeners_.push_back(std::move(listener));
}

bool DeepLinks::hand_over(const std::vector<std::string>& args) {
  auto link = single_link_argument(args);
  if (!link) return false;
  std::vector<Listener> listeners;
  {
    std::lock_guard lock(mutex_);
    current_ = std::vector<std::string>{*link};
    // A copy, so a listener may call subscribe() without deadlock or upsetting the loop.
    listeners = listeners_;
  }
  // Listeners run outside the lock: they may read the current links themselves.
  const std::string payload = nlohmann::json::array({*link}).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  for (auto& listener : listeners) listener(payload);
  return true;
}

}  // namespace app::lib
