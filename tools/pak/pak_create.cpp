// pak_create.cpp: pak create, in its three steps: gather the inputs, check
// them all (every refusal reported in the same run, before anything is
// written), write the archive under a temporary name and move it into
// place.
#include <algorithm>
#include <cstring>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "archive/kvarchive.h"
#include "archive/pak_format.h"
#include "archive/pak_stream_writer.h"
#include "archive/records.h"
#include "paths/tree_walk.h"
#include "platform/platform.h"
#include "tools/pak/pak_commands.h"
#include "tools/pak/pak_failure.h"
#include "tools/pak/pak_files.h"
#include "tools/pak/pak_inputs.h"
#include "tools/pak/pak_names.h"
#include "tools/pak/pak_system.h"

namespace paktool {

namespace {

// What the options ask for.
struct CreateOptions {
  uint32_t version = 3;
  bool compress = false;
  int level = 6;
  std::optional<std::string> keyBlock;
  std::optional<uint32_t> directoryKey;
};

CreateOptions ReadOptions(const Invocation& inv) {
  CreateOptions o;
  o.compress = inv.Has("--compress");
  if (inv.Has("--version")) {
    o.version = ParseNumber(inv.Value("--version"), "version", pak_format::kHighestVersion);
  }
  if (inv.Has("--level")) {
    o.level = static_cast<int>(ParseNumber(inv.Value("--level"), "level", 9));
    if (!o.compress) throw UsageError("--level sets how hard --compress works; give --compress too");
  }
  if (inv.Has("--key-block")) {
    std::string keyBlock;
    if (!ToArchiveText(inv.Value("--key-block"), keyBlock)) {
      throw UsageError("key block has no code page 932 form");
    }
    if (keyBlock.size() > pak_format::kKeyBlockBytes) throw UsageError("key block longer than 256 bytes");
    o.keyBlock = keyBlock;
  }
  if (inv.Has("--directory-key")) {
    o.directoryKey = ParseNumber(inv.Value("--directory-key"), "directory key", 0xFFFFFFFFu);
  }
  if (o.compress && o.version == 0) throw UsageError("version-0 archives cannot hold compressed entries");
  if ((o.keyBlock || o.directoryKey) && o.version < 2) {
    throw UsageError("only versions 2 and 3 carry a key block and a directory key");
  }
  return o;
}

// Whether the file at path (system form) reads as a pak archive: a header of
// a known version that the file holds whole.
bool LooksLikePak(const std::string& path) {
  QuietOpen = true;
  KvArchive file;
  const uint32_t attributes = plat::FileAttributes(path.c_str());
  if (attributes == plat::kInvalidAttributes || (attributes & plat::kAttrDirectory) ||
      !file.Open(path.c_str(), OpenRead) || file.InArchive()) {
    return false;
  }
  KvArchiveHeader header;
  return header.ReadHeader(file) && header.version <= pak_format::kHighestVersion;
}

// The archive the user named, and the temporary files beside it.
struct Target {
  std::string typed;   // as given on the command line
  std::string system;  // its system form
  std::string newPath;
  std::string spoolPath;
};

Target TargetOf(const Invocation& inv) {
  Target t;
  t.typed = inv.operands[0];
  t.system = SystemPath(t.typed);
  t.newPath = t.system + ".pak-new";
  t.spoolPath = t.system + ".pak-spool";
  // An existing file that is no pak archive is the publisher's own (a
  // profile, a document named by mistake): it is never replaced unasked.
  const uint32_t existing = plat::FileAttributes(t.system.c_str());
  if (existing != plat::kInvalidAttributes) {
    if (existing & plat::kAttrDirectory) throw ToolError(t.typed + " is a folder, not an archive");
    if (!inv.Has("--force") && !LooksLikePak(t.system)) {
      throw ToolError(t.typed + " exists and is not a pak archive; nothing written (--force replaces it)");
    }
  }
  return t;
}

// The files found for the operands, and the order they are stored in.
struct Inputs {
  std::vector<InputFile> found;
  std::vector<std::size_t> operandOf;  // the operand each file came from
  std::vector<std::size_t> order;      // indexes into found, in stored order
};

// --- gather

// Whether name (ANSI) matches pattern (ANSI, folded), "*" any run of
// characters and "?" one character, without regard to case as Windows
// names compare; a double-byte character is one character.
bool Matches(const char* pattern, const char* name) {
  if (*pattern == '\0') return *name == '\0';
  if (*pattern == '*') {
    for (const char* p = name;; p = plat::NextChar(p)) {
      if (Matches(pattern + 1, p)) return true;
      if (*p == '\0') return false;
    }
  }
  if (*name == '\0') return false;
  const char* nextName = plat::NextChar(name);
  if (*pattern == '?') return Matches(pattern + 1, nextName);
  const char* nextPattern = plat::NextChar(pattern);
  if (nextPattern - pattern != nextName - name || std::memcmp(pattern, name, static_cast<std::size_t>(nextName - name)) != 0) {
    return false;
  }
  return Matches(nextPattern, nextName);
}

// --exclude: a pattern with a separator is matched against the whole entry
// name, any other against each part of it (".git" leaves out the folder
// and everything below it, "*~" every backup file), as tar does.
class Exclusions {
 public:
  explicit Exclusions(const std::vector<std::string>& typed) {
    for (const std::string& t : typed) {
      std::string ansi;
      if (!ToArchiveText(t, ansi) || ansi.empty()) throw UsageError("--exclude pattern has no code page 932 form: " + t);
      for (char& c : ansi) {
        if (c == '/') c = '\\';  // never a trail byte
      }
      while (!ansi.empty() && ansi.back() == '\\') ansi.pop_back();
      patterns_.push_back(FoldedName(ansi));
    }
  }
  bool Excludes(const std::string& name) const {
    if (patterns_.empty()) return false;
    const std::string folded = FoldedName(name);
    const std::vector<std::string> parts = SplitName(folded);
    for (const std::string& p : patterns_) {
      if (p.find('\\') != std::string::npos) {
        if (Matches(p.c_str(), folded.c_str())) return true;
        continue;
      }
      for (const std::string& part : parts) {
        if (Matches(p.c_str(), part.c_str())) return true;
      }
    }
    return false;
  }

 private:
  std::vector<std::string> patterns_;
};

// Folders below the folders given that hold nothing to store: the format
// keeps files only, so they are not in the archive; say so. A folder is
// named once all it holds was seen, innermost first; links count as held
// but are not entered, and no folder deeper than 64 levels is looked into.
void WarnEmptyFolders(const std::string& system, const std::string& shown, const Exclusions& exclusions) {
  constexpr int kMaxDepth = 64;
  struct Open {
    std::string shown;
    bool any;
  };
  // The folder being walked and those above it, the root first: the folder
  // of an entry at depth d is open[d].
  std::vector<Open> open{Open{shown, false}};
  const auto closeTo = [&open](std::size_t size) {
    for (; open.size() > size; open.pop_back()) {
      if (!open.back().any) Fail("warning: empty folder " + open.back().shown + " is left out: the format holds files only");
    }
  };
  WalkRules rules;
  rules.links = WalkRules::kPassLinks;
  rules.passUnlisted = true;
  rules.maxDepth = kMaxDepth;
  WalkTree(system, rules, [&](const TreeEntry& entry) {
    closeTo(static_cast<std::size_t>(entry.depth) + 1);
    if (exclusions.Excludes(entry.relative)) return WalkStep::kPast;
    open.back().any = true;
    if ((entry.attributes & plat::kAttrDirectory) && !(entry.attributes & plat::kAttrReparsePoint) &&
        entry.depth < kMaxDepth) {
      open.push_back(Open{open.back().shown + "/" + Shown(entry.name), false});
    }
    return WalkStep::kGoOn;
  });
  closeTo(0);
}

Inputs Gather(const Invocation& inv, const Target& target, std::vector<std::string>& problems) {
  const Exclusions exclusions(inv.Values("--exclude"));
  Inputs in;
  const std::string skip = PathToSkip(target.typed, target.system);
  const LeaveOut leaveOut = [&exclusions](const std::string& name) { return exclusions.Excludes(name); };
  for (std::size_t p = 1; p < inv.operands.size(); ++p) {
    CollectInputs(inv.operands[p], skip, in.found, &problems, &leaveOut);
    in.operandOf.resize(in.found.size(), p);
  }
  for (std::size_t k = 0; k < in.found.size(); ++k) {
    // A temporary file of ours, left by a run that was killed, is no input.
    std::string system;
    if (ToSystemPath(in.found[k].osPath, system) &&
        (SamePath(system, target.newPath) || SamePath(system, target.spoolPath))) {
      continue;
    }
    // The archive named as its own input (as tar and zip do, it is left out
    // with a word: the old archive would be packed into the new one).
    if (ToSystemPath(in.found[k].osPath, system) && SamePath(system, target.system)) {
      Fail(in.found[k].osPath + " is the archive being written; not stored");
      continue;
    }
    if (exclusions.Excludes(in.found[k].name)) continue;
    in.order.push_back(k);
  }

  std::sort(in.order.begin(), in.order.end(),
            [&](std::size_t a, std::size_t b) { return NameBefore(in.found[a].name, in.found[b].name); });
  return in;
}

// --- check

// Every input that cannot be opened, all named in the same run, before the
// archive is begun (otherwise the write stops at the first one).
void CheckReadable(const Inputs& in, std::vector<std::string>& problems) {
  for (std::size_t k : in.order) {
    try {
      StdioFile probe(OpenInput(in.found[k]));
    } catch (const ToolError& e) {
      problems.push_back(e.what());
    }
  }
}

// The format's limit, told by the file sizes before any content is read:
// the header, and each entry's bytes, name and smallest record.
void CheckSize(const Invocation& inv, const Inputs& in, uint32_t version, std::vector<std::string>& problems) {
  const uint64_t limit = pak_format::kMaxArchiveBytes;
  uint64_t total = pak_format::HeaderSize(version);
  std::vector<uint64_t> perOperand(inv.operands.size(), 0);
  for (std::size_t k : in.order) {
    total += in.found[k].size + in.found[k].name.size() + pak_format::kMinRecordBytes;
    perOperand[in.operandOf[k]] += in.found[k].size;
  }
  if (total < limit) return;
  std::string what;
  for (std::size_t p = 1; p < inv.operands.size(); ++p) {
    if (perOperand[p] == 0) continue;
    what += (what.empty() ? "" : ", ") + inv.operands[p] + " " + Bytes(perOperand[p]);
  }
  problems.push_back("the archive would take " + std::to_string(total) +
                     " bytes or more, over the format's limit of " + std::to_string(limit) + ": " + what);
}

// What the archive cannot hold, once every input passed: empty folders,
// and no entry at all.
void WarnLeftOut(const Invocation& inv, const Inputs& in) {
  const Exclusions exclusions(inv.Values("--exclude"));
  for (std::size_t p = 1; p < inv.operands.size(); ++p) {
    const std::string system = SystemPath(inv.operands[p]);
    const uint32_t attributes = plat::FileAttributes(system.c_str());
    if (attributes != plat::kInvalidAttributes && (attributes & plat::kAttrDirectory)) {
      WarnEmptyFolders(system, inv.operands[p], exclusions);
    }
  }
  if (in.order.empty()) Fail("warning: the archive holds no entries");
}

void RefuseIfAny(const std::vector<std::string>& problems) {
  if (problems.size() == 1) throw ToolError(problems[0] + "; nothing written");
  if (problems.empty()) return;
  for (const std::string& p : problems) Fail(p);
  throw ToolError(std::to_string(problems.size()) + " inputs refused; nothing written");
}

// --- write

// An input file read in pieces by the streaming writer.
// progress, when given, hears of each piece read on the thread that owns
// it (the writing thread; the compressing threads read small files whole).
class FileSource : public pak::ByteSource {
 public:
  FileSource(const InputFile& file, Progress* progress)
      : file_(file), stream_(OpenInput(file)), progress_(progress),
        ownsProgress_(progress != nullptr && std::this_thread::get_id() == gWritingThread) {}
  std::size_t Read(char* buffer, std::size_t count) override {
    // Asked for each piece of a large file, on the compressing threads
    // too: Ctrl-C stops within a piece, not at the end of a file.
    StopIfInterrupted();
    const std::size_t n = std::fread(buffer, 1, count, stream_.Get());
    if (n < count && std::ferror(stream_.Get())) {
      throw ToolError("cannot read " + file_.osPath + ": " + ErrnoText(errno));
    }
    read_ += n;
    if (ownsProgress_) progress_->Partial(read_);
    return n;
  }

  static std::thread::id gWritingThread;

 private:
  const InputFile& file_;
  StdioFile stream_;
  Progress* progress_;
  bool ownsProgress_;
  uint64_t read_ = 0;
};

std::thread::id FileSource::gWritingThread;

std::vector<pak::StreamEntry> EntriesOf(const Inputs& in, bool compress, Progress* progress) {
  std::vector<pak::StreamEntry> entries;
  entries.reserve(in.order.size());
  for (std::size_t k : in.order) {
    pak::StreamEntry e;
    e.name = in.found[k].name;
    e.size = in.found[k].size;
    e.compress = compress;
    const InputFile* file = &in.found[k];
    e.open = [file, progress] { return std::unique_ptr<pak::ByteSource>(new FileSource(*file, progress)); };
    entries.push_back(std::move(e));
  }
  return entries;
}

// How a failure of the writer reads for the user who typed archive.
std::string WriteFailure(const pak::WriteError& e, const std::string& archive) {
  using R = pak::WriteError::Reason;
  const int error = errno;
  switch (e.reason()) {
    case R::kWriteFailed:
      return "cannot write " + archive + ": " + ErrnoText(error);
    case R::kChanged:
      return "a file changed while it was read: " + Shown(e.subject()) + "; nothing written";
    case R::kBadOption:
      return e.what();
    case R::kOverLimit:
    case R::kZlib:
      break;
  }
  return std::string(e.what()) + "; nothing written";
}

void Write(const Target& target, const Inputs& in, const CreateOptions& o, Progress& progress) {
  FileSource::gWritingThread = std::this_thread::get_id();
  const std::vector<pak::StreamEntry> entries = EntriesOf(in, o.compress, &progress);
  progress.SetTotal(entries.size());
  uint64_t totalBytes = 0;
  for (const pak::StreamEntry& e : entries) totalBytes += e.size;
  progress.SetTotalBytes(totalBytes);
  pak::StreamOptions options;
  options.version = o.version;
  options.level = o.level;
  options.keyBlock = o.keyBlock;
  options.directoryKey = o.directoryKey;
  options.progress = [&progress](uint64_t bytesIn, uint64_t bytesOut) {
    StopIfInterrupted();
    progress.Add(1, bytesIn, bytesOut);
  };
  ReplacingFile out(target.newPath, target.system, "w+b", target.typed);
  {
    // The spool holds the data area of an archive with compressed entries
    // while its directory is made; it goes before the archive is moved.
    std::unique_ptr<TemporaryFile> spoolFile;
    StdioFile spool;
    if (pak::NeedsSpool(entries, o.version)) {
      spoolFile.reset(new TemporaryFile(target.spoolPath));
      spool.Reset(plat::OpenStream(target.spoolPath.c_str(), "w+b"));
      if (!spool) throw ToolError("cannot write " + target.typed + ": " + ErrnoText(errno));
    }
    try {
      pak::WriteArchiveStreaming(entries, options, out.Stream(), spool.Get());
    } catch (const pak::WriteError& e) {
      throw ToolError(WriteFailure(e, target.typed));
    }
  }
  StopIfInterrupted();
  out.Commit("cannot replace ");
}

}  // namespace

const CommandSpec kCreateCommand = {
    "create", "ARCHIVE PATH...",
    "Writes a new archive of the files and folders given (folders with everything below them).",
    {{"--version", "N", "format version 0 to 3 (default 3)"},
     {"--compress", nullptr, "store every entry as a zlib stream (versions 1 to 3), compressed on every core"},
     {"--level", "N", "zlib level 0 (fastest) to 9 (smallest) for --compress (default 6)"},
     {"--key-block", "TEXT", "key block of versions 2 and 3, at most 256 bytes (default: derived from the contents)"},
     {"--directory-key", "N", "directory key of versions 2 and 3, decimal or 0x hex (default: derived)"},
     {"--force", nullptr, "replace ARCHIVE even when it is an existing file that is not a pak archive"},
     {"--exclude", "PATTERN", "leave out files and folders whose name matches (* and ?; repeatable)"}},
    2, SIZE_MAX, &Create};

int Create(const Invocation& inv) {
  RefuseStandardStream(inv.operands[0], "create");
  const CreateOptions options = ReadOptions(inv);
  const Target target = TargetOf(inv);
  std::vector<std::string> problems;
  const Inputs inputs = Gather(inv, target, problems);
  CheckNameClashes(inputs.found, inputs.order, problems);
  CheckReadable(inputs, problems);
  CheckSize(inv, inputs, options.version, problems);
  RefuseIfAny(problems);
  WarnLeftOut(inv, inputs);
  Progress progress("packing", inv.quiet);
  Write(target, inputs, options, progress);
  uint64_t archiveBytes = 0;
  if (FileBytes(target.system, archiveBytes)) progress.SetBytesOut(archiveBytes);
  progress.Summary("created " + target.typed);
  return 0;
}

}  // namespace paktool
