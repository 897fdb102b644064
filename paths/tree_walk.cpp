// tree_walk.cpp: walks that never follow a reparse point, unless a tool's
// rules ask it to.
#include "paths/tree_walk.h"

#include "paths/kvpath.h"
#include "platform/platform.h"

namespace {

bool IsReparsePoint(uint32_t attributes) {
  return attributes != plat::kInvalidAttributes && (attributes & plat::kAttrReparsePoint) != 0;
}

bool IsFolder(uint32_t attributes) {
  return attributes != plat::kInvalidAttributes && (attributes & plat::kAttrDirectory) != 0;
}

bool IsDots(const std::string& name) { return name == "." || name == ".."; }

// The folder's path as the start of what it holds: with a "\" unless it
// ends in one or is a drive (C:), which name what lies in them directly.
std::string FolderPrefix(const std::string& folder) {
  if (HasTrailingBackslash(folder.c_str()) || (folder.size() == 2 && folder[1] == ':')) return folder;
  return folder + "\\";
}

// Calls visit(entry) for each entry of folder but "." and ".."; stops when
// visit returns false. False when visit did, or when the folder cannot be
// listed (what cannot be seen cannot be vouched for).
bool EachEntry(const std::string& folder,
               const std::function<bool(const plat::FindData& entry)>& visit) {
  plat::FileFind find;
  plat::FindData entry;
  bool more = find.First((FolderPrefix(folder) + "*").c_str(), entry);
  // A drive's root lists no "." and may hold nothing at all.
  if (!more && plat::LastError() != plat::kErrorFileNotFound) return false;
  for (; more; more = find.Next(entry)) {
    if (IsDots(entry.name)) continue;
    if (!visit(entry)) return false;
  }
  return true;
}

// WalkTree below root's folder relative (empty: root itself), whose entries
// lie depth folders below root.
WalkEnd WalkBelow(const std::string& root, const std::string& relative, int depth, const WalkRules& rules,
                  const std::function<WalkStep(const TreeEntry&)>& visit) {
  if (rules.maxDepth >= 0 && depth > rules.maxDepth) return WalkEnd();
  const std::string folder = relative.empty() ? root : FolderPrefix(root) + relative;
  WalkEnd end;
  const bool listed = EachEntry(folder, [&](const plat::FindData& found) {
    TreeEntry entry;
    entry.relative = relative.empty() ? found.name : relative + "\\" + found.name;
    entry.name = found.name;
    entry.attributes = found.attributes;
    entry.size = found.size;
    entry.depth = depth;
    const bool link = IsReparsePoint(found.attributes);
    if (link && rules.links == WalkRules::kEndAtLinks) {
      end = WalkEnd{WalkEnd::kReparsePoint, root + "\\" + entry.relative};
      return false;
    }
    const WalkStep step = visit(entry);
    if (step == WalkStep::kStop) {
      end = WalkEnd{WalkEnd::kStopped, root + "\\" + entry.relative};
    } else if (step == WalkStep::kGoOn && IsFolder(found.attributes) &&
               (!link || rules.links == WalkRules::kFollowLinks)) {
      end = WalkBelow(root, entry.relative, depth + 1, rules, visit);
    }
    return end.kind == WalkEnd::kWhole;
  });
  if (!listed && end.kind == WalkEnd::kWhole && !rules.passUnlisted) {
    end = WalkEnd{WalkEnd::kUnlisted, relative.empty() ? root : root + "\\" + relative};
  }
  return end;
}

}  // namespace

WalkEnd WalkTree(const std::string& root, const WalkRules& rules,
                 const std::function<WalkStep(const TreeEntry&)>& visit) {
  const uint32_t attributes = plat::FileAttributes(root.c_str());
  if (attributes == plat::kInvalidAttributes) return WalkEnd{WalkEnd::kMissing, root};
  if (IsReparsePoint(attributes) && rules.links == WalkRules::kEndAtLinks) {
    return WalkEnd{WalkEnd::kReparsePoint, root};
  }
  if (IsFolder(attributes)) return WalkBelow(root, std::string(), 0, rules, visit);
  TreeEntry entry;
  entry.attributes = attributes;
  plat::FileFind find;
  plat::FindData found;
  if (find.First(root.c_str(), found)) entry.size = found.size;
  if (visit(entry) == WalkStep::kStop) return WalkEnd{WalkEnd::kStopped, root};
  return WalkEnd();
}

WalkEnd WalkTree(const std::string& root, const std::function<bool(const TreeEntry&)>& visit) {
  return WalkTree(root, WalkRules(), [&](const TreeEntry& entry) {
    return visit(entry) ? WalkStep::kGoOn : WalkStep::kStop;
  });
}

bool ReparsePointWithin(const std::string& path) {
  const WalkEnd end = WalkTree(path, [](const TreeEntry&) { return true; });
  return end.kind == WalkEnd::kReparsePoint || end.kind == WalkEnd::kUnlisted;
}

bool ReparsePointAlong(const std::string& base, const std::string& path) {
  return !FirstReparsePointAlong(base, path).empty();
}

std::string FirstReparsePointAlong(const std::string& base, const std::string& path) {
  if (path.size() <= base.size()) return std::string();
  // Each backslash after base ends a folder along the way, and the path
  // itself is the last. Stepped character by character: a trail byte 5C is
  // no separator.
  const char* start = path.c_str();
  const char* p = start + base.size();
  if (*p == '\\') ++p;
  for (;; p = plat::NextChar(p)) {
    if (*p != '\\' && *p != '\0') continue;
    const std::string folder(start, p);
    if (folder.size() > base.size() && IsReparsePoint(plat::FileAttributes(folder.c_str()))) {
      return folder;
    }
    if (*p == '\0') return std::string();
  }
}

uint64_t TreeBytes(const std::string& path) {
  const uint32_t attributes = plat::FileAttributes(path.c_str());
  if (attributes == plat::kInvalidAttributes || IsReparsePoint(attributes)) return 0;
  if (!IsFolder(attributes)) {
    plat::FileFind find;
    plat::FindData entry;
    return find.First(path.c_str(), entry) ? entry.size : 0;
  }
  uint64_t total = 0;
  EachEntry(path, [&](const plat::FindData& entry) {
    if (IsReparsePoint(entry.attributes)) return true;
    total += IsFolder(entry.attributes) ? TreeBytes(path + "\\" + entry.name) : entry.size;
    return true;
  });
  return total;
}

bool SameTree(const std::string& from, const std::string& to,
              const std::function<bool(const std::string&, const std::string&)>& sameFile,
              const std::function<void()>& step) {
  step();
  const uint32_t source = plat::FileAttributes(from.c_str());
  const uint32_t copied = plat::FileAttributes(to.c_str());
  if (source == plat::kInvalidAttributes || copied == plat::kInvalidAttributes ||
      IsReparsePoint(source) || IsReparsePoint(copied) ||
      IsFolder(source) != IsFolder(copied)) {
    return false;
  }
  if (!IsFolder(source)) return sameFile(from, to);
  return EachEntry(from, [&](const plat::FindData& entry) {
    return SameTree(from + "\\" + entry.name, to + "\\" + entry.name, sameFile, step);
  });
}

namespace {

// MissingFiles below from\relative; reachable tells whether to\relative may
// be looked at (false once a folder on its way was no plain folder).
void MissingBelow(const std::string& from, const std::string& to, const std::string& relative,
                  bool reachable,
                  const std::function<bool(const std::string&, const std::string&)>& sameFile,
                  const std::function<void()>& step,
                  const std::function<void(const std::string& relative)>& missing) {
  const std::string source = relative.empty() ? from : from + "\\" + relative;
  const std::string target = relative.empty() ? to : to + "\\" + relative;
  const uint32_t copied = reachable ? plat::FileAttributes(target.c_str()) : plat::kInvalidAttributes;
  const bool targetFolder = IsFolder(copied) && !IsReparsePoint(copied);
  // A folder that cannot be listed hides what it holds: it is named itself.
  const bool listed = EachEntry(source, [&](const plat::FindData& entry) {
    step();
    const std::string name = relative.empty() ? entry.name : relative + "\\" + entry.name;
    if (IsReparsePoint(entry.attributes)) {
      missing(name);
    } else if (IsFolder(entry.attributes)) {
      MissingBelow(from, to, name, targetFolder, sameFile, step, missing);
    } else {
      const uint32_t there =
          targetFolder ? plat::FileAttributes((to + "\\" + name).c_str()) : plat::kInvalidAttributes;
      if (there == plat::kInvalidAttributes || IsReparsePoint(there) || IsFolder(there) ||
          !sameFile(from + "\\" + name, to + "\\" + name)) {
        missing(name);
      }
    }
    return true;
  });
  if (!listed && !relative.empty()) missing(relative);
}

}  // namespace

void MissingFiles(const std::string& from, const std::string& to,
                  const std::function<bool(const std::string&, const std::string&)>& sameFile,
                  const std::function<void()>& step,
                  const std::function<void(const std::string& relative)>& missing) {
  const uint32_t source = plat::FileAttributes(from.c_str());
  if (!IsFolder(source) || IsReparsePoint(source)) return;
  MissingBelow(from, to, std::string(), true, sameFile, step, missing);
}

bool ListFiles(const std::string& root, std::vector<std::string>& files) {
  return WalkTree(root, [&](const TreeEntry& entry) {
           if (!IsFolder(entry.attributes)) files.push_back(entry.relative);
           return true;
         }).kind == WalkEnd::kWhole;
}

bool RemoveTree(const std::string& path) {
  const uint32_t attributes = plat::FileAttributes(path.c_str());
  if (attributes == plat::kInvalidAttributes) return plat::LastError() == plat::kErrorFileNotFound ||
                                                      plat::LastError() == plat::kErrorPathNotFound;
  if (IsReparsePoint(attributes)) {
    // A junction goes as a folder, a link to a file as a file; neither is entered.
    return plat::RemoveFolder(path.c_str()) || plat::RemoveFile(path.c_str());
  }
  if (!IsFolder(attributes)) {
    if ((attributes & plat::kAttrReadOnly) != 0) plat::SetAttributes(path.c_str(), attributes & ~plat::kAttrReadOnly);
    return plat::RemoveFile(path.c_str());
  }
  EachEntry(path, [&](const plat::FindData& entry) {
    RemoveTree(path + "\\" + entry.name);
    return true;
  });
  return plat::RemoveFolder(path.c_str());
}
