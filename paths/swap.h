// swap.h: switching a staged update into the product's folder as one
// transaction. The update is first copied into a staging folder inside the
// destination (the same volume) and checked there; then a journal listing
// every move is written and flushed, each file the update replaces is moved
// aside into a backup folder, and each staged file is renamed into its place.
// A failed move undoes every move made before it, in reverse order; a run
// that was cut off during the moves leaves the journal, and the next run
// undoes them from it before it writes anything else. The product is then
// always the old version or the new one, never a mix.
//
// The journal (kJournalFile in the destination), line by line, each ending
// in LF:
//   kvupdate journal 1
//   folder PATH      a folder the swap makes
//   backup PATH      the product's file at PATH moved to the backup folder
//   place PATH       the staged file at PATH moved to PATH
//   end
// PATH is relative to the destination, code page 932, a plain path (no
// drive, no "." or "..", nothing a name cannot hold). A journal without its
// "end" line was cut off while it was written, before the first move.
//
// Paths are Windows paths in code page 932; the destination is full.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace swap {

// Below the destination, for the length of one run.
constexpr char kStagingFolder[] = "~kvupd.stage";
constexpr char kBackupFolder[] = "~kvupd.backup";
constexpr char kJournalFile[] = "~kvupd.journal";

// What the longest of these adds to a delivered file's path, backslash
// included, while the file is staged or moved aside: the paths the shell
// and the moves take are this much longer than the file's final path.
constexpr std::size_t kWorkFolderLength = sizeof kBackupFolder;
static_assert(sizeof kBackupFolder >= sizeof kStagingFolder, "the backup folder's name is the longest");

// Whether name (the last part of a path in the destination, any case) is
// one of the three above or the record of the last signed update
// (update_state.h): an update never delivers one of its own.
bool IsReservedName(const std::string& name);

struct Step {
  enum Kind { kFolder, kBackup, kPlace };
  Kind kind;
  std::string path;  // relative to the destination
  bool operator==(const Step& other) const { return kind == other.kind && path == other.path; }
};

std::string JournalText(const std::vector<Step>& steps);
// False when text is no whole journal by the rules above.
bool ParseJournal(const std::string& text, std::vector<Step>& steps);

// Why a swap cannot be planned or did not go through, and where.
struct Problem {
  enum Kind {
    kNone,
    kLink,         // a junction or symbolic link where a file or folder goes
    kNotAFolder,   // a file where the update has a folder
    kNotAFile,     // a folder where the update has a file
    kUnreadable,   // the staged tree cannot be listed whole
    kMove,         // a move failed (code: the system's error code)
    kJournal,      // the journal cannot be written or removed
  } kind = kNone;
  std::string path;  // relative to the destination
  uint32_t code = 0;
};

// The steps that switch what is staged (below destination\kStagingFolder)
// into destination: folders first where missing, then for each file the
// product's one moved aside (when there is one) and the staged one placed.
// False, with problem, when something is in the way.
bool Plan(const std::string& destination, std::vector<Step>& steps, Problem& problem);

struct Hooks {
  // Called after each move (backup or place), counted from 1.
  std::function<void(std::size_t moves)> afterMove;
  // Called with the full path of each file placed.
  std::function<void(const std::string& path)> placed;
};

// Writes the journal, then takes the steps in order. On a failure every step
// taken is undone, and problem says what failed; undone tells whether the
// product is whole again (the journal is then removed; else it stays for the
// next run). On success the journal is still there: Commit ends the swap.
bool Apply(const std::string& destination, const std::vector<Step>& steps, const Hooks& hooks,
           Problem& problem, bool& undone);

// Undoes the first count steps, last first. Each step is undone only when
// it was taken (its file is where the step put it, and not where it was),
// so that undoing twice, or after a run cut off at any point, is safe. True
// when every step taken is undone.
bool Undo(const std::string& destination, const std::vector<Step>& steps, std::size_t count);

// Ends a swap that went through: the journal is removed first (from then on
// the new version stands), then the backup and staging folders (a file
// another program holds is left for the next run to remove). False when the
// journal is left: the swap may then still be undone from it.
bool Commit(const std::string& destination);

enum class Recovery {
  kNothing,   // no journal: nothing was left in the middle of a swap
  kUndone,    // a swap cut off was undone; the product is as it was
  kFailed,    // a swap cut off could not be undone whole; the journal stays
};

// Before a run writes anything into destination: undoes a swap that a run
// before left in the middle (from its journal), then removes what a run
// cut off left of its staging and backup folders.
Recovery Recover(const std::string& destination);

// Removes the staging and backup folders of destination (when there is no
// journal that still needs them). False when something of them is left.
bool RemoveLeftovers(const std::string& destination);

}  // namespace swap
