/*
 * Answers the page's file requests out of the embedded table. A request path is decoded and tried
 * under four keys in turn, and the first key whose stream unpacks becomes the answer. An HTML file
 * also gets the nonce written into its text and a policy header naming that same nonce, so body
 * and header belong together and must come from one call. Nothing is kept between requests, so a
 * file is unpacked anew for every answer.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <sstream>

#include "lib/base/log.hpp"
#include "lib/serve/content_policy.hpp"
#include "shell/webview/page_key.hpp"
#include "text/ascii.hpp"
#include "text/percent.hpp"
#include "text/utf8.hpp"

namespace app::shell {

std::optional<std::string> AssetTable::lookup(std::string_view path) const {
  // The binary search finds the first path not below the wanted one, hence the equality check
  // after it. It relies on byte order: in an unsorted table, files that are present could be
  // missed.
  auto it = std::ranges::lower_bound(entries, path, {}, &AssetEntry::path);
  if (it == entries.end() || it->path != path) return std::nullopt;
  std::string out(it->size, '\0');
  // Goes in as the room in `out` and comes back as the bytes written. A stream longer than `size`
  // makes the decoder fail; a shorter one is caught by the comparison.
  std::size_t decoded = out.size();
  auto* target = reinterpret_cast<std::uint8_t*>(out.data());
  if (BrotliDecoderDecompress(it->stored, it->stream, &decoded, target) != BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != it->size)
    return std::nullopt;
  return out;
}

std::vector<std::string> AssetTable::hashes_for(std::string_view page) const {
  std::vector<std::string> out(script_hashes.begin(), script_hashes.end());
  for (const auto& p : pages)
    if (p.page == page) out.insert(out.end(), p.hashes.begin(), p.hashes.end());
  return out;
}

// With the source 'sha256-x', "img-src *; script-src 'self'" becomes "img-src *; script-src 'self'
// 'sha256-x'". A policy that has no script-src gains nothing, since the directive is not created.
std::string policy_with_hashes(std::string_view policy, const std::vector<std::string>& hashes) {
  std::string out;
  std::istringstream directives{std::string(policy)};
  for (std::string directive; std::getline(directives, directive, ';');) {
    std::istringstream words(directive);
    std::vector<std::string> parts;
    for (std::string w; words >> w;) parts.push_back(w);
    if (parts.empty()) continue;
    if (parts[0] == "script-src") parts.insert(parts.end(), hashes.begin(), hashes.end());
    // Asks whether `out` has text rather than counting directives, so empty ones skipped above
    // leave no stray separator.
    if (!out.empty()) out += "; ";
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? " " : "") + parts[i];
  }
  return out;
}

std::string_view content_type_for(std::string_view path) {
  struct Type {
    std::string_view suffix, type;
  };
  static constexpr std::array kTypes{
      Type{".html", "text/html"},         Type{".htm", "text/html"},
      Type{".js", "text/javascript"},     Type{".mjs", "text/javascript"},
      Type{".css", "text/css"},           Type{".json", "application/json"},
      Type{".svg", "image/svg+xml"},      Type{".png", "image/png"},
      Type{".jpg", "image/jpeg"},         Type{".jpeg", "image/jpeg"},
      Type{".gif", "image/gif"},          Type{".webp", "image/webp"},
      Type{".ico", "image/x-icon"},       Type{".txt", "text/plain"},
      Type{".xhtml", "application/xhtml+xml"}, Type{".xml", "application/xml"},
      Type{".woff", "font/woff"},         Type{".woff2", "font/woff2"},
      Type{".ttf", "font/ttf"},           Type{".otf", "font/otf"},
      Type{".pdf", "application/pdf"},    Type{".wasm", "application/wasm"},
      Type{".mp3", "audio/mpeg"},         Type{".wav", "audio/wav"},
      Type{".map", "application/json"},
  };
  // The dot in each suffix keeps look-alikes apart: "a.xhtml" does not end in ".html". Case is
  // ignored, so "A.PNG" is image/png.
  for (const auto& t : kTypes)
    if (pubcore::text::ends_with_ascii_ci(path, t.suffix)) return t.type;
  return "application/octet-stream";
}

namespace {

// Every placeholder of the nonce in a page replaced by the nonce.
void put_nonce(std::string& html, std::string_view nonce) {
  const std::string_view placeholder = lib::kScriptNoncePlaceholder;
  // The search goes on behind the inserted nonce, so inserted text is never searched again. An
  // empty nonce simply removes the placeholders.
  for (auto at = html.find(placeholder); at != std::string::npos; at = html.find(placeholder, at + nonce.size()))
    html.replace(at, placeholder.size(), nonce);
}

}  // namespace

lib::EpubResponse serve_asset(const AssetTable& table, std::string_view url_path) {
  const std::string nonce = webview::random_key();
  // Without a nonce the page still loads; only the scripts of its book frames do not run.
  if (nonce.empty()) lib::log_error("web view: no random nonce for the page's scripts");
  return serve_asset(table, url_path, nonce);
}

lib::EpubResponse serve_asset(const AssetTable& table, std::string_view url_path, std::string_view nonce) {
  std::string_view raw = url_path;
  if (raw.ends_with('/')) raw.remove_suffix(1);
  std::string path = pubcore::text::lossy_utf8(pubcore::text::percent_decode(raw));
  if (path.empty()) path = "index.html";
  else if (path.front() == '/') path.erase(0, 1);

  // "/help" tries "/help", "/help.html", "/help/index.html" and then "/index.html". Because of the
  // last key, an unknown path gets the main page with status 200; the 500 below is reached only
  // when "/index.html" itself cannot be read.
  const std::array<std::string, 4> keys = {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                           "/index.html"};
  for (const auto& key : keys) {
    auto bytes = table.lookup(key);
    if (!bytes) continue;
    lib::EpubResponse response;
    response.status = 200;
    // The type follows the key that was found, not the requested path, so a missing "/a.png"
    // answered by the main page is still labelled HTML.
    response.headers.emplace_back("Content-Type", std::string(content_type_for(key)) +
                                                      (key.ends_with(".html") ? "; charset=utf-8" : ""));
    if (key.ends_with(".html")) {
      *bytes = pubcore::text::lossy_utf8(*bytes);
      put_nonce(*bytes, nonce);
      auto sources = table.hashes_for(key);
      if (!nonce.empty()) sources.push_back("'nonce-" + std::string(nonce) + "'");
      response.headers.emplace_back("Content-Security-Policy", policy_with_hashes(lib::kWindowPolicy, sources));
    }
    response.body.assign(bytes->begin(), bytes->end());
    return response;
  }
  lib::EpubResponse missing;
  missing.status = 500;
  missing.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  missing.body = lib::bytes_of("asset not found: " + path);
  return missing;
}

}  // namespace app::shell
