// The dispatcher as the page sees it: the commands of this build (the page's and BRIDGE.md's), argument
// refusals, injected values, answers and the runtime's failure texts. The contract is checked on the real
// registrations; how values reach bodies and answers leave them, on a table of recording bodies.

#include "lib/commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "lib/commands/library_side_commands.hpp"
#include "lib/library/current_book.hpp"
#include "lib/library/open_errors.hpp"
#include "shell/platform/async_runtime.hpp"
#include "tts/commands.hpp"

namespace app::lib {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using enum CommandThread;

// Runs the dispatcher without a window or a browser. FakeApp stands in for the application handle
// and counts the local folder lookups and events that bodies cause. DispatcherTest builds two
// dispatchers on it and on one task runtime: one with the program's own commands, one with bodies
// that write down their arguments. A test hands a name and a payload to call, which waits on an
// Answer until the reply arrives from whichever thread ran the body. The two tests about ordering
// build tables of their own, whose slow bodies wait on a condition variable until the test lets
// them go on.
class FakeApp : public AppHandle {
 public:
  FakeApp() {
    // Registered before a dispatcher exists, because bodies and tests fetch these states by type
    // through states().
    states_.manage<CurrentBook>();
    states_.manage<PickedPaths>();
  }
  std::expected<std::filesystem::path, std::string> local_data_dir() const override {
    // Counted before the failure check, so a lookup that fails still shows that a body ran. The
    // counter is mutable for this const method and atomic because bodies may run on other threads.
    ++touched;
    if (local_failure) return std::unexpected(*local_failure);
    return "/nonexistent/local";
  }
  std::expected<std::filesystem::path, std::string> roaming_data_dir() const override { return "/nonexistent/roaming"; }
  // Keeps the name and drops the payload. The list of names has no lock, unlike the atomic
  // counter, so it relies on events coming from one thread at a time.
  void emit(std::string_view event, const Json&) override {
    ++touched;
    events.emplace_back(event);
  }
  std::vector<std::string> args() const override { return {"vortaviewer"}; }
  void request_exit(int) override {}
  ManagedStates& states() override { return states_; }
  std::vector<std::string> events;
  std::optional<std::string> local_failure;
  // Calls of the folders and events a body would make; none may come from a refused call.
  mutable std::atomic<int> touched{0};

 private:
  ManagedStates states_;
};

// One call's answer, waited for (asynchronous commands answer from other threads).
struct Answer {
  std::promise<CommandReply> promise;
  // Declared after the promise because members are initialised in declaration order, and
  // get_future may be called only once for a promise.
  std::future<CommandReply> future = promise.get_future();
  // The returned callback points at this Answer, so the Answer must stay in place until the reply
  // has come. A second reply would throw, since a promise takes one value.
  Responder responder() {
    return [this](CommandReply reply) { promise.set_value(std::move(reply)); };
  }
  // The time limit turns a command that never answers into a failed comparison instead of a
  // hanging test. It can be called once, because the future gives its value up.
  CommandReply get() {
    if (future.wait_for(5s) != std::future_status::ready) return CommandReply::failure("<no answer>");
    return future.get();
  }
};

// Worker and Pool bodies append from other threads, hence the mutex; a test takes the same mutex
// before it reads the calls.
struct Recorded {
  std::mutex mutex;
  std::vector<std::string> calls;
  void add(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
  }
};

// The real commands of this build.
CommandTable program_commands() {
  CommandTable table;
  add_library_side_commands(table);
  tts::add_read_aloud_commands(table);
  return table;
}

// Commands registered as the real ones are, with bodies that record what reached them.
CommandTable recording_commands(Recorded& seen) {
  CommandTable t;
  // An Open body also receives a ticket. This one ignores it, so calling it leaves the current
  // book as it was.
  t.add<Open>("open_epub", Args{Text{"path"}}, [&seen](AppHandle&, OpenTicket&, const std::string& path) -> JsonResult {
    seen.add("open_epub " + path);
    return std::string("http://epub.localhost/t/");
  });
  t.add<Worker>("open_epub_url", Args{Text{"url"}, OptionalText{"sha"}},
                [&seen](AppHandle&, const std::string& url, const std::optional<std::string>& sha) -> JsonResult {
                  seen.add("open_epub_url " + url + " " + sha.value_or("<none>"));
                  return std::string("http://epub.localhost/t/");
                });
  t.add<Worker>("pick_publication", Args{Texts{"extensions"}},
                [&seen](AppHandle&, const std::vector<std::string>& extensions) -> JsonResult {
                  std::string joined;
                  // Each element is followed by a comma, so ["epub","pdf"] is recorded as
                  // "epub,pdf," and an empty list as nothing.
                  for (const auto& e : extensions) joined += e + ",";
                  seen.add("pick_publication " + joined);
                  return nullptr;
                });
  t.add<Pool>("tts_synthesize", Args{Text{"id"}, Text{"text"}, Number{"speed"}, Text{"lang"}},
              [&seen](AppHandle&, const std::string& id, const std::string& text, float speed, const std::string& lang)
                  -> std::expected<std::vector<std::uint8_t>, std::string> {
                seen.add("tts_synthesize " + id + " " + text + " " + std::to_string(speed) + " " + lang);
                // The 0 and the 255 would be cut off or refused if the answer went through a C
                // string or UTF-8 text, so they show that the bytes travel raw.
                return std::vector<std::uint8_t>{'R', 'I', 'F', 'F', 0, 255};
              });
  t.add<Pool>("tts_install_voice", Args{Text{"id"}}, [](AppHandle&, const std::string& id) -> JsonResult {
    // The quotes and the newline are there to make the escaping in the failure text visible.
    if (id == "throw") throw std::runtime_error("model \"x\" broke\n");
    // Not derived from std::exception, so there is no message to pass on.
    if (id == "throw-other") throw 42;
    return nullptr;
  });
  t.add<Main>("take_open_error", [](AppHandle&) { return take_open_error(); });
  return t;
}

// The order of the members matters: the dispatchers are built from app, runtime and seen, so those
// three must be declared first.
class DispatcherTest : public ::testing::Test {
 protected:
  FakeApp app;
  shell::platform::TaskRuntime runtime{2, 4};
  Recorded seen;
  Dispatcher program{program_commands(), app, runtime};
  Dispatcher recording{recording_commands(seen), app, runtime};

  static CommandReply call(Dispatcher& d, std::string_view name, CommandPayload payload) {
    Answer answer;
    // A false result means that the name is unknown and the responder is never called; get would
    // then wait out its limit and give "<no answer>".
    EXPECT_TRUE(d.dispatch(name, std::move(payload), answer.responder())) << name;
    return answer.get();
  }
  static CommandReply call(Dispatcher& d, std::string_view name, const char* json) {
    return call(d, name, CommandPayload(Json::parse(json)));
  }
};

// Each command with the keys of its arguments.
using CommandKeys = std::map<std::string, std::set<std::string>>;

// A file that cannot be opened reads as an empty string, which the callers see as a text naming no
// commands.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The keys named in the object literals of `text` ("{ url, sha: x ?? null }" names url and sha).
std::set<std::string> object_keys(std::string_view text) {
  std::set<std::string> keys;
  // Matches braces with no braces inside, so of nested literals only the innermost counts: "{ a: {
  // b: 1 } }" gives b and not a.
  static const std::regex object(R"(\{([^{}]*)\})");
  // A key is an identifier at the start of a piece, followed by a colon or by the end of the
  // piece, which covers the shorthand form. Quoted keys and spreads do not match.
  static const std::regex key(R"(^\s*([A-Za-z_][A-Za-z0-9_]*)\s*(:|$))");
  // The regex iterators point into this string, so it has to live as long as the loop.
  std::string source(text);
  for (std::sregex_iterator o(source.begin(), source.end(), object), end; o != end; ++o) {
    std::string body = (*o)[1];
    std::stringstream parts(body);
    for (std::string part; std::getline(parts, part, ',');) {
      std::smatch m;
      if (std::regex_search(part, m, key)) keys.insert(m[1]);
    }
  }
  return keys;
}

// The commands the page calls: every invoke('name'[, {args}]) in its modules.
CommandKeys page_commands(const std::filesystem::path& src) {
  CommandKeys found;
  // Matches single-quoted names of lowercase letters and underscores. The match ends after the
  // closing quote, so the scan that follows starts inside the call's parenthesis.
  static const std::regex call(R"(\binvoke\('([a-z_]+)')");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
    if (entry.path().extension() != ".js") continue;
    const std::string text = read_text(entry.path());
    for (std::sregex_iterator c(text.begin(), text.end(), call), end; c != end; ++c) {
      // The call's arguments: up to the parenthesis that closes it.
      const std::size_t from = std::size_t(c->position(0) + c->length(0));
      std::size_t at = from;
      // Depth starts at 1 for the parenthesis already open. For ", { path: f(x) })" it goes to 2
      // at f(, back to 1, then to 0 at the last one, and the slice ends just past it. Parentheses
      // inside string literals are counted too.
      for (int depth = 1; at < text.size() && depth > 0; ++at) depth += text[at] == '(' ? 1 : text[at] == ')' ? -1 : 0;
      // Looking the name up also creates its entry, so a call without arguments is listed with an
      // empty set. Several calls of one command pool their keys, so a key passed by just one of
      // them is enough.
      auto& keys = found[(*c)[1]];
      keys.merge(object_keys(std::string_view(text).substr(from, at - from)));
    }
  }
  return found;
}

// The commands the bridge document lists: the rows of its "Program commands" table.
CommandKeys documented_commands(const std::filesystem::path& bridge_md) {
  CommandKeys found;
  std::stringstream lines(read_text(bridge_md));
  bool in_section = false;
  // The first cell must be a name in backticks, which skips the header and separator rows. The
  // trailing \s* lets a carriage return pass.
  static const std::regex row(R"(^\| `([a-z_]+)` \|(.*)\|\s*$)");
  for (std::string line; std::getline(lines, line);) {
    // Only second-level headings open or close the section; a "### " line does not start with "##
    // " and leaves the state alone.
    if (line.starts_with("## ")) in_section = line.starts_with("## Program commands");
    std::smatch m;
    // The keys come from object literals anywhere in the remaining cells. A row without one gives
    // an empty set, and a later row of the same name replaces the earlier one.
    if (in_section && std::regex_match(line, m, row)) found[m[1]] = object_keys(m[2].str());
  }
  return found;
}

// The page's contract, kept in three places: the program's table, the page's calls and BRIDGE.md name the
// same commands with the same argument keys. A command added to one of them only is found here.
TEST_F(DispatcherTest, TheTableThePageAndTheBridgeDocumentNameTheSameCommands) {
  CommandKeys registered;
  for (const auto& command : program.commands().commands()) {
    auto& keys = registered[command.name];
    for (const auto& a : command.arguments) keys.insert(std::string(a.key));
  }
  // The map folds equal names together, so a smaller size than the table's reveals a duplicate.
  EXPECT_EQ(registered.size(), program.commands().commands().size()) << "a name registered twice";
  const std::filesystem::path viewer = std::filesystem::path(VV_SOURCE_DIR) / "viewer";
  const CommandKeys page = page_commands(viewer / "src");
  const CommandKeys documented = documented_commands(viewer / "BRIDGE.md");
  // An empty result means that the folder or document was not read as expected, and stopping here
  // says so more plainly than a full mismatch below.
  ASSERT_FALSE(page.empty());
  ASSERT_FALSE(documented.empty());
  EXPECT_EQ(page, registered) << "viewer/src calls other commands or keys than the table has";
  EXPECT_EQ(documented, registered) << "viewer/BRIDGE.md lists other commands or keys than the table has";

  CommandTable twice;
  twice.add<Main>("take_open_error", [](AppHandle&) { return take_open_error(); });
  // The second body returns another type, yet the registration is refused: the name alone decides.
  EXPECT_THROW(twice.add<Main>("take_open_error", [](AppHandle&) { return 1; }), std::logic_error);
}

TEST_F(DispatcherTest, UnknownNamesAreLeftToTheShellAndNamedAsSent) {
  // Near misses of real names: a capital letter, a trailing space, a hyphen for an underscore.
  // Names are matched exactly, without trimming or case folding.
  for (std::string_view name : {"Open_epub", "open_epub ", "", "plugin:window|set_size", "library-list"}) {
    bool ran = false;
    EXPECT_FALSE(program.dispatch(name, Json::object(), [&](CommandReply) { ran = true; })) << name;
    EXPECT_FALSE(ran);
  }
  EXPECT_EQ(Dispatcher::not_found_text("Open_epub"), "Command Open_epub not found");
  // A fixed count, so adding or removing a command means changing it here as well as in the page
  // and BRIDGE.md.
  EXPECT_EQ(program.commands().commands().size(), 19u);
  EXPECT_EQ(app.touched.load(), 0);
}

struct Refusal {
  std::string command;
  std::string payload;  // JSON, or "<bytes>"
  std::string text;     // the whole failure text
};

TEST_F(DispatcherTest, RefusesArgumentsWithTheExactTexts) {
  // The cases mark some fine lines. A null for a required key is a wrong type, while an array
  // payload counts as a missing key. With several keys absent the first declared one is named:
  // {"speed":1} is refused for id. In a list, the offending element is described, not the list.
  const std::vector<Refusal> cases = {
      {"open_epub", "{}", "invalid args `path` for command `open_epub`: command open_epub missing required key path"},
      {"open_epub", R"({"path":5})", "invalid args `path` for command `open_epub`: invalid type: integer `5`, expected a string"},
      {"open_epub", R"({"path":null})", "invalid args `path` for command `open_epub`: invalid type: null, expected a string"},
      {"open_epub", "[1]", "invalid args `path` for command `open_epub`: command open_epub missing required key path"},
      {"open_epub", "<bytes>",
       "invalid args `path` for command `open_epub`: command open_epub expected a value for key path but the IPC "
       "call used a bytes payload"},
      {"open_epub_url", R"({"url":"https://a.example/b.epub","sha":12})",
       "invalid args `sha` for command `open_epub_url`: invalid type: integer `12`, expected a string"},
      {"open_epub_url", R"({"sha":"ab"})",
       "invalid args `url` for command `open_epub_url`: command open_epub_url missing required key url"},
      {"tts_synthesize", R"({"id":"v","text":"t","speed":"1","lang":"ko"})",
       "invalid args `speed` for command `tts_synthesize`: invalid type: string \"1\", expected f32"},
      {"tts_synthesize", R"({"speed":1})",
       "invalid args `id` for command `tts_synthesize`: command tts_synthesize missing required key id"},
      {"pick_publication", R"({"extensions":["epub",3]})",
       "invalid args `extensions` for command `pick_publication`: invalid type: integer `3`, expected a string"},
      {"pick_publication", R"({"extensions":"epub"})",
       "invalid args `extensions` for command `pick_publication`: invalid type: string \"epub\", expected a sequence"},
      {"annots_save", R"({"json":{"a":1}})", "invalid args `json` for command `annots_save`: invalid type: map, expected a string"},
      {"upload_events", R"({"batch":true})",
       "invalid args `batch` for command `upload_events`: invalid type: boolean `true`, expected a string"},
      {"library_open", R"({"file":1.5})",
       "invalid args `file` for command `library_open`: invalid type: floating point `1.5`, expected a string"},
      {"tts_install_voice", "{}", "invalid args `id` for command `tts_install_voice`: command tts_install_voice missing required key id"},
  };
  for (const auto& c : cases) {
    CommandPayload payload = c.payload == "<bytes>" ? CommandPayload(std::vector<std::uint8_t>{1, 2})
                                                    : CommandPayload(Json::parse(c.payload));
    // Goes to the real commands, so the counter checked at the end would show a real body that ran
    // despite the refusal.
    auto reply = call(program, c.command, payload);
    EXPECT_EQ(reply.kind, CommandReply::Kind::Failure) << c.command << " " << c.payload;
    EXPECT_EQ(reply.text, c.text) << c.command << " " << c.payload;
  }
  EXPECT_EQ(app.touched.load(), 0) << "no body may run after a refusal";
}

TEST_F(DispatcherTest, TakesArgumentsAndAnswersJson) {
  // The unknown key "extra" is ignored. The reply's text is serialised JSON, so a string answer
  // carries its own quotes.
  EXPECT_EQ(call(recording, "open_epub", R"({"path":"/b/x.epub","extra":1})").text, "\"http://epub.localhost/t/\"");
  // This call and the next two leave sha out, pass null and pass a value; the first two must reach
  // the body alike, as no value.
  EXPECT_EQ(call(recording, "open_epub_url", R"({"url":"https://a/b.epub"})").kind, CommandReply::Kind::Json);
  EXPECT_EQ(call(recording, "open_epub_url", R"({"url":"https://a/b.epub","sha":null})").kind, CommandReply::Kind::Json);
  EXPECT_EQ(call(recording, "open_epub_url", R"({"url":"https://a/b.epub","sha":"ff"})").kind, CommandReply::Kind::Json);
  EXPECT_EQ(call(recording, "pick_publication", R"({"extensions":["epub","pdf"]})").text, "null");
  std::lock_guard lock(seen.mutex);
  // The order is certain although bodies run on other threads, because each call waited for its
  // reply before the next was sent.
  EXPECT_EQ(seen.calls, (std::vector<std::string>{"open_epub /b/x.epub", "open_epub_url https://a/b.epub <none>",
                                                  "open_epub_url https://a/b.epub <none>",
                                                  "open_epub_url https://a/b.epub ff", "pick_publication epub,pdf,"}));
}

TEST_F(DispatcherTest, SynthesisAnswersRawBytesAndTakesIntegerSpeed) {
  // The JSON integer 1 is accepted for a float and recorded as "1.000000", whereas the string "1"
  // is refused in the cases above.
  auto reply = call(recording, "tts_synthesize", R"({"id":"v","text":"안녕","speed":1,"lang":"ko"})");
  ASSERT_EQ(reply.kind, CommandReply::Kind::Bytes);
  EXPECT_EQ(reply.bytes, (std::vector<std::uint8_t>{'R', 'I', 'F', 'F', 0, 255}));
  std::lock_guard lock(seen.mutex);
  EXPECT_EQ(seen.calls.back(), "tts_synthesize v 안녕 1.000000 ko");
}

TEST_F(DispatcherTest, BodyFailuresPassUnchanged) {
  // "[]" is a valid string, so the arguments pass and the refusal comes from the body, as no book
  // is open.
  auto reply = call(program, "annots_save", R"({"json":"[]"})");
  EXPECT_EQ(reply.kind, CommandReply::Kind::Failure);
  EXPECT_EQ(reply.text, "열린 책이 없습니다.");
  // Makes the body's folder lookup fail; its reason must come back at the end of the body's own
  // message.
  app.local_failure = "no home";
  auto list = call(program, "library_list", CommandPayload(std::vector<std::uint8_t>{9}));
  EXPECT_EQ(list.text, "앱 데이터 폴더를 못 찾음: no home") << "no-argument commands accept a bytes payload";
}

TEST_F(DispatcherTest, PoolFailuresUseTheRuntimeTexts) {
  auto reply = call(recording, "tts_install_voice", R"({"id":"throw"})");
  EXPECT_EQ(reply.kind, CommandReply::Kind::Failure);
  // The task's number depends on what ran before, so only the text on either side of it is
  // checked.
  EXPECT_TRUE(reply.text.starts_with("task ")) << reply.text;
  EXPECT_TRUE(reply.text.ends_with(" panicked with message \"model \\\"x\\\" broke\\n\"")) << reply.text;
  auto other = call(recording, "tts_install_voice", R"({"id":"throw-other"})");
  EXPECT_TRUE(other.text.ends_with(" panicked")) << other.text;
  EXPECT_EQ(task_cancelled_text(7), "task 7 was cancelled");
  EXPECT_EQ(task_panic_text(3, "a\tb\x01"), "task 3 panicked with message \"a\\tb\\u{1}\"");
}

TEST_F(DispatcherTest, ACommandThisBuildLeavesOutIsUnknown) {
  bool ran = false;
  // The recording table has no pick_image, so this dispatch must return false and leave the
  // responder alone.
  EXPECT_FALSE(recording.dispatch("pick_image", Json::object(), [&](CommandReply) { ran = true; }));
  EXPECT_FALSE(ran);
  EXPECT_EQ(Dispatcher::not_found_text("pick_image"), "Command pick_image not found");
}

TEST_F(DispatcherTest, TakeOpenErrorHandsTheErrorOutOnce) {
  emit_open_error(app, OpenError{"bad zip", "로딩 실패 : 책을 열 수 없습니다."}.to_json());
  auto first = call(program, "take_open_error", "{}");
  // Compared as parsed JSON, so the order of the keys does not matter.
  EXPECT_EQ(Json::parse(first.text), Json::parse(R"({"detail":"bad zip","userMessage":"로딩 실패 : 책을 열 수 없습니다."})"));
  // The first call emptied the store. take_open_error receives no handle, so a kept error is not
  // tied to this fixture, and one left behind could reach a later test that expects null.
  EXPECT_EQ(call(program, "take_open_error", "{}").text, "null");
}

TEST_F(DispatcherTest, SynchronousCommandsAnswerBeforeDispatchReturns) {
  // A plain bool is enough because a Main command runs its body and its responder on the calling
  // thread.
  bool answered = false;
  program.dispatch("take_open_error", Json::object(), [&](CommandReply) { answered = true; });
  EXPECT_TRUE(answered);
}

TEST_F(DispatcherTest, ASlowOpenLeavesTheCallingThreadFreeAndTheNewestOpenWins) {
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  // Only the path is filled in, since that is what the checks on the current book compare.
  auto book = [](const std::string& path) {
    pubcore::model::Book b;
    b.source.path = path;
    return b;
  };
  CommandTable table = recording_commands(seen);
  // The older open is slow; the newer one is quick; both succeed.
  table.add<Open>("library_open", Args{Text{"file"}}, [&](AppHandle&, OpenTicket& ticket, const std::string& file) -> JsonResult {
    // Announces the path before the wait, so while the slow body is held its book counts as being
    // opened.
    ticket.loads("/books/" + file);
    if (file == "slow.epub") {
      std::unique_lock lock(m);
      // The limit lets the body end even when the test fails before releasing it.
      cv.wait_for(lock, 5s, [&] { return release; });
    }
    // For the slow book this runs after the quick one was installed, and it must not replace it.
    ticket.install(book("/books/" + file));
    return std::string("http://epub.localhost/t/");
  });
  table.add<Worker>("library_list", [](AppHandle&) -> JsonResult { return std::unexpected("앱 데이터 폴더를 못 찾음: no home"); });
  Dispatcher d(std::move(table), app, runtime);
  Answer slow, quick;
  // Dispatched from a helper thread so that a blocking dispatch can be noticed. The 2 seconds
  // allowed below are shorter than the body's 5, so a body run on the calling thread would miss
  // them.
  auto dispatched = std::async(std::launch::async, [&] {
    d.dispatch("library_open", Json::parse(R"({"file":"slow.epub"})"), slow.responder());
  });
  ASSERT_EQ(dispatched.wait_for(2s), std::future_status::ready) << "the open held the calling thread";
  EXPECT_EQ(call(d, "take_open_error", "{}").text, "null") << "another command answers meanwhile";
  EXPECT_EQ(call(d, "library_list", "{}").text, "앱 데이터 폴더를 못 찾음: no home");
  d.dispatch("library_open", Json::parse(R"({"file":"quick.epub"})"), quick.responder());
  // Waiting here before the release fixes the order: the quick book is installed while the slow
  // body is still held.
  EXPECT_EQ(quick.get().text, "\"http://epub.localhost/t/\"");
  {
    std::lock_guard lock(m);
    // Set under the mutex the body waits with, so the change cannot slip in between its check of
    // the flag and its sleep.
    release = true;
  }
  cv.notify_all();
  // The overtaken open still answers with success; losing shows only in the current book's state,
  // checked next.
  EXPECT_EQ(slow.get().text, "\"http://epub.localhost/t/\"");
  EXPECT_EQ(app.states().get<CurrentBook>().path(), std::filesystem::path("/books/quick.epub"));
  // The older open must also be gone as a pending one, not merely fail to become the current book.
  EXPECT_FALSE(app.states().get<CurrentBook>().holds_or_opens("/books/slow.epub"));
}

TEST_F(DispatcherTest, SlowAsynchronousCallsMayFinishOutOfOrder) {
  // What the pool's threads touch lives as long as the last of them: the test may end while one is still
  // returning from its callback.
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::vector<std::string> order;
  };
  auto shared = std::make_shared<Shared>();
  CommandTable table;
  // Captures the shared state by value, so each copy of the body keeps it alive.
  table.add<Pool>("tts_install_voice", Args{Text{"id"}}, [shared](AppHandle&, const std::string& id) -> JsonResult {
    if (id == "slow") {
      std::unique_lock lock(shared->m);
      shared->cv.wait_for(lock, 30s, [&] { return shared->release; });
    }
    return id;
  });
  Dispatcher d(std::move(table), app, runtime);
  // Stores the reply and, for the fast call, lets the slow body go on. The slow reply therefore
  // cannot be recorded before the fast one, unless its wait runs out.
  auto record = [shared](const CommandReply& reply, bool release) {
    {
      std::lock_guard lock(shared->m);
      shared->order.push_back(reply.text);
      if (release) shared->release = true;
    }
    // Wakes all waiters, as the slow body and the test itself may both be waiting on this variable
    // for different conditions.
    shared->cv.notify_all();
  };
  d.dispatch("tts_install_voice", Json::parse(R"({"id":"slow"})"),
             [record](CommandReply reply) { record(reply, false); });
  d.dispatch("tts_install_voice", Json::parse(R"({"id":"fast"})"),
             [record](CommandReply reply) { record(reply, true); });
  std::unique_lock lock(shared->m);
  // The wait gives up the mutex while it sleeps, which the replies need in order to record
  // themselves.
  ASSERT_TRUE(shared->cv.wait_for(lock, 30s, [&] { return shared->order.size() == 2; }));
  EXPECT_EQ(shared->order, (std::vector<std::string>{"\"fast\"", "\"slow\""}));
}

}  // namespace
}  // namespace app::lib
