// update_files.cpp: reading an update's files for its manifest.
#include "sign/update_files.h"

#include <cstdio>
#include <memory>

#include "archive/kvarchive.h"
#include "archive/records.h"
#include "paths/kvpath.h"
#include "paths/tree_walk.h"
#include "platform/platform.h"
#include "profile/update_profile.h"

namespace update_files {

namespace {

}  // namespace

bool HashFile(const std::string& path, uint64_t& size, kvcrypto::Digest& sha256, const HashProgress& progress,
              uint64_t limit) {
  plat::OwnedStream f(plat::OpenStream(path.c_str(), "rb"));
  if (!f) return false;
  kvcrypto::Sha256 hash;
  constexpr std::size_t kBuffer = 1 << 16;
  std::unique_ptr<char[]> buffer(new char[kBuffer]);
  size = 0;
  for (;;) {
    // Up to one byte past the limit, which shows that the file is larger.
    const uint64_t left = limit == UINT64_MAX ? kBuffer : limit + 1 - size;
    const std::size_t want = left < kBuffer ? static_cast<std::size_t>(left) : kBuffer;
    // want is 0 once exactly limit + 1 bytes have been read in whole buffers, e.g. limit 65535
    // after one full buffer. The loop then ends without another read.
    const std::size_t n = want == 0 ? 0 : std::fread(buffer.get(), 1, want, f.get());
    hash.Add(buffer.get(), n);
    size += n;
    // A short read means end of file or an error, which ferror tells apart below. A want smaller
    // than the buffer was the final chunk the limit allows.
    if (n < want || want < kBuffer) break;
    // Progress is reported after each full buffer, and once more with true after the hash is
    // finished.
    if (progress) progress(size, false);
  }
  if (std::ferror(f.get())) return false;
  sha256 = hash.Finish();
  if (progress) progress(size, true);
  return true;
}

bool ItemFiles(const std::string& item, std::vector<update_manifest::Entry>& out, std::string& problem,
               const HashProgress& progress, const update_manifest::Manifest* signedFiles) {
  const WalkEnd end = WalkTree(item, [&](const TreeEntry& entry) {
    // An empty relative path means the walk is on the item itself, which is then a single file.
    const std::string path = entry.relative.empty() ? item : item + "\\" + entry.relative;
    if (entry.attributes & plat::kAttrDirectory) {
      if (entry.depth + 1 <= kMaxDepth) return true;
      problem = "item \"" + item + "\": folder " + path + " lies deeper than " + std::to_string(kMaxDepth) + " levels";
      return false;
    }
    // out is appended to, not cleared, so the kMaxFiles cap counts entries already in it from
    // earlier items.
    if (out.size() >= update_manifest::kMaxFiles) {
      problem = "item \"" + item + "\": more than " + std::to_string(update_manifest::kMaxFiles) + " files";
      return false;
    }
    update_manifest::Entry e;
    e.path = path;
    uint64_t limit = UINT64_MAX;
    if (signedFiles != nullptr) {
      const update_manifest::Entry* listed = update_manifest::Find(*signedFiles, path);
      if (listed == nullptr) {
        // Not hashed. The size marker makes the comparison with the signed manifest fail.
        e.size = UINT64_MAX;  // no file of the manifest: differs whatever it holds
        out.push_back(std::move(e));
        return true;
      }
      // Reading stops one byte past the signed size, so a file that has grown is caught without
      // hashing all of it.
      limit = listed->size;
    }
    if (!HashFile(path, e.size, e.sha256, progress, limit)) {
      problem = "item \"" + item + "\": " + path + " cannot be read";
      return false;
    }
    out.push_back(std::move(e));
    return true;
  });
  // When the callback stopped the walk, it has already set problem. Entries pushed before a
  // failure stay in out.
  if (end.kind == WalkEnd::kMissing) problem = "item \"" + item + "\" does not exist";
  if (end.kind == WalkEnd::kReparsePoint || end.kind == WalkEnd::kUnlisted) problem = NotDelivered(item, end);
  // Only a walk that ends kWhole counts as success, whatever the callback did.
  return end.kind == WalkEnd::kWhole;
}

void CountItem(const std::string& item, uint64_t& files, uint64_t& bytes) {
  // Adds to the caller's counters without resetting them and ignores how the walk ends. The byte
  // total comes from the walk's sizes, not from reading the files.
  WalkTree(item, [&](const TreeEntry& entry) {
    if (!(entry.attributes & plat::kAttrDirectory)) {
      ++files;
      bytes += entry.size;
    }
    return true;
  });
}

std::string NotDelivered(const std::string& item, const WalkEnd& end) {
  const std::string quoted = "item \"" + item + "\"";
  if (end.kind == WalkEnd::kUnlisted) {
    return quoted + " holds a folder that cannot be listed (" + end.at +
           "): the updater delivers no item it cannot see whole, and nothing of the update";
  }
  // Any kind other than kUnlisted is told as a link. When the walk stopped at the item itself, the
  // item is the link; otherwise the link lies inside it.
  const std::string where = end.at == WithoutTrailingBackslashes(item)
                                ? quoted + " is a link or junction"
                                : quoted + " holds a link or junction (" + end.at + ")";
  return where + ", which the updater never follows: it delivers nothing of the update";
}

bool IsOwnFile(const std::string& item) {
  // The whole item name is compared, case-insensitively, after trailing backslashes are stripped,
  // so a trailing backslash does not hide a match but an item in a subfolder never matches.
  const std::string name = WithoutTrailingBackslashes(item);
  return plat::CompareNoCase(name.c_str(), update_manifest::kFileName) == 0 ||
         plat::CompareNoCase(name.c_str(), update_profile::kProfileName) == 0;
}

std::string OwnFileText(const std::string& item) {
  // Meant for an item IsOwnFile accepted. Any other name gets the settings message.
  if (plat::CompareNoCase(WithoutTrailingBackslashes(item).c_str(), update_manifest::kFileName) == 0) {
    return "item \"" + item + "\" is the update's own signature, which cannot sign itself: a signed update "
           "that lists it never verifies; take it out of the file list";
  }
  return "item \"" + item + "\" is the update's own settings, which update.sig signs on a line of its own: "
         "take it out of the file list";
}

bool ReadWhole(KvArchive& file, std::size_t limit, std::string& bytes) {
  const uint32_t size = file.GetSize();
  // The size is checked before allocating, so an oversized entry costs no memory.
  if (size > limit) return false;
  bytes.assign(size, '\0');
  // A size of 0 returns true without a read. A short read returns false and leaves bytes at its
  // zero-filled length.
  return size == 0 || file.Read(size, &bytes[0]) == size;
}

std::string ProfileSource(const KvArchive& file) {
  if (!file.InArchive()) return update_manifest::kLooseSource;
  const std::string path = file.GetPath().Text();
  std::size_t cut = 0;
  // Steps with NextChar, so each step starts a character rather than a byte. cut ends just after
  // the last backslash, e.g. "C:\dir\pack" with entry "e" gives "pack>e".
  for (const char* p = path.c_str(); *p != '\0'; p = plat::NextChar(p)) {
    if (*p == '\\') cut = static_cast<std::size_t>(p - path.c_str()) + 1;
  }
  return path.substr(cut) + ">" + file.GetEntry().name.Text();
}

}  // namespace update_files
