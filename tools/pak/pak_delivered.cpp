// pak_delivered.cpp: the files an update delivers, walked by the tool's own
// walk (the one pak create takes its inputs by, so that a name without a
// code page 932 form is seen rather than passed over) and measured and
// compared through the updater's path rules.
#include "tools/pak/pak_delivered.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "paths/kvpath.h"
#include "paths/swap.h"
#include "platform/host_files.h"
#include "platform/platform.h"
#include "tools/pak/pak_cli.h"
#include "tools/pak/pak_inputs.h"
#include "tools/pak/pak_names.h"
#include "tools/pak/pak_system.h"

namespace paktool {

namespace {

// A message of the walk (terminal text) in the report's code page 932; a
// character without a form there shows as '?' (the message names it as
// U+ too).
std::string ReportText(const std::string& terminal) {
  // The whole message is converted at once when it can be; only when that fails is it rebuilt one
  // UTF-8 character at a time, so a single unconvertible character costs only its own place.
  std::string ansi;
  if (ToArchiveText(terminal, ansi)) return ansi;
  // Rebuilt from empty, so nothing the failed whole-string attempt left in ansi is kept.
  ansi.clear();
  for (std::size_t i = 0; i < terminal.size();) {
    const auto c = static_cast<unsigned char>(terminal[i]);
    // The sequence length comes from the lead byte: 0xC3 (as in "é") gives 2 and 0xE3 gives 3. A
    // stray continuation byte (0x80 to 0xBF) counts as 1, and substr clamps a sequence cut short
    // at the end.
    const std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    std::string one;
    // Each piece is converted on its own, so a piece with no code page 932 form becomes one '?'
    // whatever its byte length.
    ansi += ToArchiveText(terminal.substr(i, n), one) ? one : std::string("?");
    i += n;
  }
  return ansi;
}

using Stream = plat::OwnedStream;

// Whether the two streams hold the same bytes; false as well when either
// cannot be read to its end (error says which). progress hears of the
// bytes compared so far; Ctrl-C stops the comparison.
bool SameBytes(std::FILE* a, std::FILE* b, bool& errorA, bool& errorB, Progress& progress) {
  // Each pass reads one 64 KiB block from both streams and compares the blocks.
  std::vector<char> left(64 * 1024), right(64 * 1024);
  uint64_t done = 0;
  for (;;) {
    StopIfInterrupted();
    const std::size_t n = std::fread(left.data(), 1, left.size(), a);
    const std::size_t m = std::fread(right.data(), 1, right.size(), b);
    errorA = std::ferror(a) != 0;
    errorB = std::ferror(b) != 0;
    // errorA and errorB are set on every pass, so when this returns false the caller can tell a
    // read error from a plain difference. Differing counts mean one stream ended first.
    if (errorA || errorB || n != m || std::memcmp(left.data(), right.data(), n) != 0) return false;
    // A short block with no error means both streams ended at the same point with equal bytes. For
    // 70000-byte files, the first pass reads 65536 and the second 4464, so the result is true. Two
    // empty files give 0 and 0, which is also true.
    if (n < left.size()) return true;
    // Only full blocks reach the partial count; the final short block is not added.
    done += n;
    progress.Partial(done);
  }
}

}  // namespace

std::vector<DeliveredFile> DeliveredFiles(const std::vector<DeliveredItem>& items,
                                          const std::string& subDir,
                                          std::vector<std::string>& warnings) {
  std::vector<InputFile> found;
  std::vector<std::string> problems;
  for (const DeliveredItem& item : items) {
    std::string host;
    // An item whose path has no host form is passed over without a warning.
    if (!plat::HostPath(WithoutTrailingBackslashes(item.local).c_str(), host)) continue;
    // There is no path to skip and no leave-out filter here: every file found below an item is
    // delivered.
    CollectInputs(host, std::string(), found, &problems);
  }
  const std::string below = WithoutTrailingBackslashes(subDir);
  std::vector<DeliveredFile> files;
  for (InputFile& f : found) {
    // The subDir is joined with one backslash. For example, subDir "bin\" and a file "a.dll" give
    // "bin\a.dll"; an empty subDir leaves the name as found.
    f.name = below.empty() ? f.name : below + "\\" + f.name;
    files.push_back(DeliveredFile{f.name, f.osPath, f.size});
  }
  // CheckNameClashes takes indexes in sorted name order, so an index list is sorted by the same
  // NameBefore rule pak create stores by.
  std::vector<std::size_t> order(found.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return NameBefore(found[a].name, found[b].name); });
  CheckNameClashes(found, order, problems);
  // Problems from the walk and from name clashes become warnings alike, in the report's code page.
  for (const std::string& p : problems) {
    warnings.push_back("Windows cannot keep a delivered name as it is: " + ReportText(p));
  }
  // The returned list is sorted separately by the same rule, so its order matches the order the
  // clashes were checked in.
  std::sort(files.begin(), files.end(),
            [](const DeliveredFile& a, const DeliveredFile& b) { return NameBefore(a.name, b.name); });
  return files;
}

std::string TypicalInstallFolder(const std::string& guid) {
  return "C:\\Program Files (x86)\\" + guid;
}

void WarnLongPaths(const std::vector<DeliveredFile>& files, const std::string& installFolder,
                   std::vector<std::string>& warnings) {
  const std::string base = WithoutTrailingBackslashes(installFolder) + "\\";
  // The updater stages each file, and moves the one it replaces aside, in
  // a folder of its own in the destination: those paths are the longest.
  for (const DeliveredFile& f : files) {
    // The path is measured as base, then the updater's work folder, then the name. The check is
    // strict, so a length exactly at kShellPathLimit gives no warning.
    const std::size_t length = base.size() + swap::kWorkFolderLength + f.name.size();
    if (length > kShellPathLimit) {
      warnings.push_back("delivered file " + f.name + " makes a path of " + std::to_string(length) +
                         " bytes in " + base + " with the updater's work folder (" + swap::kBackupFolder +
                         "\\), more than the " + std::to_string(kShellPathLimit) +
                         " the shell's copy takes: the updater will not deliver its item");
    }
  }
}

Against CompareAgainst(const std::vector<DeliveredFile>& files, const std::string& typed,
                       const std::string& installFolder, bool quiet, std::vector<std::string>& warnings) {
  Against against;
  against.folder = typed;
  const std::string base = WithoutTrailingBackslashes(installFolder) + "\\";
  Progress progress("comparing", quiet);
  uint64_t totalBytes = 0;
  for (const DeliveredFile& f : files) totalBytes += f.size;
  progress.SetTotal(files.size());
  progress.SetTotalBytes(totalBytes);
  for (const DeliveredFile& f : files) {
    const std::string there = base + f.name;
    const uint32_t attributes = plat::FileAttributes(there.c_str());
    // This status stands when both files read fully but their bytes differ.
    const char* status = "changed";
    if (attributes == plat::kInvalidAttributes) {
      status = "new";
    } else if (attributes & plat::kAttrDirectory) {
      warnings.push_back("installed " + f.name + " is a folder: the update's file cannot replace it");
    } else {
      Stream installed(plat::OpenStream(there.c_str(), "rb"));
      Stream update(std::fopen(f.osPath.c_str(), "rb"));
      // A stream that failed to open is already an error, so SameBytes is not called. SameBytes
      // gets the update's stream first, so its first error flag is updateError.
      bool installedError = installed == nullptr, updateError = update == nullptr;
      if (!installedError && !updateError &&
          SameBytes(update.get(), installed.get(), updateError, installedError, progress)) {
        status = "same";
      } else if (installedError) {
        status = "unreadable";
        warnings.push_back("installed " + f.name + " cannot be read: whether the update changes it is not known");
      } else if (updateError) {
        status = "unreadable";
        warnings.push_back("delivered file " + f.name + " cannot be read");
      }
    }
    against.files.push_back(Against::File{f.name, status});
    // Counters follow the status text; anything other than the three named statuses counts as
    // unreadable.
    if (std::strcmp(status, "new") == 0) ++against.added;
    else if (std::strcmp(status, "changed") == 0) ++against.changed;
    else if (std::strcmp(status, "same") == 0) ++against.same;
    else ++against.unreadable;
    // The whole file size is added whether or not bytes were compared, so the byte total reaches
    // its end even for new files.
    progress.Add(1, f.size, 0);
  }
  return against;
}

void CompareRecord(const std::string& installFolder, const std::string& product, const uint64_t* sequence,
                   Against& against, std::vector<std::string>& errors, std::vector<std::string>& warnings) {
  const std::string path = WithoutTrailingBackslashes(installFolder) + "\\" + update_state::kFileName;
  const std::string shown = against.folder + "/" + update_state::kFileName;
  // With no file there, the record stays "none" and no warning is added.
  if (plat::FileAttributes(path.c_str()) == plat::kInvalidAttributes) return;
  Stream file(plat::OpenStream(path.c_str(), "rb"));
  // At most one byte more than kMaxFileBytes is read, so a file over the limit reaches Parse
  // longer than the limit instead of cut to exactly the limit.
  std::string bytes(update_state::kMaxFileBytes + 1, '\0');
  // The string is shrunk to the bytes actually read, or to zero when the open failed.
  bytes.resize(file != nullptr ? std::fread(&bytes[0], 1, bytes.size(), file.get()) : 0);
  if (file == nullptr || std::ferror(file.get()) || !update_state::Parse(bytes, against.recorded)) {
    against.record = "unreadable";
    // The updater takes a record it cannot parse for none at all.
    warnings.push_back(shown + (file == nullptr || std::ferror(file.get())
                                    ? " cannot be read here: what the updater, run elevated, finds in it is not known"
                                    : " is not a record as the updater writes it: the updater takes it for none, "
                                      "and delivers any sequence"));
    return;
  }
  against.record = "recorded";
  // Whether the record is of the same product is judged even when no sequence is known.
  against.sameProduct = update_state::SameProduct(against.recorded.product, product);
  against.haveSequence = sequence != nullptr;
  // Without a sequence, refused stays false and no error is added.
  if (sequence == nullptr) return;
  against.sequence = *sequence;
  against.refused = !update_state::Allows(&against.recorded, product, *sequence);
  if (against.refused) {
    std::string installed = against.recorded.title;
    // The title and version are joined by one space, and either may be empty; both empty gives
    // "()".
    if (!against.recorded.version.empty()) installed += (installed.empty() ? "" : " ") + against.recorded.version;
    errors.push_back("an updater refuses this update: its sequence " + std::to_string(*sequence) +
                     " is not greater than the installed " + std::to_string(against.recorded.sequence) + " (" +
                     installed + ")");
  }
}

namespace {

std::string Counts(const Against& a) {
  std::string text = std::to_string(a.added) + " new, " + std::to_string(a.changed) + " changed, " +
                     std::to_string(a.same) + " same";
  // The unreadable count is shown only when it is nonzero.
  if (a.unreadable != 0) text += ", " + std::to_string(a.unreadable) + " unreadable";
  return text;
}

// The "record" member: null without a record, else its status, and what it
// holds when it was read.
std::string RecordJson(const Against& a) {
  // A missing record becomes JSON null; "unreadable" gives an object holding only its status.
  if (std::strcmp(a.record, "none") == 0) return "null";
  std::string out = std::string("{\"status\": \"") + a.record + "\"";
  if (std::strcmp(a.record, "recorded") == 0) {
    const update_state::State& r = a.recorded;
    out += ", \"product\": " + JsonText(r.product) + ", \"sequence\": " + std::to_string(r.sequence) +
           ", \"title\": " + JsonText(r.title) + ", \"version\": " + JsonText(r.version) +
           ", \"same_product\": " + (a.sameProduct ? "true" : "false") +
           ", \"refused\": " + (a.refused ? "true" : "false");
  }
  return out + "}";
}

}  // namespace

void PrintAgainst(const Against& a) {
  std::printf("against %s:\n", a.folder.c_str());
  if (a.files.empty()) std::printf("  (no files)\n");
  // The status is left-aligned in ten columns, so the names line up.
  for (const Against::File& f : a.files) std::printf("  %-10s %s\n", f.status, Shown(f.name).c_str());
  std::printf("  %zu file%s: %s\n", a.files.size(), a.files.size() == 1 ? "" : "s", Counts(a).c_str());
  const update_state::State& r = a.recorded;
  if (std::strcmp(a.record, "none") == 0) {
    std::printf("  installed: nothing recorded (no %s): an updater takes any sequence\n", update_state::kFileName);
  } else if (std::strcmp(a.record, "unreadable") == 0) {
    std::printf("  installed: %s cannot be read as a record\n", update_state::kFileName);
  } else {
    // Only one note is shown, chosen in this order: another product, then no sequence, then
    // refused, then accepted.
    std::printf("  installed: product %s, sequence %llu, %s %s%s\n", Shown(r.product).c_str(),
                static_cast<unsigned long long>(r.sequence), Shown(r.title).c_str(), Shown(r.version).c_str(),
                !a.sameProduct  ? " (another product: the record does not hold for this update)"
                : !a.haveSequence ? " (update.sig gives no sequence to compare)"
                : a.refused       ? " (refused: this update's sequence is not greater)"
                                  : " (this update's sequence is greater)");
  }
}

std::string AgainstJson(const Against& a) {
  std::string folder;
  ToArchiveText(a.folder, folder);
  std::string out = "{\"folder\": " + JsonText(folder) + ", \"files\": [";
  // Entries after the first are preceded by a comma, a newline and three spaces of indent.
  for (std::size_t i = 0; i < a.files.size(); ++i) {
    out += std::string(i ? ",\n   " : "") + "{\"path\": " + JsonText(a.files[i].name) +
           ", \"status\": \"" + a.files[i].status + "\"}";
  }
  return out + "],\n   \"new\": " + std::to_string(a.added) + ", \"changed\": " + std::to_string(a.changed) +
         ", \"same\": " + std::to_string(a.same) + ", \"unreadable\": " + std::to_string(a.unreadable) +
         ",\n   \"record\": " + RecordJson(a) + "}";
}

}  // namespace paktool
