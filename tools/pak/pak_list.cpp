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
  // FileBytes gives the archive's size on disk; when it fails, the errno it left explains the
  // error.
  if (!FileBytes(path, bytes)) throw ToolError("cannot open archive " + Shown(path) + ": " + ErrnoText(errno));
  // FileEnd takes a 32-bit size, so a larger file is clamped to 0xFFFFFFFF rather than wrapped: a
  // 5 GiB file counts as 0xFFFFFFFF bytes, not as 1 GiB.
  const uint32_t fileEnd = pak_format::FileEnd(bytes < 0xFFFFFFFFu ? static_cast<uint32_t>(bytes) : 0xFFFFFFFFu);
  for (const KvArchiveEntry& r : reader.Records()) {
    uint32_t start = 0;
    // Only whether LocateEntry can place the record before fileEnd matters here; the start it
    // finds is not used.
    if (!pak_format::LocateEntry(r, fileEnd, start)) outside.push_back(Shown(r.name.Text()));
  }
  return outside;
}

}  // namespace

// What part of its size an entry takes in the archive, as a percentage.
std::string Ratio(uint64_t packed, uint64_t size) {
  char text[32];
  // An empty entry counts as 100% so there is no division by zero; a packed size of 250 for a size
  // of 1000 prints "25%".
  std::snprintf(text, sizeof text, "%.0f%%", size == 0 ? 100.0 : 100.0 * static_cast<double>(packed) / static_cast<double>(size));
  return text;
}

const CommandSpec kListCommand = {
    "list", "ARCHIVE",
    "Prints each entry: name, size in bytes, stored or compressed; exit 1 when an entry lies outside the file.",
    {{"--verbose", nullptr, "also the packed size and the ratio of each entry, and the totals"}}, 1, 1,
    &List};

// Every record is printed first, and only then are the problems reported, so even a broken archive
// gets its full listing. Unshowable names or entries outside the file make the status 1.
int List(const Invocation& inv) {
  RefuseStandardStream(inv.operands[0], "list");
  const bool verbose = inv.Has("--verbose");
  const std::string path = SystemPath(inv.operands[0]);
  PakReader reader(path, inv.operands[0]);
  bool allShown = true;
  uint64_t totalSize = 0, totalPacked = 0;
  for (const KvArchiveEntry& r : reader.Records()) {
    std::string name;
    // On a failed conversion, name still holds the replacement-character form, so the line is
    // printed anyway and only the status records it.
    if (!ToTerminalText(r.name.Text(), name)) allShown = false;
    // In a version-0 archive every entry counts as stored, whatever its flag says, and its packed
    // size is its size.
    const bool compressed = reader.Version() != 0 && r.compressed != 0;
    const uint64_t packed = compressed ? r.packedSize : r.size;
    // The totals are 64-bit, so they do not wrap over many entries even though each size is
    // printed as 32 bits.
    totalSize += r.size;
    totalPacked += packed;
    if (verbose) {
      std::printf("%s\t%u\t%llu\t%s\t%s\n", name.c_str(), static_cast<unsigned>(r.size),
                  static_cast<unsigned long long>(packed), Ratio(packed, r.size).c_str(),
                  compressed ? "compressed" : "stored");
    } else {
      std::printf("%s\t%u\t%s\n", name.c_str(), static_cast<unsigned>(r.size), compressed ? "compressed" : "stored");
    }
  }
  if (verbose) {
    const std::size_t n = reader.Records().size();
    std::printf("total\t%llu\t%llu\t%s\t%zu %s\n", static_cast<unsigned long long>(totalSize),
                static_cast<unsigned long long>(totalPacked), Ratio(totalPacked, totalSize).c_str(), n,
                n == 1 ? "entry" : "entries");
  }
  // The flush is checked so that a full disk or a closed pipe makes the run fail instead of
  // exiting 0 with a cut-short listing.
  if (std::fflush(stdout) != 0) throw ToolError("cannot write the listing");
  int status = 0;
  if (!allShown) {
    Fail("some names are not valid code page 932 (shown with replacement characters)");
    status = 1;
  }
  // This check comes after the listing and reads the archive's size from disk again.
  const std::vector<std::string> outside = EntriesOutside(reader, path);
  for (const std::string& name : outside) Fail("entry " + name + " lies outside the file");
  if (!outside.empty()) {
    Fail(std::to_string(outside.size()) + " of " + std::to_string(reader.Records().size()) +
         " entries lie outside the file: the archive is cut short or broken");
    status = 1;
  }
  return status;
}

namespace {

// pak cat ARCHIVE NAME: the entry of that name in that archive (any case,
// \ or /), as unzip -p prints one.
int CatEntry(const std::string& archive, const std::string& typed) {
  RefuseStandardStream(archive, "cat");
  std::string name;
  // The name is converted before the slashes are swapped, so the swap works on archive bytes.
  if (!ToArchiveText(typed, name)) throw ToolError("name has no code page 932 form");
  for (char& c : name) {
    if (c == '/') c = '\\';  // never a trail byte
  }
  PakReader reader(SystemPath(archive), archive);
  // Both sides pass through FoldedName, so any case matches. The first matching record wins.
  const std::string wanted = FoldedName(name);
  for (std::size_t i = 0; i < reader.Records().size(); ++i) {
    if (FoldedName(reader.Records()[i].name.Text()) != wanted) continue;
    const std::string bytes = reader.ReadEntry(i);
    // Binary output is set only after ReadEntry has succeeded, so a failed read writes nothing.
    SetBinaryOutput(stdout);
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
      throw ToolError("cannot write output");
    }
    return 0;
  }
  throw ToolError("not in " + archive + ": " + typed);
}

}  // namespace

const CommandSpec kCatCommand = {
    "cat", "[ARCHIVE] NAME",
    "Writes NAME to standard output exactly as the updater opens it in the current folder; with ARCHIVE, "
    "the entry NAME of that archive (\\ or /).",
    {}, 1, 2, &Cat};

int Cat(const Invocation& inv) {
  const std::string& typed = inv.operands.back();
  // An empty name is a usage error, raised before any archive or file is opened.
  if (typed.empty()) throw UsageError("cat needs a NAME; an empty one names nothing; see pak help cat");
  // With two operands, the first is an archive. With one, the name is opened through KvArchive in
  // the current folder, as the updater opens it.
  if (inv.operands.size() == 2) return CatEntry(inv.operands[0], typed);
  std::string name;
  if (!ToArchiveText(typed, name)) throw ToolError("name has no code page 932 form");
  QuietOpen = true;
  KvArchive file;
  if (!file.Open(name.c_str(), OpenRead)) throw ToolError("not found: " + typed);
  SetBinaryOutput(stdout);
  // The size is 32-bit. The copy goes in 64 KiB chunks and checks for Ctrl-C before each chunk.
  uint32_t left = file.GetSize();
  std::vector<char> buffer(65536);
  while (left > 0) {
    StopIfInterrupted();
    // For 100000 bytes left, the first read asks for 65536 and the second for 34464.
    const uint32_t want = left < buffer.size() ? left : static_cast<uint32_t>(buffer.size());
    const uint32_t got = file.Read(want, buffer.data());
    // A read of 0 bytes while bytes are still left means the file ended early or failed; without
    // this check the loop would never end.
    if (got == 0) throw ToolError("cannot read " + typed);
    if (std::fwrite(buffer.data(), 1, got, stdout) != got) throw ToolError("cannot write output");
    left -= got;
  }
  // The final flush is checked, because buffered bytes can still fail to reach the output.
  if (std::fflush(stdout) != 0) throw ToolError("cannot write output");
  return 0;
}

}  // namespace paktool
