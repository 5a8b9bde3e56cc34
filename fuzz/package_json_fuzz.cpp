// Package JSON over any bytes, the way a book brings it: the text is publication.json of an LPF package
// or manifest.json of a web publication (by the first byte's low bit), opened as a whole book whose
// manifest and positions list are then written out as the content protocol serves them.

#include <cstdint>
#include <string_view>

#include "formats/open_publication.hpp"
#include "memory_file.hpp"
#include "model/json_read.hpp"
#include "support/zip_builder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static fuzz::MemoryFile file;
  const bool lpf = (data[0] & 1) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  pubcore::test_support::ZipBuilder zip;
  zip.add(lpf ? "publication.json" : "manifest.json", text);
  zip.add("c.html", "<p>c</p>");
  zip.add("a.mp3", "ID3");
  const auto bytes = zip.bytes();
  auto book = pubcore::formats::open_publication(file.write(bytes));
  if (!book) return 0;
  (void)pubcore::model::dump_json(book->publication_manifest);
  (void)pubcore::model::positions_json(book->positions_list);
  return 0;
}
