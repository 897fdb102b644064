// pak_extract.cpp: pak extract and pak test, the commands that read every
// entry through the archive layer: extract writes each under a temporary
// name and moves it into place, test reads each to its end. One entry's
// failure is reported and the others are still done.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <set>
#include <unordered_set>
#include <string>
#include <vector>

#include "archive/kvarchive.h"
#include "archive/records.h"
#include "paths/kvpath.h"
#include "platform/platform.h"
#include "tools/pak/pak_commands.h"
#include "tools/pak/pak_failure.h"
#include "tools/pak/pak_file_writer.h"
#include "tools/pak/pak_files.h"
#include "tools/pak/pak_names.h"
#include "tools/pak/pak_reader.h"
#include "tools/pak/pak_system.h"

namespace paktool {

namespace {

// The archive file, opened once for all its entries, each read through the
// archive layer piece by piece: memory stays bounded whatever an entry's
// size, compressed entries included.
class EntryReader {
 public:
  EntryReader(const std::string& path, const std::string& shown) : buffer_(kPiece) {
    QuietOpen = true;
    OpenArchiveFile(file_, path, shown);
  }

  // Hands the bytes of record to sink as reads of the whole entry deliver
  // them. Throws ToolError, or what the archive layer throws for a broken
  // entry (a stream that is corrupt, cut short or fails its checksum).
  void ReadInto(const KvArchiveEntry& record, const std::function<void(const char*, std::size_t)>& sink) {
    if (!file_.OpenRecord(record, true)) throw ToolError("the entry lies outside the file");
    while (file_.GetRemaining() > 0) {
      StopIfInterrupted();
      const uint32_t left = file_.GetRemaining();
      const uint32_t want = left < kPiece ? left : kPiece;
      const uint32_t got = file_.Read(want, buffer_.data());
      if (got == 0) throw ToolError("the entry runs past the end of the file");
      sink(buffer_.data(), got);
    }
  }

 private:
  static constexpr uint32_t kPiece = 1u << 20;
  KvArchive file_;
  std::vector<char> buffer_;
};

// --- pak extract

// The entries named on the command line: an entry is chosen by its own
// name or by the name of a folder above it, in any case, with \ or /.
class Selection {
 public:
  explicit Selection(const std::vector<std::string>& names) {
    for (const std::string& n : names) {
      std::string ansi = SystemPath(n);
      while (!ansi.empty() && ansi.back() == '\\') ansi.pop_back();
      wanted_.push_back(FoldedName(ansi));
      typed_.push_back(n);
    }
    used_.assign(wanted_.size(), false);
  }
  bool Chooses(const std::string& name) {
    if (wanted_.empty()) return true;
    std::string folded = FoldedName(name);
    for (char& c : folded) {
      if (c == '/') c = '\\';  // never a trail byte
    }
    bool chosen = false;
    for (std::size_t k = 0; k < wanted_.size(); ++k) {
      const std::string& w = wanted_[k];
      // w is whole characters, so the byte after it begins a character.
      if (folded == w || (folded.size() > w.size() && folded.compare(0, w.size(), w) == 0 &&
                          folded[w.size()] == '\\')) {
        used_[k] = true;
        chosen = true;
      }
    }
    return chosen;
  }
  // The names that chose nothing.
  std::vector<std::string> Unused() const {
    std::vector<std::string> out;
    for (std::size_t k = 0; k < wanted_.size(); ++k) {
      if (!used_[k]) out.push_back(typed_[k]);
    }
    return out;
  }

 private:
  std::vector<std::string> wanted_;
  std::vector<std::string> typed_;
  std::vector<bool> used_;
};

// A name beside target for writing it first: a short hidden name in the
// same folder (.pak0, .pak1, ... the first that is free), never the final
// name plus a suffix, so that it fits wherever the final name fits (a name
// of 247 bytes and more would pass the system's 255 with a suffix). A final
// name under five bytes gets the shorter .0, .1, ...
std::string PartName(const std::string& target) {
  std::size_t cut = 0;
  for (const char* p = target.c_str(); *p != '\0'; p = plat::NextChar(p)) {
    if (*p == '\\') cut = static_cast<std::size_t>(p - target.c_str()) + 1;
  }
  const std::string folder = target.substr(0, cut);
  const char* stem = target.size() - cut >= 5 ? ".pak" : ".";
  std::string candidate;
  for (int n = 0;; ++n) {
    candidate = folder + stem + std::to_string(n);
    if (plat::FileAttributes(candidate.c_str()) == plat::kInvalidAttributes) return candidate;
  }
}

// Writes record to target (system form) so that it appears under its name
// only when whole (PlacedFile): an interrupted or failed write never leaves
// a truncated file under the entry's name. Returns the bytes written;
// throws ToolError.
uint64_t ExtractEntry(EntryReader& reader, const KvArchiveEntry& record, const std::string& target,
                      const std::string& shown) {
  PlacedFile out(target, shown, [&] { return PartName(target); });
  uint64_t written = 0;
  reader.ReadInto(record, [&](const char* bytes, std::size_t n) {
    out.Write(bytes, n);
    written += n;
  });
  StopIfInterrupted();
  out.Commit();
  return written;
}

// An entry's name as extract weighs it: its parts, and the folded form
// (the reader's case rule) of each folder above it and of the whole name,
// parts joined by backslashes: the keys of what was extracted.
struct EntryKeys {
  explicit EntryKeys(const std::string& name) : parts(SplitName(name)) {
    std::string key;
    for (std::size_t k = 0; k < parts.size(); ++k) {
      if (k != 0) key += '\\';
      key += FoldedName(parts[k]);
      if (k + 1 < parts.size()) folders.push_back(key);
    }
    whole = std::move(key);
  }
  std::vector<std::string> parts;
  std::vector<std::string> folders;  // folders[k]: parts 0 to k
  std::string whole;
};

// An entry of at most this size is read whole and its file written on the
// writing threads (FileWriter); a larger one is written piece by piece as it
// is read.
constexpr uint32_t kWholeEntry = 1u << 20;

// Writes bytes to target (system form) as ExtractEntry does.
void WriteWhole(const std::string& target, const std::string& shown, const std::string& bytes) {
  PlacedFile out(target, shown, [&] { return PartName(target); });
  out.Write(bytes.data(), bytes.size());
  out.Commit();
}

// What extract keeps of the files written so far, by folded name, to
// refuse an entry that would overwrite one or use it as its folder.
struct Extracted {
  std::unordered_set<std::string> files;    // the files written
  std::unordered_set<std::string> folders;  // the folders of files written
  std::unordered_set<std::string> made;     // the folders made or found
  // The folders of the file written last. The next entry mostly lies in
  // the same ones: they were checked, made and kept for that file, and no
  // file written since can bear their names, so they need no look-up.
  std::vector<std::string> lastFolders;

  bool SameAsLast(const EntryKeys& keys, std::size_t k) const {
    return k < lastFolders.size() && lastFolders[k] == keys.folders[k];
  }

  // Why the entry name must not be written, or empty.
  std::string Refusal(const std::string& name, const EntryKeys& keys, std::string& shown) const {
    std::string why = RefusalReason(name);
    if (why.empty() && !ToTerminalText(name, shown)) why = "not valid code page 932";
    if (why.empty() && (files.count(keys.whole) || folders.count(keys.whole))) {
      why = "a file or folder of that name was already extracted";
    }
    for (std::size_t k = 0; why.empty() && k < keys.folders.size(); ++k) {
      if (!SameAsLast(keys, k) && files.count(keys.folders[k])) why = "its folder is a file extracted before";
    }
    return why;
  }

  // Makes (or finds) each folder of the entry under dir, once per run, one
  // level at a time.
  void MakeFolders(const std::string& dir, const EntryKeys& keys, const std::string& shown) {
    std::string folder;
    for (std::size_t k = 0; k < keys.folders.size(); ++k) {
      folder += (k ? "\\" : "") + keys.parts[k];
      if (SameAsLast(keys, k) || made.count(keys.folders[k])) continue;
      const std::string path = dir + folder;
      errno = 0;
      const std::string why = plat::MakeDirectory(path.c_str()) ? std::string() : LastSystemError();
      const uint32_t a = plat::FileAttributes(path.c_str());
      if (a == plat::kInvalidAttributes || !(a & plat::kAttrDirectory)) {
        throw ToolError("cannot make folder " + Shown(folder) + " for " + shown + ": " + why);
      }
      made.insert(keys.folders[k]);
    }
  }

  void Written(const EntryKeys& keys) {
    files.insert(keys.whole);
    for (std::size_t k = 0; k < keys.folders.size(); ++k) {
      if (!SameAsLast(keys, k)) folders.insert(keys.folders[k]);
    }
    lastFolders = keys.folders;
  }
};

// The target folder (system form, with its backslash), made when missing.
std::string TargetFolder(const std::string& typedDir) {
  std::string dir = SystemPath(typedDir);
  // The publisher's own folder, typed at the publisher's own keyboard: its
  // links lead where the publisher set them.
  CreateDirectoryChain(dir.c_str(), KvLinks::Follow);
  if (!(plat::FileAttributes(dir.c_str()) & plat::kAttrDirectory) ||
      plat::FileAttributes(dir.c_str()) == plat::kInvalidAttributes) {
    throw ToolError("cannot make folder " + typedDir + ": " + ErrnoText(errno));
  }
  if (!HasTrailingBackslash(dir.c_str())) dir += "\\";
  return dir;
}

}  // namespace

// Whether word chooses an entry of the archive (by its name or a folder's).
bool NamesAnEntry(const PakReader& reader, const std::string& word) {
  Selection probe({word});
  for (const KvArchiveEntry& record : reader.Records()) {
    if (probe.Chooses(record.name.Text())) return true;
  }
  return false;
}

// Where extract writes, and the words that are names: -C DIR (as tar
// spells it) and every word after the archive a name; without -C, the
// older form ARCHIVE DIR [NAME...] is kept for callers that rely on it,
// when DIR chooses nothing in the archive, with a note.
std::string FolderAndNames(const Invocation& inv, const PakReader& reader, std::vector<std::string>& names) {
  const std::vector<std::string> words(inv.operands.begin() + 1, inv.operands.end());
  if (inv.Has("--directory")) {
    names = words;
    return inv.Value("--directory");
  }
  if (words.empty() || NamesAnEntry(reader, words[0])) {
    names = words;
    return ".";
  }
  names.assign(words.begin() + 1, words.end());
  Fail("note: " + words[0] + " names nothing in the archive and is taken for the folder to write into; "
       "that form is deprecated: write pak extract -C " + words[0] + " " + inv.operands[0] +
       (names.empty() ? "" : " NAME..."));
  return words[0];
}

// The cause of a failure, for telling it once: the reason without the
// entry's own name, and the folder the entry goes into unless the reason
// names a folder itself; so a folder that cannot be made or written is
// reported once, not once per entry.
std::string CauseOf(const std::string& name, const std::string& shown, std::string why) {
  for (std::string::size_type at; !shown.empty() && (at = why.find(shown)) != std::string::npos;) {
    why.erase(at, shown.size());
  }
  if (why.find("cannot make folder ") != std::string::npos) return why;
  std::string folder;
  const std::vector<std::string> parts = SplitName(name);
  for (std::size_t k = 0; k + 1 < parts.size(); ++k) folder += (k ? "\\" : "") + parts[k];
  return FoldedName(folder) + "\n" + why;
}

const CommandSpec kExtractCommand = {
    "extract", "ARCHIVE [NAME...]",
    "Writes the entries (or only those NAMEs: entries or folders) under DIR (default: the current folder). "
    "The older form ARCHIVE DIR [NAME...] still works, with a note, when DIR names nothing in the archive.",
    {{"--directory", "DIR", "the folder to write into (default: the current folder)", "-C"},
     {"--keep", nullptr, "never replace an existing file: report it and go on"}},
    1, SIZE_MAX, &Extract};

namespace {

// One run of pak extract, in named steps: open the archive (once for all its
// entries), choose the entries by the names given and the folder to write
// into, then for each entry in the archive's order refuse it or make its
// folders and write its file (or keep the one there), and at the end report
// what was not done and the summary. One entry's failure is reported and the
// others are still done.
class ExtractRun {
 public:
  explicit ExtractRun(const Invocation& inv);
  ExtractRun(const ExtractRun&) = delete;
  ExtractRun& operator=(const ExtractRun&) = delete;

  // Every step; the exit status.
  int Run();

 private:
  static std::string OpenArchive(const Invocation& inv);
  void ExtractOne(const KvArchiveEntry& record, const std::string& name);
  bool Refused(const std::string& name, const EntryKeys& keys, std::string& shown);
  void Keep(const EntryKeys& keys, const std::string& shown);
  void HandOver(const KvArchiveEntry& record, const std::string& name, const EntryKeys& keys,
                const std::string& shown);
  void WriteHere(const KvArchiveEntry& record, const std::string& name, const std::string& shown);
  void Settle(bool all);
  void Failed(const std::string& name, const std::string& shown, const std::string& why);
  int Report();

  const Invocation& inv_;
  PakReader reader_;
  std::vector<std::string> names_;
  const std::string typedDir_;
  Selection selection_;
  const std::string dir_;
  const bool keep_;
  EntryReader entries_;
  // Many new files in one folder: the Linux path resolution keeps what
  // each folder holds instead of reading it again for every file. Declared
  // before the writing threads, which use it, so that it outlives them.
  plat::FolderListingCache listings_;
  Progress progress_;
  int status_ = 0;
  Extracted extracted_;
  std::set<std::string> causes_;  // each failure's cause, told once
  std::size_t sameCause_ = 0;
  // Small entries are read here and written on the writing threads. What
  // they finished is taken back in order, and all of it before anything is
  // said, so the messages come as one thread would give them. An entry is
  // counted as extracted when handed over; one whose file then fails is
  // taken back out, before any name is refused for it.
  FileWriter writer_;
};

// Opens the archive, chooses the entries and the folder to write into
// (made when missing).
ExtractRun::ExtractRun(const Invocation& inv)
    : inv_(inv),
      reader_(OpenArchive(inv), inv.operands[0]),
      typedDir_(FolderAndNames(inv, reader_, names_)),
      selection_(names_),
      dir_(TargetFolder(typedDir_)),
      keep_(inv.Has("--keep")),
      entries_(SystemPath(inv.operands[0]), inv.operands[0]),
      progress_("extracting", inv.quiet),
      writer_([](const FileWriter::Job& job) { WriteWhole(job.target, job.shown, job.bytes); }, FailureText) {
  progress_.SetTotal(reader_.Records().size());
}

// The archive's path in system form; standard input refused.
std::string ExtractRun::OpenArchive(const Invocation& inv) {
  RefuseStandardStream(inv.operands[0], "extract");
  return SystemPath(inv.operands[0]);
}

int ExtractRun::Run() {
  for (const KvArchiveEntry& record : reader_.Records()) {
    StopIfInterrupted();
    Settle(false);
    const std::string name = record.name.Text();
    if (!selection_.Chooses(name)) continue;
    ExtractOne(record, name);
  }
  Settle(true);
  return Report();
}

// One chosen entry: refused, or its folders made and its file written or
// kept.
void ExtractRun::ExtractOne(const KvArchiveEntry& record, const std::string& name) {
  const EntryKeys keys(name);
  std::string shown;
  if (Refused(name, keys, shown)) return;
  try {
    extracted_.MakeFolders(dir_, keys, shown);
    if (keep_ && plat::FileAttributes((dir_ + name).c_str()) != plat::kInvalidAttributes) {
      Keep(keys, shown);
      return;
    }
    if (record.size <= kWholeEntry) {
      HandOver(record, name, keys, shown);
      return;
    }
    WriteHere(record, name, shown);
  } catch (...) {
    Settle(true);
    Failed(name, shown, FailureText(std::current_exception()));
    return;
  }
  extracted_.Written(keys);
}

// Whether the entry must not be written (said when so); shown gets its
// name for the terminal. A refusal that may come of a file still on the
// writing threads waits for them first.
bool ExtractRun::Refused(const std::string& name, const EntryKeys& keys, std::string& shown) {
  std::string why = extracted_.Refusal(name, keys, shown);
  if (!why.empty() && writer_.Busy()) {
    Settle(true);
    why = extracted_.Refusal(name, keys, shown);
  }
  if (why.empty()) return false;
  Fail("refused entry " + Shown(name) + ": " + why);
  status_ = 1;
  return true;
}

// --keep and the file exists: left as it is.
void ExtractRun::Keep(const EntryKeys& keys, const std::string& shown) {
  Settle(true);
  Fail("kept " + shown + ": it exists (--keep)");
  extracted_.Written(keys);
}

// A small entry: read here, written on the writing threads.
void ExtractRun::HandOver(const KvArchiveEntry& record, const std::string& name, const EntryKeys& keys,
                          const std::string& shown) {
  FileWriter::Job job;
  job.target = dir_ + name;
  job.shown = shown;
  job.name = name;
  job.key = keys.whole;
  job.bytes.reserve(record.size);
  entries_.ReadInto(record, [&](const char* bytes, std::size_t n) { job.bytes.append(bytes, n); });
  StopIfInterrupted();
  job.size = job.bytes.size();
  job.bytesIn = record.compressed != 0 ? record.packedSize : job.size;
  extracted_.Written(keys);
  writer_.Submit(std::move(job));
}

// A large entry: read and written here, a piece at a time, once the
// writing threads are done.
void ExtractRun::WriteHere(const KvArchiveEntry& record, const std::string& name, const std::string& shown) {
  Settle(true);
  const uint64_t bytes = ExtractEntry(entries_, record, dir_ + name, shown);
  progress_.Add(1, record.compressed != 0 ? record.packedSize : bytes, bytes);
}

// Takes back what the writing threads finished (all, when all is set).
void ExtractRun::Settle(bool all) {
  for (FileWriter::Job& job : writer_.TakeDone(all)) {
    if (job.written) {
      progress_.Add(1, job.bytesIn, job.size);
      continue;
    }
    extracted_.files.erase(job.key);
    Failed(job.name, job.shown, job.failure);
  }
}

// A failure, said once for each cause.
void ExtractRun::Failed(const std::string& name, const std::string& shown, const std::string& why) {
  if (causes_.insert(CauseOf(name, shown, why)).second) Fail("cannot extract " + shown + ": " + why);
  else ++sameCause_;
  status_ = 1;
}

// The failures not told one by one, the names that chose nothing and the
// summary; the exit status.
int ExtractRun::Report() {
  if (sameCause_ != 0) {
    Fail(std::to_string(sameCause_) + (sameCause_ == 1 ? " more entry" : " more entries") +
         " not written for a cause already told");
  }
  for (const std::string& unused : selection_.Unused()) {
    Fail("not in the archive: " + unused);
    status_ = 1;
  }
  progress_.Summary("extracted " + inv_.operands[0] + " to " + typedDir_);
  return status_;
}

}  // namespace

int Extract(const Invocation& inv) { return ExtractRun(inv).Run(); }

// --- pak test

const CommandSpec kTestCommand = {
    "test", "ARCHIVE",
    "Reads every entry through the updater's archive layer and reports each one; exit 1 when any fails.",
    {}, 1, 1, &Test};

int Test(const Invocation& inv) {
  const std::string& typed = inv.operands[0];
  RefuseStandardStream(typed, "test");
  PakReader reader(SystemPath(typed), typed);
  EntryReader entries(SystemPath(typed), typed);
  Progress progress("testing", inv.quiet);
  const std::vector<KvArchiveEntry>& records = reader.Records();
  progress.SetTotal(records.size());
  std::size_t failed = 0, stored = 0, compressed = 0;
  for (const KvArchiveEntry& record : records) {
    StopIfInterrupted();
    const bool isCompressed = reader.Version() != 0 && record.compressed != 0;
    const std::string shown = Shown(record.name.Text());
    uint64_t bytes = 0;
    try {
      entries.ReadInto(record, [&](const char*, std::size_t n) { bytes += n; });
      if (bytes != record.size) throw ToolError("delivers " + std::to_string(bytes) + " bytes");
    } catch (...) {
      const std::string why = FailureText(std::current_exception());
      Fail("entry " + shown + " failed: " + why);
      if (!inv.quiet) std::printf("%s\tFAILED\t%s\n", shown.c_str(), why.c_str());
      ++failed;
      continue;
    }
    (isCompressed ? compressed : stored) += 1;
    if (!inv.quiet) {
      std::printf("%s\tok\t%s\n", shown.c_str(),
                  isCompressed ? "compressed, zlib checksum matches"
                               : "stored, read to its end (the format keeps no checksum)");
    }
    progress.Add(1, isCompressed ? record.packedSize : bytes, bytes);
  }
  if (!inv.quiet) {
    std::printf("%zu compressed entries checked by their zlib checksum; %zu stored entries read "
                "whole, without a checksum to check; %zu failed\n",
                compressed, stored, failed);
  }
  progress.Summary("tested " + typed);
  if (std::fflush(stdout) != 0) throw ToolError("cannot write the report");
  return failed != 0 ? 1 : 0;
}

}  // namespace paktool
