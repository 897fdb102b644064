// tree_walk.h: the walks over a delivered item and its copy. None of them
// ever goes through a junction or symbolic link (a reparse point): on the
// update's side one could lead the copy to files the update does not hold,
// or in a loop; on the destination's side to a folder the user never
// confirmed. Paths are Windows paths in code page 932.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Whether path itself or anything below it is a reparse point.
bool ReparsePointWithin(const std::string& path);

// Whether a folder along path, below base (base itself not included, path
// included), is a reparse point. base is a prefix of path; folders that do
// not exist yet are no reparse points.
bool ReparsePointAlong(const std::string& base, const std::string& path);
// The first such folder, outermost first; empty when there is none.
std::string FirstReparsePointAlong(const std::string& base, const std::string& path);

// Whether copying the tree at source to target would write through a
// reparse point: target itself, or the counterpart below it of anything
// below source, is one.
bool ReparsePointInTarget(const std::string& source, const std::string& target);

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
// itself, a file, gives one empty path), folders listed before what they
// hold, in the order the folders list them. False when a reparse point lies
// at or below root, or a folder cannot be listed: what cannot be seen cannot
// be vouched for.
bool ListFiles(const std::string& root, std::vector<std::string>& files);

// Removes the file or folder at path with everything below it. A reparse
// point is removed as itself, never entered. False when something is left.
bool RemoveTree(const std::string& path);
