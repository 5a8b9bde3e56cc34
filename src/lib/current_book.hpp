#pragma once
// The open-book slot and the set of picked paths: the two managed states of the library side.

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "epub/book.hpp"

namespace app::lib {

// At most one book is open per process. Loading another replaces it; nothing closes it.
// Downloads replace it from a worker thread while the scheme handler reads on the main thread,
// so every access goes through the lock.
class CurrentBook {
 public:
  // Runs f(std::optional<Book>&) with the lock held; for the scheme handler, which reads under it.
  template <class F>
  decltype(auto) with_book(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(book_);
  }
  // Puts a loaded book into the slot; the previous one is released.
  void replace(pubcore::epub::Book book);
  // A copy of the open book's file path (package or PDF), or nullopt when the slot is empty.
  std::optional<std::filesystem::path> path() const;
  bool empty() const;

 private:
  mutable std::mutex mutex_;
  std::optional<pubcore::epub::Book> book_;
};

// Paths the publication picker returned since start. Only grows; never stored.
class PickedPaths {
 public:
  void insert(std::filesystem::path path);
  // True when a member equals `path` component by component (see paths_equal).
  bool contains(const std::filesystem::path& path) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> paths_;
};

// Path equality as the library uses it: components split at "/", empty and "." components ignored,
// ".." kept as an ordinary component, every component compared byte for byte.
bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b);
// True when `path` begins with every component of `folder` and has no ".." component.
bool lies_under(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace app::lib
