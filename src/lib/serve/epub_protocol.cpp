/*
 * Answers requests of the book scheme: it checks the origin, then the token in the path, and hands
 * what is left of the path to the cover reader or to the open book. Exceptions from that work
 * become a 500 answer, and every answer that has headers gets the book's content policy on the way
 * out. The accepted origin travels through all the helpers so that successes and errors alike can
 * be read by the page that asked. The remaining functions shape headers, failures and refusals of
 * answers that are too large.
 */
#include "lib/serve/epub_protocol.hpp"

#include <algorithm>
#include <array>
#include <exception>

#include "lib/base/file_replace.hpp"
#include "lib/base/log.hpp"
#include "lib/library/current_book.hpp"
#include "lib/library/image_type.hpp"
#include "lib/library/library_folder.hpp"
#include "lib/library/open_errors.hpp"
#include "lib/serve/byte_ranges.hpp"
#include "lib/serve/startup_token.hpp"
#include "model/json_read.hpp"
#include "model/manifest.hpp"
#include "model/positions.hpp"
#include "resource/resource.hpp"
#include "text/ascii.hpp"
#include "text/percent.hpp"
#include "text/utf8.hpp"

namespace app::lib {
namespace {

using pubcore::model::Book;
using Origin = std::optional<std::string>;

constexpr std::string_view kCoverPrefix = "~cover/";
constexpr std::string_view kLogPrefix = "[epub protocol] ";
constexpr std::string_view kPlainText = "text/plain";
// Covers are small images; anything larger is not one of ours.
constexpr std::uint64_t kCoverLimit = 64ull * 1024 * 1024;

// Origins that are always ours: the scheme itself and the page's assets (served as http://app.localhost).
constexpr std::array<std::string_view, 4> kExactOrigins = {"epub://localhost", "http://epub.localhost",
                                                           "app://localhost", "http://app.localhost"};
// Local development servers, whatever the port.
constexpr std::array<std::string_view, 3> kOriginPrefixes = {"http://localhost:", "http://127.0.0.1:",
                                                             "http://[::1]:"};

using pubcore::text::equals_ascii_ci;

// Accepts tab and bytes 0x20 to 0x7E, so CR, LF and non-ASCII bytes fail. An empty value passes.
bool usable_header_value(std::string_view value) {
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 0x20 || b > 0x7E)) return false;
  }
  return true;
}

// The first value of the header; absent when that value has bytes other than tab and visible ASCII.
std::optional<std::string> header_value(const EpubRequest& request, std::string_view name) {
  for (const auto& [key, value] : request.headers) {
    if (!equals_ascii_ci(key, name)) continue;
    if (!usable_header_value(value)) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

// The path of the request URI without query or fragment; "/" when empty.
std::string_view uri_path(std::string_view uri) {
  if (const auto scheme = uri.find("://"); scheme != std::string_view::npos) {
    const auto rest = uri.substr(scheme + 3);
    const auto slash = rest.find_first_of("/?#");
    uri = (slash == std::string_view::npos || rest[slash] != '/') ? std::string_view{} : rest.substr(slash);
  }
  uri = uri.substr(0, uri.find_first_of("?#"));
  return uri.empty() ? std::string_view("/") : uri;
}

// The rest of the path after "<token>/", or nullopt when the token is missing.
std::optional<std::string_view> strip_token(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  const std::string& token = startup_token();
  // The length test comes first so that indexing just behind the token stays inside the path. The
  // slash is required, so a longer segment that merely begins with the token does not match. The
  // returned view points into the request's URI.
  if (path.size() <= token.size() || !path.starts_with(token) || path[token.size()] != '/') return std::nullopt;
  return path.substr(token.size() + 1);
}

EpubResponse bare(int status) { return EpubResponse{status, {}, {}}; }

// The browser may keep this result for 86400 seconds, one day.
EpubResponse preflight(const Origin& origin) {
  return EpubResponse{204,
                      {{"Access-Control-Allow-Origin", origin.value_or("")},
                       {"Access-Control-Allow-Methods", "GET, HEAD, OPTIONS"},
                       {"Access-Control-Allow-Headers", "Range, Content-Type"},
                       {"Access-Control-Max-Age", "86400"}},
                      {}};
}

EpubResponse plain(const Origin& origin, int status, std::string_view text) {
  return with_cors_headers(origin, status, kPlainText, bytes_of(text));
}

EpubResponse serve_cover(AppHandle& app, std::string_view encoded, const Origin& origin) {
  const std::string name = pubcore::text::lossy_utf8(pubcore::text::percent_decode(encoded));
  // Tested after decoding, so the check sees the same name that is joined to the folder below,
  // with "%2F" already turned into "/".
  if (!is_valid_book_name(name)) return plain(origin, 400, "bad name");
  const auto books = books_dir(app);
  if (!books) return plain(origin, 404, "no cover");
  auto bytes = read_whole_file(sidecar_path(*books / name, kCoverSuffix), kCoverLimit);
  if (!bytes) return plain(origin, 404, "no cover");
  std::vector<std::uint8_t> body(bytes->begin(), bytes->end());
  // The type comes from the bytes, not from a file name, and must be found before the body is
  // moved into the answer.
  const auto type = sniff_image_type(body);
  return with_cors_headers(origin, 200, type, std::move(body));
}

EpubResponse json_answer(const Origin& origin, std::string_view type, const nlohmann::json& value) {
  return with_cors_headers(origin, 200, type, bytes_of(pubcore::model::dump_json(value)));
}

EpubResponse serve_resource(AppHandle& app, const Book& book, std::string_view rest, const Origin& origin,
                            const std::optional<std::string>& range) {
  using pubcore::resource::OpenResource;
  using pubcore::resource::Reading;
  // Asking for Ranges lets the bytes stay where they lie. When the resource is held anyway, the
  // block below is skipped and the range is cut from memory with the lenient reading.
  auto resource = pubcore::resource::open_resource(book, rest, range ? Reading::Ranges : Reading::Whole);
  if (!resource) return resource_error_response(app, rest, resource.error(), origin);
  if (range && !resource->held()) {
    auto answer = range_response_from_resource(*resource, *range);
    // A PDF viewer's range that the file cannot answer as asked is answered from the whole file.
    const bool whole_instead = resource->source() == OpenResource::Source::PdfFile && (!answer || answer->status == 416);
    if (!whole_instead) {
      if (!answer) return resource_error_response(app, rest, answer.error(), origin);
      return set_allow_origin(std::move(*answer), origin);
    }
    // Opened again in full, after which the range gets a second, lenient reading. "bytes=x-" then
    // yields a 206 from byte 0, and a start beyond the end yields a 200 with the whole file.
    resource = pubcore::resource::open_resource(book, rest, Reading::Whole);
    if (!resource) return resource_error_response(app, rest, resource.error(), origin);
  }
  // Copied first because the next statement moves the bytes out of the resource.
  const std::string type = resource->media_type();
  return set_allow_origin(range_response_from_bytes(type, std::move(*resource).take_bytes(), range), origin);
}

EpubResponse serve_open_book(AppHandle& app, std::string_view rest, const Origin& origin,
                             const std::optional<std::string>& range) {
  auto& current = app.states().get<CurrentBook>();
  // The whole answer is built inside the callback, from the book and key handed to it. Anything
  // that outlives the callback, such as the streamed positions, must own its data.
  return current.with_book_and_key([&](const std::optional<Book>& book, const std::string& key) -> EpubResponse {
    if (!book) return plain(origin, 404, "no book open");
    // The two generated names are compared before the book's own resources are tried, so an entry
    // with the same path in the book is not reachable here.
    if (rest == "manifest.json") {
      auto answer = json_answer(origin, pubcore::model::kManifestMediaType, book->publication_manifest);
      // Leaves exactly one key header. Page scripts can read it because with_cors_headers exposes
      // all headers.
      answer.remove_header("x-book-key");
      answer.headers.emplace_back("x-book-key", key);
      return answer;
    }
    if (rest == "positions.json") {
      // Written as it is sent, from a copy of the list's items (the book may be replaced before then).
      auto answer = with_cors_headers(origin, 200, pubcore::model::kPositionsMediaType, {});
      answer.streamed_body = [list = book->positions_list](const BodySink& sink) {
        return pubcore::model::write_positions_json(list, sink);
      };
      // Computed from the same list the writer copied, so the sender can refuse an oversized
      // answer before any of it is written.
      answer.streamed_min_bytes = pubcore::model::positions_json_min_bytes(book->positions_list);
      return answer;
    }
    return serve_resource(app, *book, rest, origin, range);
  });
}

EpubResponse serve(AppHandle& app, const EpubRequest& request) {
  const auto sent_origin = header_value(request, "Origin");
  // Only an origin that is present and not on the list is refused; a request without one goes on
  // to the token test.
  if (sent_origin && !is_allowed_origin(*sent_origin)) {
    log_warn(std::string(kLogPrefix) + "허용되지 않은 오리진의 요청 거부: " + *sent_origin);
    return bare(403);
  }
  const Origin& origin = sent_origin;
  const auto rest = strip_token(uri_path(request.uri));
  if (!rest) return bare(404);
  // Comes after the token test, so a preflight with a wrong token gets the bare 404. Other methods
  // are not told apart here, and HEAD builds the same answer as GET.
  if (request.method == "OPTIONS") return preflight(origin);
  log(LogLevel::Debug, "app_lib", std::string(kLogPrefix) + std::string(*rest));
  // Covers are taken before the open book is consulted, so they are served even when no book is
  // open.
  if (rest->starts_with(kCoverPrefix)) return serve_cover(app, rest->substr(kCoverPrefix.size()), origin);
  return serve_open_book(app, *rest, origin, header_value(request, "Range"));
}

}  // namespace

EpubResponse serve_epub_request(AppHandle& app, const EpubRequest& request) {
  EpubResponse answer;
  try {
    answer = serve(app, request);
  } catch (const std::exception& e) {
    // A programming error must not take the web view's request down with the process.
    log_error(std::string(kLogPrefix) + "internal error: " + e.what());
    // The origin is read anew because the one found in serve() is gone once it throws. A
    // disallowed one is dropped, so the 500 does not grant it access.
    auto origin = header_value(request, "Origin");
    if (origin && !is_allowed_origin(*origin)) origin.reset();
    answer = with_cors_headers(origin, 500, kPlainText, bytes_of("internal error"));
  }
  // The refusals of the origin and token tests stay bare.
  if (!answer.headers.empty()) answer.headers.emplace_back("Content-Security-Policy", std::string(kBookContentPolicy));
  return answer;
}

// Keeps just the access and policy headers, so that the page can still read the refusal.
// Content-Type, Content-Length, Content-Range and the book key described the body that is not sent
// and are left behind.
EpubResponse oversized_answer(const EpubResponse& original) {
  EpubResponse out{500, {}, bytes_of("resource too large for one answer; ask for byte ranges")};
  for (const auto& [name, value] : original.headers)
    if (pubcore::text::starts_with_ascii_ci(name, "access-control-") || equals_ascii_ci(name, "content-security-policy"))
      out.headers.emplace_back(name, value);
  out.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  return out;
}

bool is_allowed_origin(std::string_view origin) {
  for (auto exact : kExactOrigins)
    if (origin == exact) return true;
  for (auto prefix : kOriginPrefixes)
    if (origin.starts_with(prefix)) return true;
  return false;
}

EpubResponse with_cors_headers(const Origin& origin, int status, std::string_view content_type,
                               std::vector<std::uint8_t> body) {
  EpubResponse out{status,
                   {{"Access-Control-Expose-Headers", "*"}, {"Content-Type", std::string(content_type)}},
                   std::move(body)};
  if (origin) out.headers.emplace_back("Access-Control-Allow-Origin", *origin);
  return out;
}

EpubResponse set_allow_origin(EpubResponse response, const Origin& origin) {
  // Removing first means at most one such header remains, and an absent origin strips the header
  // altogether.
  response.remove_header("Access-Control-Allow-Origin");
  if (origin && usable_header_value(*origin)) response.headers.emplace_back("Access-Control-Allow-Origin", *origin);
  return response;
}

EpubResponse resource_error_response(AppHandle& app, std::string_view path, std::string_view error,
                                     const Origin& origin) {
  log_warn(std::string(kLogPrefix) + std::string(path) + " 실패: " + std::string(error));
  // Only errors with a message for the user raise the event; the others are just logged and
  // answered.
  if (auto message = user_message_for_error(error)) {
    // Only emitted: a failed resource read is not kept as the pending open error.
    const OpenError payload{"리소스 읽기 실패(" + std::string(path) + "): " + std::string(error), std::move(message)};
    // A failing notification is swallowed, since otherwise the exception would reach
    // serve_epub_request and turn this 404 into a 500.
    try {
      app.emit("open-error", payload.to_json());
    } catch (...) {
    }
  }
  EpubResponse out{404, {{"Access-Control-Expose-Headers", "*"}, {"Content-Type", std::string(kPlainText)}},
                   bytes_of(error)};
  return set_allow_origin(std::move(out), origin);
}

std::optional<std::string> user_message_for_error(std::string_view error) {
  // Matches the text range_response_from_resource builds for a short read, so the two must change
  // together. Searching anywhere in the error also finds it behind added context.
  if (error.find("resource truncated") != std::string_view::npos)
    return "로딩 실패 : 이 책의 내용을 읽지 못했습니다. 서재 페이지에서 다시 받아 주세요.";
  return std::nullopt;
}

}  // namespace app::lib
