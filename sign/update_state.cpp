// update_state.cpp: the updater's record of the last signed update
// delivered into a product's folder (update_state.h states its layout).
#include "sign/update_state.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/platform.h"
#include "sign/update_manifest.h"

namespace update_state {

namespace {

// The text is cut at the first control byte, not just cleaned of it. "a\nb" gives "a", so no field
// can add a line. Bytes from 0x80 up are kept.
std::string Clean(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) break;
    out += c;
  }
  return out;
}

bool Value(const std::string& line, const char* word, std::string& value) {
  const std::size_t w = std::strlen(word);
  // The size is tested before line[w] is read. An empty value ("title ") passes, but a value
  // holding a control byte does not.
  if (line.compare(0, w, word) != 0 || line.size() < w + 1 || line[w] != ' ') return false;
  value = line.substr(w + 1);
  return Clean(value) == value;
}

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  // Only blanks and tabs are trimmed. Text of blanks alone becomes empty.
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::string Text(const State& state) {
  return std::string(kFormatLine) + "\nproduct " + Clean(state.product) + "\nsequence " +
         std::to_string(state.sequence) + "\ntitle " + Clean(state.title) + "\nversion " + Clean(state.version) +
         "\n";
}

bool Parse(const std::string& bytes, State& state) {
  // With the last byte an LF, every line found below ends in one, so the loop's find never fails.
  if (bytes.size() > kMaxFileBytes || bytes.empty() || bytes.back() != '\n') return false;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t lf = bytes.find('\n', at);
    lines.push_back(bytes.substr(at, lf - at));
    at = lf + 1;
  }
  State s;
  std::string sequence;
  if (lines.size() != 5 || lines[0] != kFormatLine || !Value(lines[1], "product", s.product) ||
      s.product.empty() || !Value(lines[2], "sequence", sequence) ||
      !update_manifest::ParseDecimal(sequence, s.sequence) || !Value(lines[3], "title", s.title) ||
      !Value(lines[4], "version", s.version)) {
    return false;
  }
  // state changes only when all five lines pass.
  state = s;
  return true;
}

bool SameProduct(const std::string& a, const std::string& b) {
  const std::string x = Trimmed(a), y = Trimmed(b);
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    char p = x[i], q = y[i];
    // Only ASCII letters are uppercased, so " {ab-1} " and "{AB-1}" name one product. Other bytes
    // must match exactly.
    if (p >= 'a' && p <= 'z') p = static_cast<char>(p - 'a' + 'A');
    if (q >= 'a' && q <= 'z') q = static_cast<char>(q - 'a' + 'A');
    if (p != q) return false;
  }
  return true;
}

bool Allows(const State* installed, const std::string& product, uint64_t sequence) {
  if (installed == nullptr || !SameProduct(installed->product, product)) return true;
  // An equal sequence is refused: only a greater one may follow.
  return sequence > installed->sequence;
}

bool ReadFrom(const std::string& folder, State& state) {
  const std::string path = folder + "\\" + kFileName;
  const uint32_t attributes = plat::FileAttributes(path.c_str());
  // A folder or reparse point under the name is refused before anything is opened through it.
  if (attributes == plat::kInvalidAttributes ||
      (attributes & (plat::kAttrDirectory | plat::kAttrReparsePoint)) != 0) {
    return false;
  }
  plat::OwnedStream file(plat::OpenStream(path.c_str(), "rb"));
  if (!file) return false;
  // One byte more than the limit is read, so a file that is too large shows as got >
  // kMaxFileBytes.
  char buffer[kMaxFileBytes + 1];
  const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
  if (got > kMaxFileBytes || std::ferror(file.get())) return false;
  return Parse(std::string(buffer, got), state);
}

bool WriteTo(const std::string& folder, const State& state) {
  const std::string path = folder + "\\" + kFileName, temporary = folder + "\\" + kTemporaryName;
  // What an earlier run left (or anyone put) by the temporary name goes
  // first; a link goes as a link, and a new file is made in its place.
  plat::RemoveFile(temporary.c_str());
  if (!plat::WriteDurably(temporary.c_str(), Text(state))) return false;
  if (plat::MoveReplacing(temporary.c_str(), path.c_str())) return true;
  // The move's error is saved before the temporary file is removed and then set again, so the
  // caller sees why the move failed.
  const uint32_t code = plat::LastError();
  plat::RemoveFile(temporary.c_str());
  plat::SetLastErrorCode(code);
  return false;
}

}  // namespace update_state
