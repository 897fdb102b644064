// update_manifest.cpp: writing and reading update.sig (update_manifest.h
// states its layout). The reader meets each line with its rule and every
// size and count with its named limit before it trusts it; only then does
// it ask whether the signature is the key's.
#include "sign/update_manifest.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "paths/kvpath.h"
#include "paths/plain_path.h"
#include "sign/key_files.h"

namespace update_manifest {

namespace {

// Control bytes are those below a blank and DEL; bytes from 0x80 up pass, so code page 932
// characters may stand in an entry name.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The manifest is read alike on every system: its paths are code page 932
// whatever the system's, each a file (no trailing backslash), its length
// bounded.
constexpr PlainPathRule kManifestPath = {/*systemCodePage=*/false, /*slashSeparates=*/false,
                                         /*trailingSeparator=*/false, /*refuseDevices=*/false,
                                         /*refuseDelete=*/true, /*onlyCharacters=*/false, kMaxPathBytes};

// std::to_string writes digits with no leading zero (0 as "0"), the one form ParseDecimal takes
// back, so a written SIZE or sequence reads back unchanged.
std::string Decimal(uint64_t n) { return std::to_string(n); }

bool ParseDigest(const std::string& text, kvcrypto::Digest& digest) {
  std::vector<uint8_t> bytes;
  // The length is checked before FromHex, so the bytes it yields fill the digest exactly, two hex
  // digits to a byte.
  if (text.size() != 2 * digest.size() || !key_files::FromHex(text, bytes)) return false;
  std::copy(bytes.begin(), bytes.end(), digest.begin());
  return true;
}

// Splits "WORD SIZE SHA256 REST": the rest may hold blanks.
bool SplitEntry(const std::string& line, const char* word, std::string& size, std::string& sha, std::string& rest) {
  // Takes the word, a blank, SIZE, a blank, SHA256, a blank and the rest. For example, in "file 12
  // H a b.txt" w is 4, a is 5 and b is 7, so size is "12", sha is "H" and rest is "a b.txt". Two
  // blanks in a row give an empty field, which the callers' checks refuse.
  const std::size_t w = std::strlen(word);
  // The length is tested before line[w] is read. This refuses the bare word, and also a longer
  // word such as "filex" that merely starts with it.
  if (line.compare(0, w, word) != 0 || line.size() <= w || line[w] != ' ') return false;
  const std::size_t a = w + 1;
  const std::size_t b = line.find(' ', a);
  if (b == std::string::npos) return false;
  const std::size_t c = line.find(' ', b + 1);
  if (c == std::string::npos) return false;
  size = line.substr(a, b - a);
  sha = line.substr(b + 1, c - b - 1);
  rest = line.substr(c + 1);
  return true;
}

// A SOURCE: the loose file, or "ARCHIVE>ENTRY" with a plain archive name
// and an entry name of visible characters.
bool IsSource(const std::string& source) {
  // The loose source is taken as it stands. Anything else needs a ">", and only the first one
  // cuts, so "x.pak>a>b" has the entry "a>b".
  if (source == kLooseSource) return true;
  const std::size_t cut = source.find('>');
  if (cut == std::string::npos || source.size() > kMaxPathBytes) return false;
  const std::string archive = source.substr(0, cut), entry = source.substr(cut + 1);
  // The archive must be a single plain name in the update folder itself, with no folder part.
  if (archive.find('\\') != std::string::npos || !IsPlainPath(archive) || entry.empty()) return false;
  for (const char c : entry) {
    if (IsControl(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

Reading Malformed(int line, const std::string& why) {
  Reading r;
  r.status = Status::kMalformed;
  r.reason = (line > 0 ? "line " + std::to_string(line) + ": " : std::string()) + why;
  return r;
}

}  // namespace

bool ParseDecimal(const std::string& text, uint64_t& n) {
  // A leading zero is refused, so each number has one written form. "0" passes and "07" fails.
  if (text.empty() || text.size() > kMaxSizeDigits || (text[0] == '0' && text.size() > 1)) return false;
  n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // This guards n * 10 + digit against overflow. For "18446744073709551616", before the last
    // digit n is 1844674407370955161, and (UINT64_MAX - 6) / 10 is 1844674407370955160, so it is
    // refused. A last digit of 5 gives exactly UINT64_MAX.
    if (n > (UINT64_MAX - digit) / 10) return false;
    n = n * 10 + digit;
  }
  return true;
}

bool IsPlainPath(const std::string& path) { return PlainPathFault(path, kManifestPath) == PathFault::kNone; }

// Each name is folded once and paired with its index, so the sort never folds again. Names that
// fold alike end up adjacent.
bool SortFiles(std::vector<Entry>& files, std::string* duplicate) {
  std::vector<std::pair<std::string, std::size_t>> keys;
  for (std::size_t i = 0; i < files.size(); ++i) keys.emplace_back(FoldedName(files[i].path), i);
  std::sort(keys.begin(), keys.end());
  std::vector<Entry> sorted;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0 && keys[i].first == keys[i - 1].first) {
      // Equal folds sort by index, so the path reported is the later of the two in files. On
      // failure files stays as it was.
      if (duplicate != nullptr) *duplicate = files[keys[i].second].path;
      return false;
    }
    sorted.push_back(files[keys[i].second]);
  }
  files.swap(sorted);
  return true;
}

std::string Text(const Manifest& m) {
  std::string out;
  // Format 1 writes neither sequence nor certificate lines, matching what Parse expects after
  // "update.sig 1".
  if (m.format == 1) {
    out = std::string(kFormerFormatLine) + "\n";
  } else {
    out = std::string(kFormatLine) + "\nsequence " + Decimal(m.sequence) + "\n";
    // Each certificate line is written with the prefix. "A\nB\n" gives "certificate A" and
    // "certificate B". A last line without an LF still ends in one, and a final LF adds no empty
    // line.
    for (std::size_t at = 0; at < m.certificate.size();) {
      const std::size_t lf = m.certificate.find('\n', at);
      out += kCertificatePrefix + m.certificate.substr(at, lf - at) + "\n";
      at = lf == std::string::npos ? m.certificate.size() : lf + 1;
    }
  }
  out += "profile " + Decimal(m.profileSize) + " " + key_files::Hex(m.profileSha256.data(), m.profileSha256.size()) +
         " " + m.profileSource + "\n";
  // Lines are written in the vector's order. Parse refuses paths that are not in strictly rising
  // folded order, so files must come sorted, as SortFiles leaves them.
  for (const Entry& e : m.files) {
    out += "file " + Decimal(e.size) + " " + key_files::Hex(e.sha256.data(), e.sha256.size()) + " " + e.path + "\n";
  }
  return out;
}

// Parse takes every byte before the signature line as the signed part, which is exactly text.
std::string WithSignature(const std::string& text, const kvcrypto::RawSignature& signature) {
  const std::vector<uint8_t> der = key_files::SignatureDer(signature);
  return text + "signature " + key_files::Hex(der.data(), der.size()) + "\n";
}

bool Sign(const Manifest& manifest, const kvcrypto::PrivateKey& key, std::string& sigFile) {
  const std::string text = Text(manifest);
  kvcrypto::RawSignature signature{};
  // The hash covers exactly the bytes that Read later hashes as the signed part. On failure
  // sigFile is left untouched.
  if (!kvcrypto::Sign(key, kvcrypto::Sha256Of(text.data(), text.size()), signature)) return false;
  sigFile = WithSignature(text, signature);
  return true;
}

Reading Parse(const std::string& bytes, std::string* signedPart, kvcrypto::RawSignature* signature) {
  if (bytes.size() > kMaxFileBytes) {
    return Malformed(0, "larger than " + std::to_string(kMaxFileBytes) + " bytes");
  }
  if (bytes.empty()) return Malformed(0, "empty");
  // With the last byte an LF, the search at each line's start always finds one, so lf is never
  // npos in the loop below.
  if (bytes.back() != '\n') return Malformed(0, "the last line has no line feed: cut short");
  Reading r;
  // What the next line may be, in the file's order.
  enum class Next { kFormat, kSequence, kCertificateOrProfile, kCertificate, kProfile, kFiles, kEnd } next =
      Next::kFormat;
  // This holds the folded path of the previous file line, for the order check.
  std::string previousFold;
  std::size_t at = 0;
  int number = 0, certificateLines = 0;
  while (at < bytes.size()) {
    const std::size_t lf = bytes.find('\n', at);
    const std::string line = bytes.substr(at, lf - at);
    const std::size_t lineStart = at;
    at = lf + 1;
    ++number;
    // Length and the CR test come before any rule, so a CRLF file fails here instead of carrying
    // CRs into paths and sources.
    if (line.size() > kMaxLineBytes) {
      return Malformed(number, "longer than " + std::to_string(kMaxLineBytes) + " bytes");
    }
    if (line.find('\r') != std::string::npos) return Malformed(number, "a CR byte (lines end in LF alone)");
    std::string size, sha, rest;
    switch (next) {
      case Next::kFormat:
        if (line == kFormatLine) {
          next = Next::kSequence;
        } else if (line == kFormerFormatLine) {
          // The former layout skips straight to the profile line, so sequence stays at its default
          // of 0 and there is no certificate.
          r.manifest.format = 1;
          next = Next::kProfile;
        } else {
          return Malformed(number, std::string("not \"") + kFormatLine + "\"");
        }
        continue;
      case Next::kSequence:
        // "sequence " with nothing after it fails in ParseDecimal, which refuses empty text.
        if (line.compare(0, 9, "sequence ") != 0 || !ParseDecimal(line.substr(9), r.manifest.sequence)) {
          return Malformed(number, "not \"sequence N\"");
        }
        next = Next::kCertificateOrProfile;
        continue;
      case Next::kCertificateOrProfile:
      case Next::kCertificate:
        if (line.compare(0, std::strlen(kCertificatePrefix), kCertificatePrefix) == 0) {
          // The LF is put back on each line so the text matches what Text splits. After
          // update_cert::kLines lines the profile is next, and the certificate is parsed only when
          // it is whole.
          r.manifest.certificate += line.substr(std::strlen(kCertificatePrefix)) + "\n";
          next = ++certificateLines == update_cert::kLines ? Next::kProfile : Next::kCertificate;
          if (next != Next::kProfile) continue;
          const update_cert::Reading cert = update_cert::Parse(r.manifest.certificate);
          if (!cert.ok) return Malformed(number, "a bad certificate: " + cert.reason);
          r.certificate = cert.cert;
          continue;
        }
        // A certificate, once begun, must be complete. Before one has begun, this line is taken as
        // the profile line by falling through.
        if (next == Next::kCertificate) return Malformed(number, "a certificate cut short");
        [[fallthrough]];
      case Next::kProfile:
        if (!SplitEntry(line, "profile", size, sha, rest)) return Malformed(number, "not \"profile SIZE SHA256 SOURCE\"");
        if (!ParseDecimal(size, r.manifest.profileSize)) return Malformed(number, "a bad SIZE");
        if (!ParseDigest(sha, r.manifest.profileSha256)) return Malformed(number, "a bad SHA256");
        if (!IsSource(rest)) return Malformed(number, "a bad SOURCE");
        r.manifest.profileSource = rest;
        next = Next::kFiles;
        continue;
      case Next::kEnd:
        return Malformed(number, "a line after the signature");
      // Only file and signature lines are left; they are handled after the switch.
      case Next::kFiles:
        break;
    }
    if (line.compare(0, 10, "signature ") == 0) {
      std::vector<uint8_t> der;
      kvcrypto::RawSignature raw{};
      // The hex length is checked against the DER bound before FromHex, so an overlong line is
      // never decoded. Subtracting 10 cannot underflow because the prefix matched.
      if (line.size() - 10 > 2 * key_files::kMaxSignatureDerBytes || !key_files::FromHex(line.substr(10), der) ||
          !key_files::ParseSignatureDer(der, raw)) {
        return Malformed(number, "a bad signature");
      }
      // The signed part ends with the LF of the line before, the same bytes that Text wrote.
      if (signedPart != nullptr) *signedPart = bytes.substr(0, lineStart);
      if (signature != nullptr) *signature = raw;
      next = Next::kEnd;
      continue;
    }
    if (!SplitEntry(line, "file", size, sha, rest)) return Malformed(number, "not \"file SIZE SHA256 PATH\"");
    // The count is checked before the line is parsed: kMaxFiles entries pass, and one more is
    // refused.
    if (r.manifest.files.size() >= kMaxFiles) {
      return Malformed(number, "more than " + std::to_string(kMaxFiles) + " files");
    }
    Entry e;
    if (!ParseDecimal(size, e.size)) return Malformed(number, "a bad SIZE");
    if (!ParseDigest(sha, e.sha256)) return Malformed(number, "a bad SHA256");
    if (!IsPlainPath(rest)) return Malformed(number, "a PATH that is no plain path below the update folder");
    std::string fold = FoldedName(rest);
    // Strictly rising folded names refuse both disorder and two paths that fold alike. The first
    // file has nothing to compare against.
    if (!r.manifest.files.empty() && !(previousFold < fold)) {
      return Malformed(number, "a PATH out of order or given twice");
    }
    e.path = rest;
    // fold is not used after this point, so it is swapped in rather than copied.
    previousFold.swap(fold);
    r.manifest.files.push_back(std::move(e));
  }
  // A file that stops in any state before kFiles, certificate states included, never reached its
  // profile line.
  if (next == Next::kFiles) return Malformed(0, "no signature line");
  if (next != Next::kEnd) return Malformed(0, "no profile line");
  r.status = Status::kOk;
  return r;
}

Reading Read(const std::string& bytes, const kvcrypto::PublicKey& key, int64_t now) {
  std::string signedPart;
  kvcrypto::RawSignature signature{};
  // Malformed bytes are returned before any cryptography is done.
  Reading r = Parse(bytes, &signedPart, &signature);
  if (r.status != Status::kOk) return r;
  kvcrypto::PublicKey signer = key;
  if (!r.manifest.certificate.empty()) {
    // The certificate text is parsed again and must have been made by key. Only then are its dates
    // and its key trusted.
    if (!update_cert::MadeBy(update_cert::Parse(r.manifest.certificate), key)) {
      r.status = Status::kCertificateNotByKey;
      r.reason = "the certificate is not the publisher's";
      return r;
    }
    switch (update_cert::ValidOn(r.certificate, update_cert::DayOf(now))) {
      case update_cert::Validity::kNotYetValid:
        r.status = Status::kCertificateNotYetValid;
        r.reason = "the certificate holds from " + update_cert::DateText(r.certificate.validFrom);
        return r;
      case update_cert::Validity::kExpired:
        r.status = Status::kCertificateExpired;
        r.reason = "the certificate expired after " + update_cert::DateText(r.certificate.validUntil);
        return r;
      case update_cert::Validity::kValid:
        break;
    }
    signer = r.certificate.key;
  }
  // The signature covers exactly the bytes before the signature line. On failure the manifest is
  // still filled, so callers must go by status.
  if (!kvcrypto::Verify(signer, kvcrypto::Sha256Of(signedPart.data(), signedPart.size()), signature)) {
    r.status = Status::kBadSignature;
    r.reason = r.manifest.certificate.empty() ? "the signature is not the publisher's"
                                              : "the signature is not the certified key's";
  }
  return r;
}

bool ProfileMatches(const Manifest& manifest, const std::string& source, const std::string& bytes) {
  // The source must match byte for byte. The size is compared before the hash, so a wrong size is
  // found without hashing.
  return manifest.profileSource == source && manifest.profileSize == bytes.size() &&
         manifest.profileSha256 == kvcrypto::Sha256Of(bytes.data(), bytes.size());
}

bool BelongsTo(const std::string& path, const std::string& item) {
  const std::string p = FoldedName(path), i = FoldedName(item);
  // With item "data", "data\a.bin" belongs to it, but "database.bin" does not, since its byte
  // after "data" is "b", not "\".
  if (p == i) return true;
  // Folded double-byte characters keep their place, so a byte match of the
  // item followed by "\" is a whole-name match only when the item ends on a
  // character boundary, which a plain path always does.
  return p.size() > i.size() && p.compare(0, i.size(), i) == 0 && p[i.size()] == '\\';
}

const Entry* Find(const Manifest& manifest, const std::string& path) {
  const std::string fold = FoldedName(path);
  // The binary search relies on files being in FoldedName order, as Parse enforces. Each
  // comparison folds one entry.
  const auto at = std::lower_bound(manifest.files.begin(), manifest.files.end(), fold,
                                   [](const Entry& e, const std::string& key) { return FoldedName(e.path) < key; });
  return at != manifest.files.end() && FoldedName(at->path) == fold ? &*at : nullptr;
}

std::vector<Entry> FilesOf(const Manifest& manifest, const std::string& item) {
  std::vector<Entry> out;
  for (const Entry& e : manifest.files) {
    // A linear pass keeps the manifest's order.
    if (BelongsTo(e.path, item)) out.push_back(e);
  }
  return out;
}

std::vector<Difference> Compare(const Manifest& manifest, const std::string& item, const std::vector<Entry>& found) {
  std::vector<Difference> out;
  const std::vector<Entry> signedFiles = FilesOf(manifest, item);
  // The signed files by their folded paths, each folded once: an item of
  // many thousand files is compared in n log n, not n squared.
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(signedFiles.size());
  for (std::size_t k = 0; k < signedFiles.size(); ++k) keys.emplace_back(FoldedName(signedFiles[k].path), k);
  std::sort(keys.begin(), keys.end());
  std::vector<bool> matched(signedFiles.size(), false);
  for (const Entry& f : found) {
    const std::string fold = FoldedName(f.path);
    // Index 0 is the smallest, so this finds the first key with the same fold.
    const auto at = std::lower_bound(keys.begin(), keys.end(), std::make_pair(fold, std::size_t{0}));
    if (at == keys.end() || at->first != fold) {
      out.push_back(Difference{Difference::kNotSigned, f.path});
      continue;
    }
    const std::size_t k = at->second;
    matched[k] = true;
    if (signedFiles[k].size != f.size || signedFiles[k].sha256 != f.sha256) {
      out.push_back(Difference{Difference::kChanged, f.path});
    }
  }
  // Not-signed and changed paths come in found's order, then the signed files never found, in
  // manifest order.
  for (std::size_t k = 0; k < signedFiles.size(); ++k) {
    if (!matched[k]) out.push_back(Difference{Difference::kMissing, signedFiles[k].path});
  }
  return out;
}

}  // namespace update_manifest
