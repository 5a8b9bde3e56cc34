#pragma once
// The page's commands, each registered once: its name, the thread its work runs on, its typed argument
// readers and its body. The dispatcher finds commands here; each module registers the commands whose
// bodies it owns (the library side, read-aloud).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/base/app_handle.hpp"
#include "lib/commands/async_runtime.hpp"
#include "lib/commands/command_args.hpp"
#include "lib/commands/command_reply.hpp"
#include "lib/library/current_book.hpp"

namespace app::lib {

enum class CommandThread {
  Main,    // values taken and the body run on the thread that delivered the call
  Open,    // values and the place among the opens taken there; the body (a book load) runs on the pool
  Worker,  // values taken and the body run in a task on a runtime worker
  Pool,    // values taken in a task on a worker; the body runs on the pool for blocking work
};

// What a Worker body gives when the rest of its work blocks: that work, run on the pool.
template <class Work>
struct OnPool {
  Work work;
};
template <class Work>
OnPool(Work) -> OnPool<Work>;

// The argument readers of one command (Text, OptionalText, Number, Texts), in the order they are taken.
template <class... Readers>
struct Args {
  constexpr Args(Readers... each) : readers(each...) {}
  std::tuple<Readers...> readers;
};
template <class... Readers>
Args(Readers...) -> Args<Readers...>;

struct CommandContext {
  AppHandle& app;
  AsyncRuntime& runtime;
};

struct Command {
  struct Argument {
    std::string_view key;
    std::string_view type;
  };
  std::string name;
  CommandThread thread;
  std::vector<Argument> arguments;
  // Takes the values, runs the body on the command's thread and answers exactly once.
  std::function<void(const CommandContext&, const CommandPayload&, const Responder&)> run;
};

class CommandTable {
 public:
  // Registers a command. The body is called with the application handle, then (Open only) its
  // OpenTicket, then one value per reader. It gives a result or a std::expected of one: nothing or none
  // answers null, a byte vector answers raw bytes, anything else its JSON form, a failure its text. A
  // Worker body may give OnPool{work} instead; the work's result is the answer. A name is registered once.
  template <CommandThread thread, class Body, class... Readers>
  void add(std::string_view name, Args<Readers...> args, Body body);
  template <CommandThread thread, class Body>
  void add(std::string_view name, Body body) {
    add<thread>(name, Args<>(), std::move(body));
  }

  // Exact, case-sensitive match; nothing for an unknown name.
  const Command* find(std::string_view name) const;
  const std::vector<Command>& commands() const { return commands_; }

 private:
  void insert(Command command);
  std::vector<Command> commands_;
};

namespace command_detail {

template <class T>
struct is_expected : std::false_type {};
template <class T, class E>
struct is_expected<std::expected<T, E>> : std::true_type {};
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_on_pool : std::false_type {};
template <class W>
struct is_on_pool<OnPool<W>> : std::true_type {};

template <class T>
nlohmann::ordered_json json_of(const T& value) {
  if constexpr (is_optional<T>::value) return value ? json_of(*value) : nlohmann::ordered_json(nullptr);
  else return nlohmann::ordered_json(value);
}

// Hands blocking work to the pool; the pool's failure text answers when the work throws.
template <class Work>
void on_pool(const CommandContext& c, const Responder& respond, Work work) {
  c.runtime.spawn_blocking(std::move(work),
                           [respond](std::string failure) { respond(CommandReply::failure(std::move(failure))); });
}

template <class F>
void run_and_answer(const CommandContext& c, const Responder& respond, F&& f);

template <class T>
void answer_value(const CommandContext& c, const Responder& respond, T value) {
  if constexpr (is_on_pool<T>::value) {
    on_pool(c, respond, [c, respond, work = std::move(value.work)]() mutable { run_and_answer(c, respond, work); });
  } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
    respond(CommandReply::raw(std::move(value)));
  } else {
    respond(CommandReply::json(json_of(value)));
  }
}

template <class F>
void run_and_answer(const CommandContext& c, const Responder& respond, F&& f) {
  using R = std::invoke_result_t<F&>;
  if constexpr (std::is_void_v<R>) {
    f();
    respond(CommandReply::json(nullptr));
  } else if constexpr (is_expected<R>::value) {
    auto result = f();
    if (!result) return respond(CommandReply::failure(std::move(result).error()));
    if constexpr (std::is_void_v<typename R::value_type>) respond(CommandReply::json(nullptr));
    else answer_value(c, respond, std::move(*result));
  } else {
    answer_value(c, respond, f());
  }
}

// The values in reader order; the first refusal ends the taking.
template <class... Readers>
std::expected<std::tuple<typename Readers::Value...>, std::string> take_values(const CommandArgs& args,
                                                                                const std::tuple<Readers...>& readers) {
  std::optional<std::string> refusal;
  auto take = [&](const auto& reader) {
    using Value = typename std::decay_t<decltype(reader)>::Value;
    if (refusal) return Value{};
    auto value = reader.read(args);
    if (!value) {
      refusal = std::move(value).error();
      return Value{};
    }
    return std::move(*value);
  };
  // A braced list is evaluated left to right, so the first key in the table is the one refused.
  auto values = std::apply(
      [&](const auto&... each) { return std::tuple<typename Readers::Value...>{take(each)...}; }, readers);
  if (refusal) return std::unexpected(std::move(*refusal));
  return values;
}

}  // namespace command_detail

template <CommandThread thread, class Body, class... Readers>
void CommandTable::add(std::string_view name, Args<Readers...> args, Body body) {
  using namespace command_detail;
  Command command{std::string(name), thread, {}, {}};
  std::apply([&](const auto&... each) { command.arguments = {Command::Argument{each.key, each.kType}...}; },
             args.readers);
  command.run = [name = std::string(name), readers = args.readers, body = std::move(body)](
                    const CommandContext& c, const CommandPayload& payload, const Responder& respond) {
    auto values = take_values(CommandArgs(name, payload), readers);
    if (!values) return respond(CommandReply::failure(std::move(values).error()));
    if constexpr (thread == CommandThread::Main || thread == CommandThread::Worker) {
      run_and_answer(c, respond, [&] { return std::apply([&](auto&... v) { return body(c.app, v...); }, *values); });
    } else if constexpr (thread == CommandThread::Open) {
      // The place among the opens is taken here, in the order of the calls; the load runs on the pool, so a
      // slow book never holds up the thread that answers the other commands and serves the book.
      auto ticket = std::make_shared<OpenTicket>(c.app.states().get<CurrentBook>());
      on_pool(c, respond, [c, respond, body, ticket, values = std::move(*values)]() mutable {
        run_and_answer(c, respond, [&] {
          return std::apply([&](auto&... v) { return body(c.app, *ticket, v...); }, values);
        });
      });
    } else {
      on_pool(c, respond, [c, respond, body, values = std::move(*values)]() mutable {
        run_and_answer(c, respond, [&] { return std::apply([&](auto&... v) { return body(c.app, v...); }, values); });
      });
    }
  };
  insert(std::move(command));
}

}  // namespace app::lib
