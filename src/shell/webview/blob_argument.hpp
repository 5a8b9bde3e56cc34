#pragma once
// Large call arguments come as a Blob the page's bridge holds for the call, read through the DevTools IO
// domain: the binding path costs the browser about 50 ms per MiB of text, a Blob read about a third of it
// and leaves the page free while it runs.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "shell/webview/devtools.hpp"

namespace app::shell::webview {

// Larger arguments are refused unread; commands bound their own arguments well below it.
inline constexpr std::size_t kMaxBlobArgument = 64u * 1024 * 1024;
// One read's size: the answer, in base64, stays far below the pipe's message limit.
inline constexpr std::size_t kBlobReadChunk = 4u * 1024 * 1024;
// The time limit of each call of a read. A busy machine can take far longer than the ordinary limit to
// hand over megabytes, and a read given up then loses what the reader saved. Nothing waits on the read
// but the page's own later calls, so a page hung mid-read holds only itself.
inline constexpr std::chrono::milliseconds kBlobReadBound = std::chrono::minutes(3);

// Evaluates `expression` (which yields the Blob) in `context` of the page's session, and reads the Blob's
// `size` bytes (as the page gave it). `done` runs once, on the client's reader thread, with the bytes or
// the reason they could not be read; the Blob's handles are released either way.
void read_blob_argument(DevToolsClient& client, const std::string& session, std::int64_t context,
                        std::string expression, std::size_t size,
                        std::function<void(std::expected<std::string, std::string>)> done,
                        std::size_t limit = kMaxBlobArgument);

}  // namespace app::shell::webview
