// pak_check_signature.cpp: update.sig as pak check reports it: which copy
// the lookup reads and which it passes over, what update.sig says of itself
// (its status, the key, its certificate, its sequence number) in the text
// report, and its JSON member. Whether update.sig is well formed, whose key
// signed it and whether the update is the one it signed is CheckSignature's
// (pak_signature.cpp), beside pak sign, with which it shares the hashing of
// the update's files.
#include <cstdio>
#include <cstring>
#include <string>

#include "sign/key_files.h"
#include "sign/update_cert.h"
#include "sign/update_manifest.h"
#include "tools/pak/pak_check_report.h"
#include "tools/pak/pak_names.h"
#include "tools/pak/pak_signature.h"
#include "tools/pak/pak_system.h"

namespace paktool {
namespace checking {

namespace {

constexpr const char* kSignature = update_manifest::kFileName;

// The signature's "certificate" member: null when update.sig carries none
// (the key signed directly, or it was not read).
std::string JsonCertificate(const SignatureReport& sig) {
  if (!sig.certified) return "null";
  const update_cert::Certificate& c = sig.certificate;
  return "{\"serial\": \"" + c.serial + "\", \"fingerprint\": \"" + key_files::Fingerprint(c.key) +
         "\", \"valid_from\": \"" + update_cert::DateText(c.validFrom) + "\", \"valid_until\": \"" +
         update_cert::DateText(c.validUntil) + "\"}";
}

}  // namespace

// The copies of update.sig the lookup passed over, as for update.ini: each
// named, and a warning for one that says something else.
void NameSignatureCopies(const std::string& folder, Report& report) {
  const SignatureReport& sig = report.signature;
  const Place source{FileNameOf(sig.archivePath), sig.archivePath, sig.entry, true, sig.bytes};
  report.signatureShadowed =
      Shadowed(ArchivedCopies(folder, kSignature, false, report), !sig.inArchive, source);
  WarnDifferentCopies(kSignature, sig.bytes, !sig.inArchive, source, report.signatureShadowed, report);
}

// update.sig's part of the text report: where it was read, the copies
// passed over, its status and the key's fingerprint. Nothing for an update
// without update.sig checked without a key.
void PrintSignature(const Report& report) {
  const SignatureReport& sig = report.signature;
  if (!report.signatureChecked || (!sig.found && sig.fingerprint.empty() && std::strcmp(sig.status, "missing") == 0)) {
    return;
  }
  if (sig.found && sig.inArchive) {
    std::printf("update.sig: entry %s of %s\n", Shown(sig.entry).c_str(), Shown(FileNameOf(sig.archivePath)).c_str());
  } else if (sig.found) {
    std::printf("update.sig: the loose file\n");
  } else {
    std::printf("update.sig: %s\n", std::strcmp(sig.status, "missing") == 0 ? "none" : "cannot be read");
  }
  for (const Place& p : report.signatureShadowed) {
    std::printf("  also (not read): entry %s of %s\n", Shown(p.entry).c_str(), Shown(p.archive).c_str());
  }
  std::printf("  %s%s%s\n", sig.status, sig.summary.empty() ? "" : ": ", Shown(sig.summary).c_str());
  if (!sig.fingerprint.empty()) std::printf("  key fingerprint: %s\n", sig.fingerprint.c_str());
  if (sig.certified) {
    const update_cert::Certificate& c = sig.certificate;
    std::printf("  certificate: serial %s, key fingerprint %s, valid from %s until %s\n", c.serial.c_str(),
                key_files::Fingerprint(c.key).c_str(), update_cert::DateText(c.validFrom).c_str(),
                update_cert::DateText(c.validUntil).c_str());
  } else if (sig.parsed) {
    std::printf("  certificate: none (signed directly)\n");
  }
  if (sig.parsed) std::printf("  sequence: %llu\n", static_cast<unsigned long long>(sig.sequence));
}

// The "signature" member: null when update.sig was not looked at.
std::string JsonSignature(const Report& report) {
  if (!report.signatureChecked) return "null";
  const SignatureReport& sig = report.signature;
  std::string out = "{\"status\": \"" + std::string(sig.status) + "\", \"fingerprint\": " +
                    (sig.fingerprint.empty() ? std::string("null") : "\"" + sig.fingerprint + "\"") +
                    ",\n   \"source\": " +
                    (sig.found ? JsonSource(!sig.inArchive, FileNameOf(sig.archivePath), sig.entry) : std::string("null")) +
                    ", \"shadowed\": [";
  for (std::size_t i = 0; i < report.signatureShadowed.size(); ++i) {
    out += (i ? ", " : "") + JsonPlace(report.signatureShadowed[i]);
  }
  out += "],\n   \"sequence\": " + (sig.parsed ? std::to_string(sig.sequence) : std::string("null")) +
         ", \"certificate\": " + JsonCertificate(sig) + ",\n   \"differences\": [";
  for (std::size_t i = 0; i < sig.differences.size(); ++i) {
    out += std::string(i ? ", " : "") + "{\"path\": " + JsonText(sig.differences[i].path) + ", \"kind\": \"" +
           sig.differences[i].kind + "\"}";
  }
  return out + "]}";
}

}  // namespace checking
}  // namespace paktool
