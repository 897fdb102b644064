// pak_list.cpp: pak list, an archive's directory as the updater reads it,
// and pak cat, a name opened exactly as the updater opens it in the
// current folder.
#include <cstdio>
#include <string>
#include <vector>

#include "archive/kvarchive.h"
#include "archive/records.h"
#include "tools/pak/pak_commands.h"
#include "tools/pak/pak_failure.h"
#include "tools/pak/pak_names.h"
#include "tools/pak/pak_reader.h"
#include "tools/pak/pak_system.h"

namespace paktool {

int List(const Invocation& inv) {
  PakReader reader(SystemPath(inv.operands[0]));
  bool allShown = true;
  for (const KvArchiveEntry& r : reader.Records()) {
    std::string name;
    if (!ToTerminalText(r.name.Text(), name)) allShown = false;
    std::printf("%s\t%u\t%s\n", name.c_str(), static_cast<unsigned>(r.size),
                reader.Version() != 0 && r.compressed != 0 ? "compressed" : "stored");
  }
  if (std::fflush(stdout) != 0) throw ToolError("cannot write the listing");
  if (!allShown) {
    Fail("some names are not valid code page 932 (shown with replacement characters)");
    return 1;
  }
  return 0;
}

int Cat(const Invocation& inv) {
  const std::string& typed = inv.operands[0];
  std::string name;
  if (!ToArchiveText(typed, name)) throw ToolError("name has no code page 932 form");
  QuietOpen = true;
  KvArchive file;
  if (!file.Open(name.c_str(), OpenRead)) throw ToolError("not found: " + typed);
  SetBinaryOutput(stdout);
  uint32_t left = file.GetSize();
  std::vector<char> buffer(65536);
  while (left > 0) {
    StopIfInterrupted();
    const uint32_t want = left < buffer.size() ? left : static_cast<uint32_t>(buffer.size());
    const uint32_t got = file.Read(want, buffer.data());
    if (got == 0) throw ToolError("cannot read " + typed);
    if (std::fwrite(buffer.data(), 1, got, stdout) != got) throw ToolError("cannot write output");
    left -= got;
  }
  if (std::fflush(stdout) != 0) throw ToolError("cannot write output");
  return 0;
}

}  // namespace paktool
