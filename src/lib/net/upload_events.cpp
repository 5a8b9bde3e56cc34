/*
 * Builds the address of the event endpoint from a base or from the environment, and posts one
 * batch of JSON there with a blocking call. Problems come back as texts.
 */
#include "lib/net/upload_events.hpp"

#include <chrono>
#include <cstdlib>

#include "lib/net/http/http_client.hpp"
#include "text/utf8.hpp"

namespace app::lib {

std::expected<std::string, std::string> upload_events_address(const std::optional<std::string>& base) {
  if (!base || base->empty()) return std::unexpected("TRACK_SERVER 미설정");
  std::string address = *base;
  while (!address.empty() && address.back() == '/') address.pop_back();
  return address + "/events";
}

std::expected<std::string, std::string> upload_events_address() {
  const char* env = std::getenv("TRACK_SERVER");
  std::optional<std::string> value;
  // A value that is not valid UTF-8 counts as unset and gives the same error text.
  if (env && pubcore::text::is_valid_utf8(env)) value = env;
  return upload_events_address(value);
}

std::expected<void, std::string> post_events(const std::string& address, const std::string& batch) {
  http::Request request;
  request.method = "POST";
  request.url = address;
  request.headers.push_back({"content-type", "application/json"});
  request.body = batch;
  http::Options options;
  options.total_timeout = std::chrono::seconds(30);
  // The answer's body is of no interest; dropping it keeps a chatty endpoint from filling memory.
  http::Callbacks callbacks;
  callbacks.on_body = [](std::span<const std::uint8_t>) -> std::optional<std::string> { return std::nullopt; };
  auto response = http::perform(request, options, callbacks);
  if (!response) return std::unexpected(response.error());
  // No redirect policy is set, so a 3xx answer arrives here unfollowed and counts as a failure.
  if (response->status < 200 || response->status > 299) return std::unexpected("HTTP " + http::status_text(response->status));
  return {};
}

}  // namespace app::lib
