// update_files.cpp: reading an update's files for its manifest.
#include "sign/update_files.h"

#include <cstdio>
#include <memory>

#include "archive/kvarchive.h"
#include "archive/records.h"
#include "platform/platform.h"

namespace update_files {

namespace {

struct Closer {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

bool Walk(const std::string& folder, int depth, std::vector<update_manifest::Entry>& out, std::string& problem) {
  if (depth > kMaxDepth) {
    problem = "folder " + folder + " lies deeper than " + std::to_string(kMaxDepth) + " levels";
    return false;
  }
  plat::FileFind find;
  plat::FindData found;
  const std::string pattern = folder + "\\*";
  for (bool ok = find.First(pattern.c_str(), found); ok; ok = find.Next(found)) {
    if (found.name == "." || found.name == "..") continue;
    const std::string child = folder + "\\" + found.name;
    if (found.attributes & plat::kAttrReparsePoint) {
      problem = child + " is a link or junction, which the updater refuses";
      return false;
    }
    if (found.attributes & plat::kAttrDirectory) {
      if (!Walk(child, depth + 1, out, problem)) return false;
      continue;
    }
    if (out.size() >= update_manifest::kMaxFiles) {
      problem = "more than " + std::to_string(update_manifest::kMaxFiles) + " files";
      return false;
    }
    update_manifest::Entry e;
    e.path = child;
    if (!HashFile(child, e.size, e.sha256)) {
      problem = child + " cannot be read";
      return false;
    }
    out.push_back(std::move(e));
  }
  return true;
}

}  // namespace

bool HashFile(const std::string& path, uint64_t& size, kvcrypto::Digest& sha256) {
  std::unique_ptr<std::FILE, Closer> f(plat::OpenStream(path.c_str(), "rb"));
  if (!f) return false;
  kvcrypto::Sha256 hash;
  std::unique_ptr<char[]> buffer(new char[1 << 16]);
  size = 0;
  for (;;) {
    const std::size_t n = std::fread(buffer.get(), 1, 1 << 16, f.get());
    hash.Add(buffer.get(), n);
    size += n;
    if (n < (1 << 16)) break;
  }
  if (std::ferror(f.get())) return false;
  sha256 = hash.Finish();
  return true;
}

bool ItemFiles(const std::string& item, std::vector<update_manifest::Entry>& out, std::string& problem) {
  const uint32_t attributes = plat::FileAttributes(item.c_str());
  if (attributes == plat::kInvalidAttributes) {
    problem = item + " does not exist";
    return false;
  }
  if (attributes & plat::kAttrReparsePoint) {
    problem = item + " is a link or junction, which the updater refuses";
    return false;
  }
  if (attributes & plat::kAttrDirectory) return Walk(item, 0, out, problem);
  update_manifest::Entry e;
  e.path = item;
  if (!HashFile(item, e.size, e.sha256)) {
    problem = item + " cannot be read";
    return false;
  }
  out.push_back(std::move(e));
  return true;
}

bool ReadWhole(KvArchive& file, std::size_t limit, std::string& bytes) {
  const uint32_t size = file.GetSize();
  if (size > limit) return false;
  bytes.assign(size, '\0');
  return size == 0 || file.Read(size, &bytes[0]) == size;
}

std::string ProfileSource(const KvArchive& file) {
  if (!file.InArchive()) return update_manifest::kLooseSource;
  const std::string path = file.GetPath().Text();
  std::size_t cut = 0;
  for (const char* p = path.c_str(); *p != '\0'; p = plat::NextChar(p)) {
    if (*p == '\\') cut = static_cast<std::size_t>(p - path.c_str()) + 1;
  }
  return path.substr(cut) + ">" + file.GetEntry().name.Text();
}

}  // namespace update_files
