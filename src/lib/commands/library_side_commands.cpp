/*
 * Binds command names to the library functions, giving each a thread kind, its argument readers
 * and a small lambda that fetches the managed state the function needs. Open commands work through
 * the OpenTicket they are handed, while the others reach the open book through the CurrentBook
 * slot. Two worker commands split their work: the first half gathers values and may fail early,
 * the second is returned as PoolWork and runs later.
 */
#include "lib/commands/library_side_commands.hpp"

#include <filesystem>
#include <functional>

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

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using PoolWork = OnPool<std::function<JsonResult()>>;

// The slot is looked up at each call and passed by reference, so the commands share one instance
// and its lock.
CurrentBook& current_book(AppHandle& app) { return app.states().get<CurrentBook>(); }

}  // namespace

void add_library_side_commands(CommandTable& table) {
  using enum CommandThread;
  table.add<Open>("open_epub", Args{Text{"path"}}, [](AppHandle& app, OpenTicket& ticket, const std::string& path) {
    return open_epub(path, app, ticket, app.states().get<PickedPaths>());
  });
  // Passing the ticket selects the library_open overload that keeps the caller's place among the
  // opens; the CurrentBook overload would take a new, newest one.
  table.add<Open>("library_open", Args{Text{"file"}}, [](AppHandle& app, OpenTicket& ticket, const std::string& file) {
    return library_open(file, app, ticket);
  });
  table.add<Main>("library_remove", Args{Text{"file"}}, [](AppHandle& app, const std::string& file) {
    return library_remove(file, app, current_book(app));
  });
  // The return type is spelled out because `return {}` gives the compiler nothing to deduce from;
  // the empty value means success.
  table.add<Main>("close_book", [](AppHandle& app) -> std::expected<void, std::string> {
    current_book(app).close();
    return {};
  });
  table.add<Main>("wipe_app_data", [](AppHandle& app) { return wipe_app_data(app); });
  table.add<Main>("initial_page", [](AppHandle& app) { return initial_page(app); });
  table.add<Main>("initial_deep_link", [](AppHandle& app) { return initial_deep_link(app); });
  table.add<Main>("take_open_error", [](AppHandle&) { return take_open_error(); });
  table.add<Main>("annots_load", [](AppHandle& app) { return annots_load(current_book(app)); });
  table.add<Main>("annots_save", Args{Text{"json"}},
                  [](AppHandle& app, const std::string& json) { return annots_save(json, current_book(app)); });
  table.add<Worker>("open_epub_url", Args{Text{"url"}, OptionalText{"sha"}},
                    [](AppHandle& app, const std::string& url, const std::optional<std::string>& sha) {
                      return open_epub_url(url, sha, app, current_book(app));
                    });
  table.add<Worker>("pick_publication", Args{Texts{"extensions"}},
                    [](AppHandle& app, const std::vector<std::string>& extensions) {
                      return pick_publication(extensions, app);
                    });
  table.add<Worker>("pick_image", [](AppHandle& app) { return pick_image(app); });
  // The books folder and the open book's path on the worker (the slot's lock held only for the copy), the
  // listing on the pool.
  table.add<Worker>("library_list", [](AppHandle& app) -> std::expected<PoolWork, std::string> {
    // A missing books folder is reported here, before any work is handed to the pool.
    auto books = books_dir(app);
    if (!books) return std::unexpected(books.error());
    // Folder and open path are captured by value: the work runs after this lambda has returned,
    // and a book change in between does not alter the listing's `current` marks.
    return PoolWork{[books = *books, open = current_book(app).path()]() -> JsonResult {
      auto list = Json::array();
      for (const auto& entry : scan_library(books, open)) list.push_back(entry.to_json());
      return list;
    }};
  });
  // The address is made on the worker, the POST runs on the pool.
  table.add<Worker>("upload_events", Args{Text{"batch"}},
                    [](AppHandle&, const std::string& batch) -> std::expected<PoolWork, std::string> {
                      auto address = upload_events_address();
                      if (!address) return std::unexpected(address.error());
                      return PoolWork{[address = *address, batch]() -> JsonResult {
                        auto posted = post_events(address, batch);
                        if (!posted) return std::unexpected(posted.error());
                        // A successful post has no result to give, so the page gets JSON null.
                        return nullptr;
                      }};
                    });
}

}  // namespace app::lib
