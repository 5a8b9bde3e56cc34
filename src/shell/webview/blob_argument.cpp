#include "shell/webview/blob_argument.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "lib/base/base64.hpp"
#include "shell/webview/json_parse.hpp"

namespace app::shell::webview {
namespace {

using Json = nlohmann::json;
using Done = std::function<void(std::expected<std::string, std::string>)>;

// One read in progress: the chain of IO.read calls holds it until the last answer.
struct BlobRead : std::enable_shared_from_this<BlobRead> {
  DevToolsClient& client;
  std::string session;
  std::string handle;
  std::size_t size;
  std::string bytes;
  Done done;

  BlobRead(DevToolsClient& c, std::string s, std::size_t n, Done d)
      : client(c), session(std::move(s)), size(n), done(std::move(d)) {}

  void finish(std::expected<std::string, std::string> result) {
    if (!handle.empty()) client.send("IO.close", {{"handle", handle}}, session, nullptr, kBlobReadBound);
    if (done) std::exchange(done, nullptr)(std::move(result));
  }

  void next() {
    // One byte over what is left: a Blob longer than the page said shows, and a last read that comes
    // back short is marked as the end, so no read is spent on asking for the end alone.
    client.send("IO.read", {{"handle", handle}, {"size", std::min(kBlobReadChunk, size - bytes.size()) + 1}}, session,
                [self = shared_from_this()](std::expected<Json, std::string> answer) { self->take(std::move(answer)); },
                kBlobReadBound);
  }

  void take(std::expected<Json, std::string> answer) {
    if (!answer) return finish(std::unexpected(answer.error()));
    const Json& data = member(*answer, "data");
    if (!data.is_string()) return finish(std::unexpected("no data in the read"));
    const std::string& text = data.get_ref<const std::string&>();
    // The page's Blobs are bytes, which the browser reads out in base64. A text read is refused: the
    // browser decodes text a read at a time, so a character cut at a read's edge would come out changed.
    if (member(*answer, "base64Encoded") != true) return finish(std::unexpected("the read is not base64"));
    auto chunk = lib::base64_decode(text);
    if (chunk.empty() && !text.empty()) return finish(std::unexpected("the read is not base64"));
    if (chunk.size() > size - bytes.size()) return finish(std::unexpected("the argument is longer than the page said"));
    bytes.append(chunk.begin(), chunk.end());
    const Json& eof = member(*answer, "eof");
    const bool at_end = text.empty() || (eof.is_boolean() && eof.get<bool>());
    if (at_end)
      return bytes.size() == size ? finish(std::move(bytes))
                                  : finish(std::unexpected("the argument is shorter than the page said"));
    next();
  }
};

}  // namespace

void read_blob_argument(DevToolsClient& client, const std::string& session, std::int64_t context,
                        std::string expression, std::size_t size, Done done, std::size_t limit) {
  if (size > limit) return done(std::unexpected("the argument is too large"));
  auto read = std::make_shared<BlobRead>(client, session, size, std::move(done));
  read->bytes.reserve(size);
  client.send(
      "Runtime.evaluate", {{"expression", std::move(expression)}, {"contextId", context}, {"returnByValue", false}},
      session, [read](std::expected<Json, std::string> answer) {
        if (!answer) return read->finish(std::unexpected(answer.error()));
        const Json& object = member(*answer, "result");
        const Json& id = member(object, "objectId");
        if (!id.is_string() || member(object, "className") != "Blob")
          return read->finish(std::unexpected("the page holds no argument for the call"));
        std::string object_id = id.get<std::string>();
        read->client.send("IO.resolveBlob", {{"objectId", object_id}}, read->session,
                          [read, object_id](std::expected<Json, std::string> resolved) {
                            read->client.send("Runtime.releaseObject", {{"objectId", object_id}}, read->session,
                                              nullptr, kBlobReadBound);
                            if (!resolved) return read->finish(std::unexpected(resolved.error()));
                            const Json& uuid = member(*resolved, "uuid");
                            if (!uuid.is_string()) return read->finish(std::unexpected("no handle for the argument"));
                            read->handle = "blob:" + uuid.get<std::string>();
                            if (read->size == 0) return read->finish(std::string());
                            read->next();
                          },
                          kBlobReadBound);
      },
      kBlobReadBound);
}

}  // namespace app::shell::webview
