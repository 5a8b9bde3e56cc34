#pragma once
// The web view's profile as each start wants it: the browser keeps a page zoom per host and the page's
// languages in its preferences file, and both would otherwise outlive the run that set them.

#include <filesystem>

namespace app::shell::webview {

// The languages the page asks for (navigator.language and Accept-Language): Korean first.
inline constexpr const char* kPageLanguages = "ko-KR,ko,en-US,en";

// Before the browser starts on `profile`: drops every remembered page zoom (the reader has its own zoom and
// the browser's keys for it are switched off, so a zoom kept from an earlier run could never be undone)
// and sets the page's languages. A preferences file that cannot be read is left as it is.
void prepare_browser_profile(const std::filesystem::path& profile);

}  // namespace app::shell::webview
