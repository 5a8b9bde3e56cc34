#pragma once
// The open-book slot and the set of picked paths: the two managed states of the library side.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/book.hpp"

namespace app::lib {

class OpenTicket;

// At most one book is open per process. Loading another replaces it; the reader closes it only when it
// could not show the book it holds and has none to put back.
// Loads run on other threads while the scheme handler reads on the main thread, so every access goes
// through the lock. Loads may overlap: each takes an OpenTicket when it is asked for, and the book of the
// newest one that succeeds is the one that stays, whatever order the loads finish in.
class CurrentBook {
 public:
  // Runs f(std::optional<Book>&) with the lock held; for the scheme handler, which reads under it.
  template <class F>
  decltype(auto) with_book(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(book_);
  }
  // Runs f(std::optional<Book>&, const std::string& key) with the lock held; `key` is the book key of
  // the open book's file, read when the book was put into the slot (empty when the slot is empty).
  template <class F>
  decltype(auto) with_book_and_key(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(book_, key_);
  }
  // Puts a loaded book into the slot at once, as the newest open; the previous one is released.
  void replace(pubcore::model::Book book);
  // Empties the slot (the reader failed to show its book and has no other to put back), so that book is
  // no longer the open one. An open in progress still installs its book.
  void close();
  // A copy of the open book's file path (package or PDF), or nullopt when the slot is empty.
  std::optional<std::filesystem::path> path() const;
  bool empty() const;
  // True when the open book, or a book being opened, lies at `path` (see paths_equal).
  bool holds_or_opens(const std::filesystem::path& path) const;

 private:
  friend class OpenTicket;
  std::uint64_t reserve();
  void name_path(std::uint64_t ticket, std::filesystem::path path);
  void install(std::uint64_t ticket, pubcore::model::Book book);
  void withdraw(std::uint64_t ticket);

  mutable std::mutex mutex_;
  std::optional<pubcore::model::Book> book_;
  std::string key_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t installed_ticket_ = 0;
  std::map<std::uint64_t, std::optional<std::filesystem::path>> opening_;
};

// One open of a book: its place among the opens, taken in the order they are asked for, and the book
// file it loads. It ends when its book is installed, or, without changing the slot, when it is dropped.
class OpenTicket {
 public:
  explicit OpenTicket(CurrentBook& slot) : slot_(slot), number_(slot.reserve()) {}
  ~OpenTicket();
  OpenTicket(const OpenTicket&) = delete;
  OpenTicket& operator=(const OpenTicket&) = delete;
  // The book file this open loads: from now on it counts as open for removal.
  void loads(std::filesystem::path path) { slot_.name_path(number_, std::move(path)); }
  // Puts the loaded book into the slot unless a newer open has already put its own there.
  void install(pubcore::model::Book book);
  CurrentBook& slot() const { return slot_; }

 private:
  CurrentBook& slot_;
  std::uint64_t number_;
  bool done_ = false;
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
