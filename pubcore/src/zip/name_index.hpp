#pragma once
// The lookup tables of a directory, built once when it is read.

#include "zip/archive.hpp"

namespace pubcore::zip {

// Fills by_name, by_nfc_name and (only with non-ASCII names) by_legacy_name from the entries.
void index_names(Directory& directory);

}  // namespace pubcore::zip
