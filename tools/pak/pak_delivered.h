// pak_delivered.h: what pak check tells about the files an update delivers,
// as they will land below the destination: names Windows cannot keep, paths
// longer than the shell's copy takes, and (--against) what the update will
// do to an installed product.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sign/update_state.h"

namespace paktool {

// An item of the file list that exists: its path from the update folder
// (system form), and whether it is a folder.
struct DeliveredItem {
  std::string local;
  bool folder = false;
};

// One file the update delivers.
struct DeliveredFile {
  std::string name;    // below the destination, SubDir applied (system form)
  std::string osPath;  // where the tool reads it
  uint64_t size = 0;   // when it was found
};

// The files of items as the updater's copy puts them below the install
// folder: each item under its own last name, below subDir. Adds a warning
// for each name Windows refuses or cannot keep apart from another (the
// rules pak create refuses its inputs by) and for each file below a folder
// the tool cannot read.
std::vector<DeliveredFile> DeliveredFiles(const std::vector<DeliveredItem>& items,
                                          const std::string& subDir,
                                          std::vector<std::string>& warnings);

// Adds a warning for each delivered file whose path in installFolder
// (system form) is longer than the shell's copy takes.
void WarnLongPaths(const std::vector<DeliveredFile>& files, const std::string& installFolder,
                   std::vector<std::string>& warnings);

// The install folder the long-path warning measures with when no installed
// product is given: where a 32-bit program goes on 64-bit Windows, plus the
// product's GUID as its folder.
std::string TypicalInstallFolder(const std::string& guid);

// What the update does to the installed product at a folder.
struct Against {
  std::string folder;  // as typed
  struct File {
    std::string name;
    const char* status;  // "new", "changed", "same", "unreadable"
  };
  std::vector<File> files;
  uint64_t added = 0, changed = 0, same = 0, unreadable = 0;
  // The updater's record in the folder of the last signed update it
  // delivered there (update_state.h): "none" (no such file), "recorded" or
  // "unreadable"; and whether it is of the update's product, and makes an
  // updater refuse the update (its sequence, when known, is not greater).
  const char* record = "none";
  update_state::State recorded;
  bool sameProduct = false;
  bool haveSequence = false;
  uint64_t sequence = 0;
  bool refused = false;
};

// Compares each delivered file with the one at its name in installFolder
// (system form; a name matches whatever its case, as on Windows), with a
// progress line on a terminal unless quiet. A file there that cannot be
// read is a warning that names it.
Against CompareAgainst(const std::vector<DeliveredFile>& files, const std::string& typed,
                       const std::string& installFolder, bool quiet, std::vector<std::string>& warnings);

// Reads the updater's record in installFolder (system form) into against
// and judges the update of product by it, with its sequence from update.sig
// (null when there is none to read): a refusal goes to errors, a record
// that cannot be read to warnings.
void CompareRecord(const std::string& installFolder, const std::string& product, const uint64_t* sequence,
                   Against& against, std::vector<std::string>& errors, std::vector<std::string>& warnings);

// The report's section in text, and its "against" member in JSON.
void PrintAgainst(const Against& against);
std::string AgainstJson(const Against& against);

}  // namespace paktool
