/*
 * Routes a named call to a registered command: Main and Open bodies run inline, the rest go to the
 * runtime as tasks, and both paths report through one wrapped responder. For an unknown name
 * nothing is answered, which leaves the refusal to the caller.
 */
#include "lib/commands/dispatcher.hpp"

#include <atomic>
#include <exception>
#include <memory>

namespace app::lib {

std::string Dispatcher::not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

bool Dispatcher::dispatch(std::string_view name, CommandPayload payload, Responder respond) {
  const Command* command = commands_.find(name);
  if (!command) return false;
  // Every call is answered exactly once, whatever path it takes.
  auto once = std::make_shared<std::atomic<bool>>(false);
  // Copies of this wrapper share one flag, and exchange returns the old value, so the first reply
  // wins even when two threads answer.
  Responder answer = [once, respond = std::move(respond)](CommandReply reply) {
    if (!once->exchange(true)) respond(std::move(reply));
  };
  CommandContext context{app_, runtime_};
  if (command->thread == CommandThread::Main || command->thread == CommandThread::Open) {
    try {
      command->run(context, payload, answer);
    } catch (const std::exception& e) {
      answer(CommandReply::failure(e.what()));
    }
    return true;
  }
  // A task may run after dispatch has returned, so its payload must outlive this frame.
  auto shared_payload = std::make_shared<CommandPayload>(std::move(payload));
  runtime_.spawn([command, context, shared_payload, answer] { command->run(context, *shared_payload, answer); },
                 [answer](std::string failure) { answer(CommandReply::failure(std::move(failure))); });
  return true;
}

}  // namespace app::lib
