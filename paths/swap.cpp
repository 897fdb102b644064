// swap.cpp: the journal, and the moves it describes.
#include "paths/swap.h"

#include <cstdio>
#include <memory>
#include <set>

#include "paths/install_rules.h"
#include "paths/kvpath.h"
#include "paths/tree_walk.h"
#include "platform/platform.h"
#include "sign/update_state.h"

namespace swap {

namespace {

// ParseJournal takes a journal only when its first line equals this exactly, so any other head
// rejects the whole text.
constexpr char kHeadLine[] = "kvupdate journal 1";
constexpr char kEndLine[] = "end";
// A journal lists a few lines for each file of an update; an update of
// 100 000 files of long names fits well below this.
constexpr std::size_t kMaxJournalBytes = 64u * 1024 * 1024;

// Indexed by Step::Kind, so the order must stay kFolder, kBackup, kPlace: JournalText writes
// kKindWords[step.kind], and ParseJournal maps a word back through its index k.
const char* const kKindWords[] = {"folder", "backup", "place"};

// An empty relative gives the folder itself, so Joined(kBackupFolder, ParentOf("a.txt")) is just
// "~kvupd.backup".
std::string Joined(const std::string& folder, const std::string& relative) {
  return relative.empty() ? folder : folder + "\\" + relative;
}

// Any attributes count, so a folder at path also exists.
bool Exists(const std::string& path) {
  return plat::FileAttributes(path.c_str()) != plat::kInvalidAttributes;
}

// The folder part of a relative path ("" for a name alone), stepped
// character by character: a trail byte 5C is no separator.
std::string ParentOf(const std::string& relative) {
  // The last separator marks the cut: "a\b\c.txt" gives "a\b", and "c.txt" gives "".
  const char* start = relative.c_str();
  const char* cut = nullptr;
  for (const char* p = start; *p != '\0'; p = plat::NextChar(p)) {
    if (*p == '\\') cut = p;
  }
  return cut == nullptr ? std::string() : std::string(start, cut);
}

// The folders along a relative path, outermost first, without the path.
std::vector<std::string> FoldersAlong(const std::string& relative) {
  // Each separator closes one folder: "a\b\c.txt" gives "a", then "a\b".
  std::vector<std::string> folders;
  const char* start = relative.c_str();
  for (const char* p = start; *p != '\0'; p = plat::NextChar(p)) {
    if (*p == '\\') folders.emplace_back(start, p);
  }
  return folders;
}

// IsPlainSubFolder is narrowed here: a journal path may be neither empty nor end in a separator.
bool IsPlainRelative(const std::string& path) {
  return !path.empty() && !HasTrailingBackslash(path.c_str()) && IsPlainSubFolder(path.c_str());
}

// Fills problem and returns false, so a caller can end with return Fail(...).
bool Fail(Problem& problem, Problem::Kind kind, const std::string& path, uint32_t code = 0) {
  problem.kind = kind;
  problem.path = path;
  problem.code = code;
  return false;
}

// Moves from to to, neither through a junction or link below root.
bool MoveWithin(const std::string& root, const std::string& from, const std::string& to) {
  // Both ends are checked. The error code is set so that a caller reading plat::LastError reports
  // it in Problem::code, as for any failed move.
  if (ReparsePointAlong(root, from) || ReparsePointAlong(root, to)) {
    plat::SetLastErrorCode(681);  // ERROR_STOPPED_ON_SYMLINK
    return false;
  }
  return plat::MoveNoReplace(from.c_str(), to.c_str());
}

bool Take(const std::string& destination, const Step& step, Problem& problem) {
  const std::string target = Joined(destination, step.path);
  switch (step.kind) {
    case Step::kFolder:
      // A junction on the way could make the folder outside the destination, so it is refused
      // before MakeDirectory.
      if (ReparsePointAlong(destination, target)) return Fail(problem, Problem::kLink, step.path);
      if (!plat::MakeDirectory(target.c_str())) {
        return Fail(problem, Problem::kMove, step.path, plat::LastError());
      }
      return true;
    case Step::kBackup: {
      const std::string aside = Joined(destination, std::string(kBackupFolder) + "\\" + step.path);
      // Gives the backup copy its parent folder. The result is not checked; a folder that is still
      // missing shows up as the move failing.
      CreateDirectoryChain(Joined(destination, Joined(kBackupFolder, ParentOf(step.path))).c_str());
      if (!MoveWithin(destination, target, aside)) {
        return Fail(problem, Problem::kMove, step.path, plat::LastError());
      }
      return true;
    }
    case Step::kPlace: {
      // The staged file lies at the same relative path below the staging folder.
      const std::string staged = Joined(destination, std::string(kStagingFolder) + "\\" + step.path);
      if (!MoveWithin(destination, staged, target)) {
        return Fail(problem, Problem::kMove, step.path, plat::LastError());
      }
      return true;
    }
  }
  // Reached only by a kind outside the enum.
  return false;
}

// Reads in 64 KiB chunks and gives up once the text passes kMaxJournalBytes. A short read ends the
// loop, and ferror tells the end of the file from a read error.
bool ReadJournal(const std::string& path, std::string& text) {
  plat::OwnedStream file(plat::OpenStream(path.c_str(), "rb"));
  if (!file) return false;
  char buffer[64 * 1024];
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
    text.append(buffer, got);
    if (text.size() > kMaxJournalBytes) return false;
    if (got < sizeof buffer) return std::ferror(file.get()) == 0;
  }
}

}  // namespace

// Compares without case against five names: the three work names and the two names from
// update_state.
bool IsReservedName(const std::string& name) {
  for (const char* reserved :
       {kStagingFolder, kBackupFolder, kJournalFile, update_state::kFileName, update_state::kTemporaryName}) {
    if (plat::CompareNoCase(name.c_str(), reserved) == 0) return true;
  }
  return false;
}

// Steps {kFolder "a"} and {kPlace "a\b.txt"} give "kvupdate journal 1\nfolder a\nplace
// a\b.txt\nend\n".
std::string JournalText(const std::vector<Step>& steps) {
  std::string text = std::string(kHeadLine) + "\n";
  for (const Step& step : steps) {
    text += kKindWords[step.kind];
    text += ' ';
    text += step.path;
    text += '\n';
  }
  return text + kEndLine + "\n";
}

bool ParseJournal(const std::string& text, std::vector<Step>& steps) {
  steps.clear();
  std::size_t at = 0;
  bool head = true;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    // A last line with no LF counts as cut off.
    if (end == std::string::npos) return false;  // cut off within a line
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (head) {
      if (line != kHeadLine) return false;
      head = false;
      continue;
    }
    // "end" must be the final line: any byte after it makes the journal false.
    if (line == kEndLine) return at == text.size();
    // Splits at the first blank only, so a path may itself hold blanks.
    const std::size_t blank = line.find(' ');
    if (blank == std::string::npos) return false;
    const std::string word = line.substr(0, blank);
    const std::string path = line.substr(blank + 1);
    int kind = -1;
    for (int k = 0; k < 3; ++k) {
      if (word == kKindWords[k]) kind = k;
    }
    // One unknown word or one path that is not plain rejects the whole journal, not just that
    // line.
    if (kind < 0 || !IsPlainRelative(path)) return false;
    steps.push_back({static_cast<Step::Kind>(kind), path});
  }
  // The text ran out before "end". Empty text also lands here.
  return false;  // no "end"
}

bool Plan(const std::string& destination, std::vector<Step>& steps, Problem& problem) {
  steps.clear();
  std::vector<std::string> files;
  const std::string staging = Joined(destination, kStagingFolder);
  // ListFiles fails on a reparse point or an unlistable folder in staging, so nothing is planned
  // from a tree that is only partly seen.
  if (!ListFiles(staging, files)) return Fail(problem, Problem::kUnreadable, kStagingFolder);
  std::set<std::string> made;
  for (const std::string& file : files) {
    // An empty relative path means the staging root is a file, not a folder.
    if (file.empty()) return Fail(problem, Problem::kUnreadable, kStagingFolder);
    bool below = false;  // below a folder the swap makes: nothing there yet
    for (const std::string& folder : FoldersAlong(file)) {
      // Each missing folder gets one kFolder step, even when many files lie in it. Anything below
      // a folder to be made cannot exist yet, so below skips the lookups.
      if (made.count(folder) != 0) {
        below = true;
        continue;
      }
      const uint32_t attributes = plat::FileAttributes(Joined(destination, folder).c_str());
      if (attributes == plat::kInvalidAttributes) {
        steps.push_back({Step::kFolder, folder});
        made.insert(folder);
        below = true;
      } else if ((attributes & plat::kAttrReparsePoint) != 0) {
        return Fail(problem, Problem::kLink, folder);
      } else if ((attributes & plat::kAttrDirectory) == 0) {
        return Fail(problem, Problem::kNotAFolder, folder);
      }
    }
    const uint32_t attributes =
        below ? plat::kInvalidAttributes : plat::FileAttributes(Joined(destination, file).c_str());
    if (attributes != plat::kInvalidAttributes) {
      if ((attributes & plat::kAttrReparsePoint) != 0) return Fail(problem, Problem::kLink, file);
      if ((attributes & plat::kAttrDirectory) != 0) return Fail(problem, Problem::kNotAFile, file);
      // The backup comes before the place step, so the target name is empty when the staged file
      // moves in.
      steps.push_back({Step::kBackup, file});
    }
    steps.push_back({Step::kPlace, file});
  }
  return true;
}

bool Apply(const std::string& destination, const std::vector<Step>& steps, const Hooks& hooks,
           Problem& problem, bool& undone) {
  // Stays true on a journal failure, since no move has been made yet.
  undone = true;
  const std::string journal = Joined(destination, kJournalFile);
  // The journal must be durable before the first move, so that a run cut off mid-swap leaves
  // Recover something to undo from.
  if (!plat::WriteDurably(journal.c_str(), JournalText(steps))) {
    const uint32_t code = plat::LastError();
    plat::RemoveFile(journal.c_str());
    return Fail(problem, Problem::kJournal, kJournalFile, code);
  }
  std::size_t moves = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (!Take(destination, steps[i], problem)) {
      // Undoes steps 0 to i-1 only; the failed step i counts as not taken.
      undone = Undo(destination, steps, i);
      // When the undo is not whole, the journal stays so the next Recover can try again.
      if (undone) plat::RemoveFile(journal.c_str());
      return false;
    }
    // Folder steps are not moves. For steps folder, backup, place, place, afterMove sees 1, 2 and
    // 3.
    if (steps[i].kind == Step::kFolder) continue;
    if (steps[i].kind == Step::kPlace && hooks.placed) hooks.placed(Joined(destination, steps[i].path));
    if (hooks.afterMove) hooks.afterMove(++moves);
  }
  return true;
}

bool Undo(const std::string& destination, const std::vector<Step>& steps, std::size_t count) {
  bool whole = true;
  const std::string staging = Joined(destination, kStagingFolder);
  const std::string backup = Joined(destination, kBackupFolder);
  // Walks from step count-1 down to 0; a count of 0 does nothing.
  for (std::size_t i = count; i-- > 0;) {
    const Step& step = steps[i];
    const std::string there = Joined(destination, step.path);
    if (step.kind == Step::kFolder) {
      // Left when something else has come into it meanwhile.
      if (!ReparsePointAlong(destination, there)) plat::RemoveFolder(there.c_str());
      continue;
    }
    // Where the step put the file, and where it came from.
    const std::string to = step.kind == Step::kPlace ? there : Joined(backup, step.path);
    const std::string from = step.kind == Step::kPlace ? Joined(staging, step.path) : there;
    if (!Exists(to) || Exists(from)) continue;  // not taken, or undone already
    // Remakes the parent of the place the file returns to, so the move back has a folder to land
    // in.
    CreateDirectoryChain(Joined(step.kind == Step::kPlace ? staging : destination, ParentOf(step.path)).c_str());
    // One failed move back clears whole, but the earlier steps are still undone.
    if (!MoveWithin(destination, to, from)) whole = false;
  }
  return whole;
}

bool Commit(const std::string& destination) {
  const std::string journal = Joined(destination, kJournalFile);
  // A failed removal counts only when the journal is still there afterwards.
  if (!plat::RemoveFile(journal.c_str()) && Exists(journal)) return false;
  RemoveLeftovers(destination);  // what is left goes at the next run
  return true;
}

// Both trees are tried even when the first removal fails.
bool RemoveLeftovers(const std::string& destination) {
  const bool backup = RemoveTree(Joined(destination, kBackupFolder));
  const bool staging = RemoveTree(Joined(destination, kStagingFolder));
  return backup && staging;
}

Recovery Recover(const std::string& destination) {
  const std::string journal = Joined(destination, kJournalFile);
  const uint32_t attributes = plat::FileAttributes(journal.c_str());
  // No journal, so no swap is pending: only the work folders are cleared.
  if (attributes == plat::kInvalidAttributes) {
    RemoveLeftovers(destination);
    return Recovery::kNothing;
  }
  std::string text;
  std::vector<Step> steps;
  // A folder or link in the journal's place, a journal too large or unreadable, or text that does
  // not parse all count as a journal cut off while it was written.
  if ((attributes & (plat::kAttrDirectory | plat::kAttrReparsePoint)) != 0 || !ReadJournal(journal, text) ||
      !ParseJournal(text, steps)) {
    // Cut off while it was written: no move had been made yet.
    if (!RemoveTree(journal)) return Recovery::kFailed;
    RemoveLeftovers(destination);
    return Recovery::kNothing;
  }
  // Steps never taken are skipped inside Undo, so undoing the whole list is right however far the
  // cut-off run got.
  if (!Undo(destination, steps, steps.size())) return Recovery::kFailed;
  // The journal goes only after a whole undo, so a failure here leaves it for the next run.
  if (!plat::RemoveFile(journal.c_str())) return Recovery::kFailed;
  RemoveLeftovers(destination);
  return Recovery::kUndone;
}

}  // namespace swap
