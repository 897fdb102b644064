// fuzz_journal.cpp: the swap's journal reader over any bytes. A journal
// lies in the destination, which users may write where the product is not
// installed below Program Files, and the elevated updater acts on it: what
// the reader accepts must be exactly what the writer makes of the steps it
// read, and every path a plain relative path below the destination.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "paths/install_rules.h"
#include "paths/kvpath.h"
#include "paths/swap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::vector<swap::Step> steps;
  if (!swap::ParseJournal(bytes, steps)) return 0;
  if (swap::JournalText(steps) != bytes) std::abort();
  for (const swap::Step& step : steps) {
    // A trail byte 5C at the end is part of a character, not a backslash.
    if (step.path.empty() || !IsPlainSubFolder(step.path.c_str()) || HasTrailingBackslash(step.path.c_str())) {
      std::abort();
    }
  }
  return 0;
}
