/*
 * Keeps the one open book and decides which of several overlapping opens may fill the slot. An
 * open reserves a number, may name its file, and ends by installing its book or withdrawing; a
 * book gets in only if its number is higher than that of the last one installed. Slow work, such
 * as reading the book key and releasing a large book, stays outside the mutex. The path
 * comparisons here also serve the set of picked paths.
 */
#include "lib/library/current_book.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "lib/serve/startup_token.hpp"

namespace app::lib {
namespace {

// The names are views into the string given to components_of, so that string must outlive this
// value.
struct Components {
  bool absolute = false;
  std::vector<std::string_view> names;
};

// Splits at "/" only; empty and "." components play no part.
Components components_of(const std::string& text) {
  Components out;
  out.absolute = !text.empty() && text.front() == '/';
  std::string_view rest(text);
  // "/a//b/./c/" gives absolute with a, b, c. After a trailing slash the rest is empty and the
  // loop ends.
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const auto name = rest.substr(0, slash);
    if (!name.empty() && name != ".") out.names.push_back(name);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return out;
}

}  // namespace

// The temporary ticket takes the newest number and uses it immediately, so opens still loading
// with lower numbers can no longer install.
void CurrentBook::replace(pubcore::model::Book book) { OpenTicket(*this).install(std::move(book)); }

std::uint64_t CurrentBook::reserve() {
  std::lock_guard lock(mutex_);
  // Numbers start at 1, above the initial installed_ticket_ of 0, so the first open can install.
  // The path stays empty until name_path sets it.
  opening_.emplace(++next_ticket_, std::nullopt);
  return next_ticket_;
}

void CurrentBook::name_path(std::uint64_t ticket, std::filesystem::path path) {
  std::lock_guard lock(mutex_);
  // A ticket that has already ended is no longer in the map, and its path is ignored.
  if (auto it = opening_.find(ticket); it != opening_.end()) it->second = std::move(path);
}

void CurrentBook::install(std::uint64_t ticket, pubcore::model::Book book) {
  // The book key is read once per opening, outside the lock: the scheme handler must not wait for the file.
  std::string key = book_key(book.source.path);
  std::optional<pubcore::model::Book> previous(std::move(book));
  {
    std::lock_guard lock(mutex_);
    opening_.erase(ticket);
    // If opens 1 and 2 overlap and 2 finishes first, installed_ticket_ is 2; when 1 arrives, 1 > 2
    // fails and its book stays in `previous`, to be dropped on return.
    if (ticket > installed_ticket_) {
      installed_ticket_ = ticket;
      std::swap(previous, book_);
      key_ = std::move(key);
    }
  }
  // The book that lost its place (the previous one, or this one when a newer open came first) is
  // released here, outside the lock.
}

void CurrentBook::close() {
  std::optional<pubcore::model::Book> released;
  {
    std::lock_guard lock(mutex_);
    std::swap(released, book_);
    // Key and book change under the same lock, so with_book_and_key does not see one without the
    // other.
    key_.clear();
  }
  // Released outside the lock, like a replaced book.
}

void CurrentBook::withdraw(std::uint64_t ticket) {
  std::lock_guard lock(mutex_);
  opening_.erase(ticket);
}

bool CurrentBook::holds_or_opens(const std::filesystem::path& path) const {
  std::lock_guard lock(mutex_);
  if (book_ && paths_equal(book_->source.path, path)) return true;
  // Opens that have not named their file yet cannot match.
  for (const auto& [ticket, opening] : opening_)
    if (opening && paths_equal(*opening, path)) return true;
  return false;
}

OpenTicket::~OpenTicket() {
  if (!done_) slot_.withdraw(number_);
}

void OpenTicket::install(pubcore::model::Book book) {
  // install erases the ticket from the map itself, so the destructor must not withdraw it again.
  done_ = true;
  slot_.install(number_, std::move(book));
}

std::optional<std::filesystem::path> CurrentBook::path() const {
  std::lock_guard lock(mutex_);
  if (!book_) return std::nullopt;
  return book_->source.path;
}

bool CurrentBook::empty() const {
  std::lock_guard lock(mutex_);
  return !book_.has_value();
}

void PickedPaths::insert(std::filesystem::path path) {
  std::lock_guard lock(mutex_);
  // Another spelling of a known path adds nothing; the first one stays.
  for (const auto& p : paths_)
    if (paths_equal(p, path)) return;
  paths_.push_back(std::move(path));
}

bool PickedPaths::contains(const std::filesystem::path& path) const {
  std::lock_guard lock(mutex_);
  for (const auto& p : paths_)
    if (paths_equal(p, path)) return true;
  return false;
}

bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto ca = components_of(a.native());
  const auto cb = components_of(b.native());
  return ca.absolute == cb.absolute && ca.names == cb.names;
}

bool lies_under(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const auto cp = components_of(path.native());
  const auto cf = components_of(folder.native());
  // The length check must come before std::equal, which reads as many components of the path as
  // the folder has. A path equal to the folder passes, while "/books2/x" is not under "/books",
  // since whole components are compared.
  if (cp.absolute != cf.absolute || cp.names.size() < cf.names.size()) return false;
  for (const auto& name : cp.names)
    if (name == "..") return false;
  return std::equal(cf.names.begin(), cf.names.end(), cp.names.begin());
}

}  // namespace app::lib
