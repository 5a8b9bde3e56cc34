#include "lib/commands/command_table.hpp"

#include <algorithm>

#include "lib/library/annotations.hpp"
#include "lib/library/current_book.hpp"
#include "lib/library/library_commands.hpp"
#include "lib/library/library_folder.hpp"
#include "lib/library/open_book.hpp"
#include "lib/library/open_errors.hpp"
#include "lib/net/downloads.hpp"
#include "lib/net/links.hpp"
#include "lib/net/upload_events.hpp"
#include "lib/window/pickers.hpp"

namespace app::lib {
namespace {

// Takes one value or answers the refusal and leaves the command.
#define VV_TAKE(var, expr)                                  \
  auto var = (expr);                                        \
  if (!var) {                                               \
    respond(CommandReply::failure(std::move(var).error())); \
    return;                                                 \
  }

void answer(const Responder& respond, const JsonResult& result) {
  respond(result ? CommandReply::json(*result) : CommandReply::failure(result.error()));
}

// Runs a body when this build has it, else answers that it is missing.
template <class Body, class... Values>
void run_body(std::string_view name, const Body& body, const Responder& respond, Values&&... values) {
  if (!body) return respond(CommandReply::failure(unavailable_command_text(name)));
  answer(respond, body(std::forward<Values>(values)...));
}

// Hands blocking work to the pool; the pool's failure text answers when the work throws.
template <class Work>
void on_pool(const CommandContext& c, const Responder& respond, Work work) {
  c.runtime.spawn_blocking(std::move(work), [respond](std::string failure) {
    respond(CommandReply::failure(std::move(failure)));
  });
}

// An open takes its place among the opens here, in the order of the calls, and loads on the pool: a slow
// book never holds up the thread that answers the other commands and serves the book.
template <class Body>
void open_on_pool(const CommandContext& c, std::string_view name, const Body& body, const Responder& respond,
                  std::string value) {
  if (!body) return respond(CommandReply::failure(unavailable_command_text(name)));
  auto ticket = std::make_shared<OpenTicket>(c.app.states().get<CurrentBook>());
  on_pool(c, respond, [c, &body, respond, ticket, value = std::move(value)] {
    answer(respond, body(value, c.app, *ticket));
  });
}

void no_args(const CommandContext& c, std::string_view name, const Responder& respond,
             const std::function<JsonResult(AppHandle&)>& body) {
  run_body(name, body, respond, c.app);
}

const std::vector<CommandEntry> kTable = {
    {"open_epub", CommandThread::Main,
     [](const CommandContext& c, const CommandPayload& p, const Responder& respond) {
       VV_TAKE(path, CommandArgs("open_epub", p).text("path"));
       open_on_pool(c, "open_epub", c.bodies.open_epub, respond, *path);
     }},
    {"library_open", CommandThread::Main,
     [](const CommandContext& c, const CommandPayload& p, const Responder& respond) {
       VV_TAKE(file, CommandArgs("library_open", p).text("file"));
       open_on_pool(c, "library_open", c.bodies.library_open, respond, *file);
     }},
    {"library_remove", CommandThread::Main,
     [](const CommandContext& c, const CommandPayload& p, const Responder& respond) {
       VV_TAKE(file, CommandArgs("library_remove", p).text("file"));
       run_body("library_remove", c.bodies.library_remove, respond, *file, c.app);
     }},
    {"wipe_app_data", CommandThread::Main,
     [](const CommandContext& c, const CommandPayload&, const Responder& respond) {
       no_args(c, "wipe_app_data", respond, c.bodies.wipe_app_data);
     }},
    {"initial_page", CommandThread::Main,
     [](const CommandContext& c, const CommandPayload&, const Responder& respond) {
       no_args(c, "initial_page", respond, c.bodies.initial_page);
     }},
    {"initial_deep_link", CommandThread::Main,
     [](const CommandContext& c, const CommandPayload&, const Responder& respond) {
       no_args(c, "initial_deep_link", respond, c.bodies.initial_deep_link);
     }},
    {"take_open_error", CommandThread::Main,
     [](const CommandContext& c, const CommandPayload&, const Responder& respond) {
       run_body("take_open_error", c.bodies.take_open_error, respond);
     }},
    {"annots_load", CommandThread::Main,
     [](const CommandContext& c, const CommandPayload&, const Responder& respond) {
       no_args(c, "annots_load", respond, c.bodies.annots_load);
     }},
    {"annots_save", CommandThread::Main,
     [](const CommandContext& c, const CommandPayload& p, const Responder& respond) {
       VV_TAKE(json, CommandArgs("annots_save", p).text("json"));
       run_body("annots_save", c.bodies.annots_save, respond, *json, c.app);
     }},
    {"tts_list_voices", CommandThread::Main,
     [](const CommandContext& c, const CommandPayload&, const Responder& respond) {
       no_args(c, "tts_list_voices", respond, c.bodies.tts_list_voices);
     }},
    {"open_epub_url", CommandThread::Worker,
     [](const CommandContext& c, const CommandPayload& p, const Responder& respond) {
       CommandArgs args("open_epub_url", p);
       VV_TAKE(url, args.text("url"));
       VV_TAKE(sha, args.optional_text("sha"));
       run_body("open_epub_url", c.bodies.open_epub_url, respond, *url, *sha, c.app);
     }},
    {"pick_publication", CommandThread::Worker,
     [](const CommandContext& c, const CommandPayload& p, const Responder& respond) {
       VV_TAKE(extensions, CommandArgs("pick_publication", p).texts("extensions"));
       run_body("pick_publication", c.bodies.pick_publication, respond, *extensions, c.app);
     }},
    {"pick_image", CommandThread::Worker,
     [](const CommandContext& c, const CommandPayload&, const Responder& respond) {
       no_args(c, "pick_image", respond, c.bodies.pick_image);
     }},
    {"library_list", CommandThread::Pool,
     [](const CommandContext& c, const CommandPayload&, const Responder& respond) {
       if (!c.bodies.books_dir || !c.bodies.open_book_path || !c.bodies.scan_library)
         return respond(CommandReply::failure(unavailable_command_text("library_list")));
       VV_TAKE(books, c.bodies.books_dir(c.app));
       auto open = c.bodies.open_book_path(c.app);
       on_pool(c, respond, [c, respond, books = *books, open] { answer(respond, c.bodies.scan_library(books, open)); });
     }},
    {"upload_events", CommandThread::Pool,
     [](const CommandContext& c, const CommandPayload& p, const Responder& respond) {
       VV_TAKE(batch, CommandArgs("upload_events", p).text("batch"));
       if (!c.bodies.upload_address || !c.bodies.upload_post)
         return respond(CommandReply::failure(unavailable_command_text("upload_events")));
       VV_TAKE(address, c.bodies.upload_address());
       on_pool(c, respond, [c, respond, address = *address, batch = *batch] {
         answer(respond, c.bodies.upload_post(address, batch));
       });
     }},
    {"tts_install_voice", CommandThread::Pool,
     [](const CommandContext& c, const CommandPayload& p, const Responder& respond) {
       VV_TAKE(id, CommandArgs("tts_install_voice", p).text("id"));
       on_pool(c, respond, [c, respond, id = *id] {
         run_body("tts_install_voice", c.bodies.tts_install_voice, respond, c.app, id);
       });
     }},
    {"tts_remove_voice", CommandThread::Pool,
     [](const CommandContext& c, const CommandPayload& p, const Responder& respond) {
       VV_TAKE(id, CommandArgs("tts_remove_voice", p).text("id"));
       on_pool(c, respond, [c, respond, id = *id] {
         run_body("tts_remove_voice", c.bodies.tts_remove_voice, respond, c.app, id);
       });
     }},
    {"tts_synthesize", CommandThread::Pool,
     [](const CommandContext& c, const CommandPayload& p, const Responder& respond) {
       CommandArgs args("tts_synthesize", p);
       VV_TAKE(id, args.text("id"));
       VV_TAKE(text, args.text("text"));
       VV_TAKE(speed, args.number("speed"));
       VV_TAKE(lang, args.text("lang"));
       on_pool(c, respond, [c, respond, id = *id, text = *text, speed = *speed, lang = *lang] {
         if (!c.bodies.tts_synthesize)
           return respond(CommandReply::failure(unavailable_command_text("tts_synthesize")));
         auto wav = c.bodies.tts_synthesize(c.app, id, text, speed, lang);
         respond(wav ? CommandReply::raw(std::move(*wav)) : CommandReply::failure(wav.error()));
       });
     }},
};

#undef VV_TAKE

}  // namespace

const std::vector<CommandEntry>& command_table() { return kTable; }

const CommandEntry* find_command(std::string_view name) {
  auto it = std::ranges::find(kTable, name, &CommandEntry::name);
  return it == kTable.end() ? nullptr : &*it;
}

namespace {

// Lifts a body's typed result into the JSON answer.
template <class T>
JsonResult as_json(std::expected<T, std::string> result) {
  if (!result) return std::unexpected(std::move(result).error());
  if constexpr (std::is_void_v<T>) return nullptr;
  else return nlohmann::ordered_json(*result);
}

template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

CurrentBook& current_book(AppHandle& app) { return app.states().get<CurrentBook>(); }

}  // namespace

CommandBodies library_command_bodies() {
  CommandBodies b;
  b.open_epub = [](const std::string& path, AppHandle& app, OpenTicket& ticket) {
    return as_json(open_epub(path, app, ticket, app.states().get<PickedPaths>()));
  };
  b.library_open = [](const std::string& file, AppHandle& app, OpenTicket& ticket) {
    return as_json(library_open(file, app, ticket));
  };
  b.library_remove = [](const std::string& file, AppHandle& app) {
    return as_json(library_remove(file, app, current_book(app)));
  };
  b.wipe_app_data = [](AppHandle& app) -> JsonResult { return nlohmann::ordered_json(wipe_app_data(app)); };
  b.initial_page = [](AppHandle& app) -> JsonResult { return or_null(initial_page(app)); };
  b.initial_deep_link = [](AppHandle& app) -> JsonResult { return or_null(initial_deep_link(app)); };
  b.take_open_error = []() -> JsonResult { return nlohmann::ordered_json(take_open_error()); };
  b.annots_load = [](AppHandle& app) -> JsonResult {
    auto text = annots_load(current_book(app));
    if (!text) return std::unexpected(text.error());
    return or_null(*text);
  };
  b.annots_save = [](const std::string& json, AppHandle& app) { return as_json(annots_save(json, current_book(app))); };
  b.open_epub_url = [](const std::string& url, const std::optional<std::string>& sha, AppHandle& app) {
    return as_json(open_epub_url(url, sha, app, current_book(app)));
  };
  b.books_dir = [](AppHandle& app) { return books_dir(app); };
  b.open_book_path = [](AppHandle& app) { return current_book(app).path(); };
  b.scan_library = [](const std::filesystem::path& books, const std::optional<std::filesystem::path>& open) -> JsonResult {
    auto list = nlohmann::ordered_json::array();
    for (const auto& entry : scan_library(books, open)) list.push_back(entry.to_json());
    return list;
  };
  b.pick_publication = pick_publication;
  b.pick_image = pick_image;
  b.upload_address = [] { return upload_events_address(); };
  b.upload_post = [](const std::string& address, const std::string& batch) {
    return as_json(post_events(address, batch));
  };
  return b;
}

}  // namespace app::lib
