#pragma once
// Per-type managed state: one instance of each state type, created at start-up and reached by its type,
// as commands and handlers expect of the application shell.

#include <any>
#include <memory>
#include <stdexcept>
#include <typeindex>
#include <unordered_map>

namespace app::lib {

class ManagedStates {
 public:
  // Creates the state of type T; a second registration of one type is a programming error.
  template <class T, class... Args>
  T& manage(Args&&... args) {
    auto [it, inserted] = states_.try_emplace(std::type_index(typeid(T)));
    if (!inserted) throw std::logic_error("state managed twice");
    auto owned = std::make_shared<T>(std::forward<Args>(args)...);
    T& ref = *owned;
    it->second = std::move(owned);
    return ref;
  }

  template <class T>
  T& get() const {
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) throw std::logic_error("state not managed");
    return *std::any_cast<const std::shared_ptr<T>&>(it->second);
  }

  template <class T>
  bool has() const { return states_.contains(std::type_index(typeid(T))); }

 private:
  std::unordered_map<std::type_index, std::any> states_;
};

}  // namespace app::lib
