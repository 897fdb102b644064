// update_files.h: an update's files as update.sig lists them, read through
// the platform layer by their Windows paths (code page 932, relative to the
// current folder): a file's size and SHA-256, and every file below a folder
// item. pak sign and pak check read the update by these.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "paths/tree_walk.h"
#include "sign/update_manifest.h"

namespace update_files {

// Folders deeper than this below an item are refused.
constexpr int kMaxDepth = 64;

// Hears how far the hashing has come, for a progress line: the bytes read
// so far of the file under way, then, with done, its size once it is read
// whole. It may throw to stop the reading (the exception passes out).
using HashProgress = std::function<void(uint64_t bytesOfFile, bool done)>;

// The size and SHA-256 of the file at path; false when it cannot be read.
// With limit, no more than limit + 1 bytes are read: a file larger than
// limit gives size limit + 1 and the digest of what was read.
bool HashFile(const std::string& path, uint64_t& size, kvcrypto::Digest& sha256,
              const HashProgress& progress = nullptr, uint64_t limit = UINT64_MAX);

// The files of item (a file, or a folder with everything below it), each
// named by its path as the manifest holds it: item, or item "\" its path
// below, taken by the walk the updater delivers items by (WalkTree). False,
// with problem set to a whole sentence that names the item, for an item
// that is not there, one the updater does not deliver (NotDelivered), a
// folder too deep, more files than a manifest takes, or a file that cannot
// be read. progress, when given, hears of each file hashed.
// With signedFiles (the updater checking an update against its manifest),
// each file is read no further than its signed size and one byte more, and
// a file the manifest does not list not at all: its difference shows
// without reading what anyone may have made as large as they like.
bool ItemFiles(const std::string& item, std::vector<update_manifest::Entry>& out, std::string& problem,
               const HashProgress& progress = nullptr, const update_manifest::Manifest* signedFiles = nullptr);

// Adds to files and bytes what the walk of item finds (what ItemFiles will
// hash, as far as a listing shows it), for a progress line's totals.
void CountItem(const std::string& item, uint64_t& files, uint64_t& bytes);

// Why the updater delivers nothing of item, whose walk (WalkTree) ended at
// a link or junction or at a folder it could not list: the one wording
// pak check and pak sign give it.
std::string NotDelivered(const std::string& item, const WalkEnd& end);

// Whether item, an entry of update.ini's file list, names the update's own
// update.ini or update.sig (in any case, with or without a trailing
// backslash): update.sig signs update.ini on a line of its own and cannot
// sign itself, so neither may be an item of a signed update.
bool IsOwnFile(const std::string& item);
// Why such an item is refused, in the words of pak check and pak sign.
std::string OwnFileText(const std::string& item);

}  // namespace update_files

class KvArchive;

namespace update_files {

// A file the archive layer opened, read whole (at most limit bytes; false
// when it is larger or a read falls short).
bool ReadWhole(KvArchive& file, std::size_t limit, std::string& bytes);
// The manifest's SOURCE for update.ini as the archive layer opened it.
std::string ProfileSource(const KvArchive& file);

}  // namespace update_files
