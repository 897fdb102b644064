// delivery.h: delivering the listed files into the destination folder as one
// transaction: staged beside the product, checked there, then switched in
// (swap.h), so that the product is the old version or the new one, never a
// mix.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "paths/swap.h"
#include "sign/update_manifest.h"
#include "sign/update_state.h"
#include "text/kvstring.h"

struct DeliveryResult {
  // The system's error code when the destination folder, or the staging
  // folder in it, could not be made or reached; 0 when it was there.
  uint32_t folderError = 0;
  // A junction or symbolic link on the way to the destination, from the
  // volume's root down: nothing is written through it.
  std::string link;
  // The user chose Cancel in the box about files in use (nothing to say
  // more), or in the shell's progress window.
  bool cancelled = false;
  bool cancelledInCopy = false;
  // Not enough free space on the destination's volume for what is staged.
  uint64_t needed = 0;
  uint64_t available = 0;
  // The record of the signed update delivered there last (installed) keeps
  // this one (offered) out: its sequence is not greater.
  bool notNewer = false;
  update_state::State installed, offered;
  // A swap that an earlier run left in the middle could not be undone; the
  // system's error code.
  uint32_t recoveryError = 0;
  // An item that exists but could not be staged as it is: for a folder, the
  // files below it that did not arrive (paths relative to the item, sorted).
  // Nothing was switched in then.
  struct Item {
    KvString item;
    std::vector<std::string> missingFiles;
  };
  std::vector<Item> notDelivered;
  // The switch into place did not go through (problem.kind is not kNone);
  // undone tells whether every move was undone.
  swap::Problem problem;
  bool undone = true;

  bool Delivered() const {
    return folderError == 0 && link.empty() && !notNewer && !cancelled && !cancelledInCopy && needed == 0 &&
           recoveryError == 0 && notDelivered.empty() && problem.kind == swap::Problem::kNone;
  }
};

// Delivers every item that exists into destination:
// - before anything is written, no folder on the way to the destination,
//   from the volume's root down, may be a junction or symbolic link; a swap
//   an earlier run left in the middle is undone (and the user told so), and
//   what an earlier run left of its staging is removed;
// - each file of the product the update replaces must be free to replace:
//   those another program holds are named in a box with Retry and Cancel;
// - the destination's volume must have room for everything staged;
// - each item is copied with the shell's copy engine into a staging folder
//   inside the destination that only administrators and SYSTEM may write,
//   and checked there: against the item itself, or with manifest (an
//   updater built with its publisher's key) against update.sig, every
//   staged file and no other;
// - then the staged files are switched in by the journal's moves, each
//   delivered file taking the permissions the destination folder gives.
// Any failure before the switch leaves the product untouched; a failure
// during it undoes every move. Items that do not exist are passed over,
// except, with manifest, an item of which files were signed.
// With record (a signed update), a record in the destination of the same
// product with a sequence not below record's refuses the update before
// anything is written (notNewer); once the new version stands, record
// replaces it.
DeliveryResult DeliverFiles(const std::vector<KvString>& items, const KvString& destination,
                            const char* caption, const update_manifest::Manifest* manifest = nullptr,
                            const update_state::State* record = nullptr);

// Whether the copy of the item from (a path as ShellPath gives it) arrived
// whole in the folder to: the same bytes for a file, every file and folder
// below it for a folder, no reparse point on either side. The comparison
// reads every delivered byte again;
// while it runs, a window under caption keeps the user informed when it has
// much to read or takes a while.
bool Arrived(const KvString& from, const KvString& to, const char* caption);

// The path as the copy request carries it: a path with a drive letter or a
// UNC path as it is, any other made full against the current folder. Empty
// when it cannot be made full.
KvString ShellPath(const char* path);

// Where a test build of the updater stops as if cut off (fault_points.cpp);
// the program that ships does nothing here (no_fault_points.cpp).
enum class FaultPoint { kItemStaged, kMoveMade };
void AtFaultPoint(FaultPoint point, std::size_t count);
