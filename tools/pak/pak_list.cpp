// pak_list.cpp: pak list, an archive's directory as the updater reads it,
// and pak cat, a name opened exactly as the updater opens it in the
// current folder.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/kvarchive.h"
#include "archive/pak_format.h"
#include "archive/records.h"
#include "tools/pak/pak_commands.h"
#include "tools/pak/pak_failure.h"
#include "tools/pak/pak_files.h"
#include "tools/pak/pak_names.h"
#include "tools/pak/pak_reader.h"
#include "tools/pak/pak_system.h"

namespace paktool {

namespace {

// The records whose bytes do not lie inside the archive file, as the
// updater's lookup would find them when it opens the entry (an archive cut
// short keeps its directory but loses its data).
std::vector<std::string> EntriesOutside(const PakReader& reader, const std::string& path) {
  std::vector<std::string> outside;
  uint64_t bytes = 0;
  if (!FileBytes(path, bytes)) throw ToolError("cannot open archive " + Shown(path) + ": " + ErrnoText(errno));
  const uint32_t fileEnd = pak_format::FileEnd(bytes < 0xFFFFFFFFu ? static_cast<uint32_t>(bytes) : 0xFFFFFFFFu);
  for (const KvArchiveEntry& r : reader.Records()) {
    uint32_t start = 0;
    if (!pak_format::LocateEntry(r, fileEnd, start)) outside.push_back(Shown(r.name.Text()));
  }
  return outside;
}

}  // namespace

int List(const Invocation& inv) {
  const std::string path = SystemPath(inv.operands[0]);
  PakReader reader(path, inv.operands[0]);
  bool allShown = true;
  for (const KvArchiveEntry& r : reader.Records()) {
    std::string name;
    if (!ToTerminalText(r.name.Text(), name)) allShown = false;
    std::printf("%s\t%u\t%s\n", name.c_str(), static_cast<unsigned>(r.size),
                reader.Version() != 0 && r.compressed != 0 ? "compressed" : "stored");
  }
  if (std::fflush(stdout) != 0) throw ToolError("cannot write the listing");
  int status = 0;
  if (!allShown) {
    Fail("some names are not valid code page 932 (shown with replacement characters)");
    status = 1;
  }
  const std::vector<std::string> outside = EntriesOutside(reader, path);
  for (const std::string& name : outside) Fail("entry " + name + " lies outside the file");
  if (!outside.empty()) {
    Fail(std::to_string(outside.size()) + " of " + std::to_string(reader.Records().size()) +
         " entries lie outside the file: the archive is cut short or broken");
    status = 1;
  }
  return status;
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
