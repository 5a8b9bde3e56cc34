#pragma once
// The older signals of fixed-layout books that live in text: viewport sizes in content documents and
// the display-options file of Apple's reading system.

#include <cstddef>
#include <string_view>

namespace pubcore::epub {

// How much of a content document is searched for a viewport.
inline constexpr std::size_t kViewportSniffBytes = 4096;

// Whether a document's first bytes hold a viewport meta element with numeric width and height.
bool has_fixed_viewport(std::string_view first_bytes);

// Whether the display-options file sets fixed-layout to true.
bool display_options_say_fixed(std::string_view bytes);

// Viewports decide when at least two of the first documents match and at most one does not.
bool viewports_decide_fixed(std::size_t documents, std::size_t matching);

}  // namespace pubcore::epub
