#pragma once
// How much of a book the publication model takes in. A book is untrusted input: a few kilobytes of ZIP can
// declare gigabytes, a compressed package document can hold millions of entries. Each bound turns such a
// book into a quick failure with a text (or, for the table of contents, a shorter table) instead of
// minutes and gigabytes, and each lies far beyond what real books need: the largest package document of
// our sample books is 40 KB, their largest chapter 2 MB, their longest spine 144 items.
// (The positions list keeps its own bound beside its builder, positions.hpp.)

#include <cstddef>
#include <cstdint>
#include <string>

namespace pubcore::model {

// Package documents, read whole and parsed while loading: the container, OPF, encryption and display
// options, navigation document, NCX, SMIL, the DAISY control documents, manifest.json and publication.json.
// 8 MiB holds a package of some 50,000 items; parsed into a tree it stays under 200 MB even when packed
// with the smallest elements, and opens within a second.
inline constexpr std::uint64_t kMaxPackageDocumentBytes = std::uint64_t{8} << 20;

// A DTBook document, converted to XHTML while a DAISY 3 book loads. The XML parser itself stops in the text
// of a document past 10,000,000 bytes ("Huge input lookup"); this says so before parsing, in plain words.
inline constexpr std::uint64_t kMaxDtbookBytes = 10'000'000;

// A resource read whole: a chapter, an image, a font, a PDF file, a fallback kept while loading. It is the
// most the web view takes as one answer; larger media are served in ranges, which do not read whole.
inline constexpr std::uint64_t kMaxResourceBytes = std::uint64_t{64} << 20;

// Resources a book keeps while it is open, all together: an EPUB's fallbacks for foreign resources (one
// that does not fit is left out) and a DAISY 3 book's documents converted to XHTML (past it, the load fails).
inline constexpr std::uint64_t kMaxGeneratedBytes = std::uint64_t{64} << 20;

// Table-of-contents entries kept, counted parents first in document order. A longer table is cut there
// and the book still opens: nobody pages through more, and the rest of the book stays readable.
inline constexpr std::size_t kMaxTocEntries = 100'000;

// Reading-order items (spine itemrefs, readingOrder entries, DAISY documents or clips); a book with more
// fails to load with kTooLongReadingOrder.
inline constexpr std::size_t kMaxReadingOrderItems = 100'000;
inline const std::string kTooLongReadingOrder =
    "읽기 순서 항목이 너무 많음 (최대 " + std::to_string(kMaxReadingOrderItems) + "개)";

// Resource links an LPF manifest may list, each made into a link object of its own (a web publication's
// manifest is kept as it is); more fail the load with kTooManyResourceLinks.
inline constexpr std::size_t kMaxResourceLinks = 100'000;
inline const std::string kTooManyResourceLinks =
    "리소스 항목이 너무 많음 (최대 " + std::to_string(kMaxResourceLinks) + "개)";

// Package JSON: the longest string as written between its quotes, and the deepest nesting of arrays and
// objects (later walks and writes of the value recurse).
inline constexpr std::size_t kMaxJsonStringBytes = std::size_t{1} << 20;
inline constexpr std::size_t kJsonMaxDepth = 128;

}  // namespace pubcore::model
