#pragma once
// Memory figures of this process, for the opening measurements.

#include <malloc.h>

#include <cstddef>
#include <cstdio>

namespace bench {

// The process's own peak resident memory in KiB. (getrusage's figure would carry over the memory of the
// process that started this one, which exec folds in.)
inline long peak_rss_kib() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return 0;
  char line[256];
  long kib = 0;
  while (std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  std::fclose(status);
  return kib;
}

// Heap bytes in use: small blocks in the arenas plus the large ones malloc maps on their own.
inline std::size_t heap_in_use() {
  const auto info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

}  // namespace bench
