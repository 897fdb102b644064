// update_manifest.h: update.sig, the publisher's signature over an update:
// a text manifest of update.ini and of every file the update delivers, and
// an ECDSA P-256/SHA-256 signature over the manifest's bytes. pak sign
// writes it, pak check and the updater built with a public key read it by
// these functions, so that the three cannot disagree on a byte.
//
// The file, line by line, each line ending in LF (no CR), in this order:
//   update.sig 2
//   sequence N
//   certificate LINE               (none, or the six lines of update_cert.h)
//   profile SIZE SHA256 SOURCE
//   file SIZE SHA256 PATH          (none or more, in the order of FoldedName(PATH))
//   signature DER-HEX
// N, the update's sequence number, and SIZE are decimal without leading
// zeros (a later update of a product has a greater N); SHA256 is 64 lowercase hex digits;
// SOURCE is "update.ini" for the loose file, else the archive's file name,
// ">" and the entry's name; PATH is the file's path below the update folder,
// folder names joined by "\" in code page 932, no drive, no "." or "..".
// The signed bytes are every byte before "signature"; DER-HEX is the DER
// form of the signature (SEQUENCE of r and s) in lowercase hex. With a
// certificate, the key it certifies signs; without, the key itself.
// The former "update.sig 1" has neither sequence nor certificate lines; it
// is read as sequence 0, signed directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/crypto.h"
#include "sign/update_cert.h"

namespace update_manifest {

constexpr const char kFileName[] = "update.sig";
constexpr const char kFormatLine[] = "update.sig 2";
constexpr const char kFormerFormatLine[] = "update.sig 1";
constexpr const char kCertificatePrefix[] = "certificate ";
constexpr const char kLooseSource[] = "update.ini";

// Limits met before anything read is trusted.
constexpr std::size_t kMaxFileBytes = 16u * 1024 * 1024;  // the whole of update.sig
constexpr std::size_t kMaxLineBytes = 1024;               // one line, without its LF
constexpr std::size_t kMaxPathBytes = 512;                // a PATH or SOURCE
constexpr std::size_t kMaxFiles = 100000;                 // file lines
constexpr std::size_t kMaxSizeDigits = 20;                // a SIZE (uint64_t)

struct Entry {
  std::string path;
  uint64_t size = 0;
  kvcrypto::Digest sha256{};
};

struct Manifest {
  int format = 2;            // 1 for the former layout
  uint64_t sequence = 0;
  std::string certificate;   // the certificate's file, or empty when the key signs directly
  std::string profileSource = kLooseSource;
  uint64_t profileSize = 0;
  kvcrypto::Digest profileSha256{};
  std::vector<Entry> files;  // ordered by FoldedName(path) (paths/kvpath.h), each once
};

// A decimal number as update.sig writes one: digits alone, no leading zero,
// at most kMaxSizeDigits of them, no more than UINT64_MAX.
bool ParseDecimal(const std::string& text, uint64_t& n);

// Whether path is a relative path of plain names below the update folder:
// no drive or ":", no leading, trailing or doubled "\", no "." or ".."
// part, no wildcard or control byte, no broken double-byte character, at
// most kMaxPathBytes.
bool IsPlainPath(const std::string& path);

// Sorts the files into the manifest's order. False (and the duplicate's
// path in duplicate) when two paths fold to the same name.
bool SortFiles(std::vector<Entry>& files, std::string* duplicate);

// The signed part of update.sig.
std::string Text(const Manifest& manifest);
// The whole of update.sig: Text and its signature line.
std::string WithSignature(const std::string& text, const kvcrypto::RawSignature& signature);
// Signs manifest; false when the key is refused.
bool Sign(const Manifest& manifest, const kvcrypto::PrivateKey& key, std::string& sigFile);

enum class Status {
  kOk,
  kMalformed,     // not update.sig as written by these rules
  kBadSignature,  // well formed, but not signed by this key (or the key it certified)
  kCertificateNotByKey,     // carries a certificate this key did not make
  kCertificateNotYetValid,  // carries this key's certificate, not valid before its first day
  kCertificateExpired,      // carries this key's certificate, past its last day
};

struct Reading {
  Status status = Status::kMalformed;
  std::string reason;  // for kMalformed: the line and what is wrong with it
  Manifest manifest;
  update_cert::Certificate certificate;  // when manifest.certificate is not empty
};

// Parses update.sig's bytes by every rule above (no cryptography); on
// success signedPart is the signed bytes and signature the signature.
Reading Parse(const std::string& bytes, std::string* signedPart, kvcrypto::RawSignature* signature);
// Parses and verifies with key: directly, or through the certificate the
// file carries, which key must have made and which must hold on the day of
// now (seconds since 1970).
Reading Read(const std::string& bytes, const kvcrypto::PublicKey& key, int64_t now);

// Whether update.ini as the updater found it (its source and bytes) is the
// one the manifest names.
bool ProfileMatches(const Manifest& manifest, const std::string& source, const std::string& bytes);

// One way the files found for an item differ from the manifest.
struct Difference {
  enum Kind { kNotSigned, kMissing, kChanged } kind;
  std::string path;
};
// The manifest's files that belong to item (its path, or paths below it as
// a folder) against found, the item's files as they are now.
std::vector<Difference> Compare(const Manifest& manifest, const std::string& item, const std::vector<Entry>& found);
// The manifest's file at path (compared as FoldedName does), or null.
const Entry* Find(const Manifest& manifest, const std::string& path);
// The manifest's files that belong to item.
std::vector<Entry> FilesOf(const Manifest& manifest, const std::string& item);
// Whether path is item itself or lies below it (compared as FoldedName does).
bool BelongsTo(const std::string& path, const std::string& item);

}  // namespace update_manifest
