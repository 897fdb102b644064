// tree_walk.h: the walks over a delivered item and its copy, and over the
// folders pak is given. None of the updater's walks ever goes through a
// junction or symbolic link (a reparse point): on the update's side one
// could lead the copy to files the update does not hold, or in a loop; on
// the destination's side to a folder the user never confirmed. Only a tool
// at its user's keyboard may ask otherwise (WalkRules). Paths are Windows
// paths in code page 932.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One file or folder below the root of WalkTree.
struct TreeEntry {
  std::string relative;  // below the root, names joined by "\"; empty for a root that is a file
  std::string name;      // its own name, the last part of relative
  uint32_t attributes = 0;
  uint64_t size = 0;     // of a file
  int depth = 0;         // how many folders below the root it lies: 0 for the root's own entries
};

// How a walk of WalkTree ended.
struct WalkEnd {
  enum Kind {
    kWhole,         // every entry was visited
    kMissing,       // there is nothing at the root
    kReparsePoint,  // at: the first reparse point met, the root itself or below it
    kUnlisted,      // at: a folder that could not be listed
    kStopped,       // visit asked to stop, at the entry at
  } kind = kWhole;
  std::string at;  // the root, or the root, "\" and a path below it
};

// The walk every item of an update is taken by, and the rule it is
// delivered by: an item is delivered only when the walk of it ends whole.
// A reparse point at or below the item could lead the copy to files the
// update does not hold, and a folder that cannot be listed hides what it
// holds; either way the updater delivers nothing of the item (and so
// nothing of the update), pak check calls it an error and pak sign refuses
// it. Calls visit for the root when it is a file, else for each file and
// folder below it, a folder before what it holds, in the order the folders
// list them; never enters a reparse point, and stops at the first one.
WalkEnd WalkTree(const std::string& root, const std::function<bool(const TreeEntry&)>& visit);

// How a walk meets what WalkTree stops at, for a caller that must see past
// it: a tool at its user's own keyboard walking the folders its user named.
struct WalkRules {
  enum Links {
    kEndAtLinks,     // a reparse point ends the walk (WalkTree's rule)
    kPassLinks,      // visited as an entry, never entered; the root is walked even when it is one
    kFollowLinks,    // entered as the folder it leads to, the root too
  } links = kEndAtLinks;
  // A folder that cannot be listed is taken as empty and the walk goes on,
  // rather than ending it (kUnlisted).
  bool passUnlisted = false;
  // The deepest entries visited (0: the root's own); a folder at this depth
  // is not listed. Negative: no limit.
  int maxDepth = -1;
};

// What visit tells a walk by rules: go on (into the entry when it is a
// folder), go on past it without entering it, or stop.
enum class WalkStep { kGoOn, kPast, kStop };

// WalkTree by rules. The root's folder is listed as the system names what
// lies in it: a root that ends in "\" or is a drive (C:) takes the names
// directly, any other root after a "\" (WalkEnd::at always joins the root
// and the path below it with a "\").
WalkEnd WalkTree(const std::string& root, const WalkRules& rules,
                 const std::function<WalkStep(const TreeEntry&)>& visit);

// Whether the walk of path meets a reparse point or a folder it cannot
// list: the updater's test of each item before it stages anything.
bool ReparsePointWithin(const std::string& path);

// Whether a folder along path, below base (base itself not included, path
// included), is a reparse point. base is a prefix of path; folders that do
// not exist yet are no reparse points.
bool ReparsePointAlong(const std::string& base, const std::string& path);
// The first such folder, outermost first; empty when there is none.
std::string FirstReparsePointAlong(const std::string& base, const std::string& path);

// The bytes of the files at and below path, reparse points not counted.
uint64_t TreeBytes(const std::string& path);

// Whether to holds what from holds: for a file sameFile(from, to), for a
// folder every file and folder below it. A reparse point on either side
// makes them differ. step() is called at each entry.
bool SameTree(const std::string& from, const std::string& to,
              const std::function<bool(const std::string&, const std::string&)>& sameFile,
              const std::function<void()>& step);

// Calls missing(relative) for each file below the folder from whose copy
// below to is not there as sameFile finds it, with its path relative to from,
// in the order the folders list them. A link below from is itself named (it
// is never copied); where to or a folder below it is no folder or is a
// reparse point, every file below that point is missing, and nothing is read
// through it. step() is called at each entry.
void MissingFiles(const std::string& from, const std::string& to,
                  const std::function<bool(const std::string&, const std::string&)>& sameFile,
                  const std::function<void()>& step,
                  const std::function<void(const std::string& relative)>& missing);

// The files at and below root, each by its path relative to root (root
// itself, a file, gives one empty path), in the order WalkTree visits them.
// False when its walk does not end whole: what cannot be seen cannot be
// vouched for.
bool ListFiles(const std::string& root, std::vector<std::string>& files);

// Removes the file or folder at path with everything below it. A reparse
// point is removed as itself, never entered. False when something is left.
bool RemoveTree(const std::string& path);
