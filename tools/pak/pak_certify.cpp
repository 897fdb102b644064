// pak_certify.cpp: pak certify, the root key's word for a signing key. The
// root (the key the updater is built with) signs a certificate of the
// signing key's public key for a span of days (update_cert.h holds its
// format); pak sign --cert puts it into update.sig, and the updater takes
// what the signing key signs while the certificate holds.
#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/crypto.h"
#include "sign/key_files.h"
#include "sign/update_cert.h"
#include "tools/pak/pak_failure.h"
#include "tools/pak/pak_files.h"
#include "tools/pak/pak_names.h"
#include "tools/pak/pak_sign_inputs.h"
#include "tools/pak/pak_signature.h"

namespace paktool {

namespace {

int64_t DayOption(const Invocation& inv, const char* name) {
  int64_t day = 0;
  if (!update_cert::ParseDate(inv.Value(name), day)) {
    throw UsageError(std::string("bad ") + name + ": " + inv.Value(name) + " (a day as YYYY-MM-DD, years 1970 to 9999)");
  }
  return day;
}

// 16 hex digits from the system's random source: the first bytes of the
// digest of a key pair's private value, made for this and wiped.
std::string RandomSerial() {
  kvcrypto::PrivateKey throwaway;
  kvcrypto::WipedOnExit<std::array<uint8_t, kvcrypto::kCoordinateBytes>> wipe(throwaway.d);
  if (!kvcrypto::Generate(throwaway)) throw ToolError("the system's random source gave no serial number");
  const kvcrypto::Digest digest = kvcrypto::Sha256Of(throwaway.d.data(), throwaway.d.size());
  return key_files::Hex(digest.data(), update_cert::kSerialDigits / 2);
}

}  // namespace

const CommandSpec kCertifyCommand = {
    "certify", "SIGNING CERT",
    "Writes CERT, the root key's certificate for the signing key whose public key is SIGNING, holding from "
    "--valid-from to --expires: pak sign --cert CERT carries it in update.sig, and an updater built with the "
    "root's public key takes what the signing key signs on those days. The root key stays offline; a signing "
    "key that is lost is replaced by certifying a new one. No certificate can be taken back before it expires, "
    "so keep the days short.",
    {{"--root", "KEY",
      "the root's private key (pak keygen --root makes one), in every form pak sign --key takes"},
     {"--expires", "DATE", "the last day the certificate holds, YYYY-MM-DD (UTC)"},
     {"--valid-from", "DATE", "the first day it holds, YYYY-MM-DD (UTC; default: today)"},
     {"--passphrase-file", "FILE",
      "take an encrypted root key's passphrase from the first line of FILE (- for standard input) instead of "
      "asking on the terminal"}},
    2, 2, &Certify};

int Certify(const Invocation& inv) {
  if (!inv.Has("--root")) throw UsageError("pak certify needs --root KEY, the root's private key");
  if (!inv.Has("--expires")) throw UsageError("pak certify needs --expires DATE, the certificate's last day");
  const std::string& signingPath = inv.operands[0];
  const std::string& certPath = inv.operands[1];
  const std::string& rootPath = inv.Value("--root");
  if (certPath == signingPath || certPath == rootPath) {
    throw UsageError("CERT must be a file of its own, neither SIGNING nor the root key");
  }
  const int64_t today = update_cert::DayOf(static_cast<int64_t>(std::time(nullptr)));
  update_cert::Certificate cert;
  cert.validFrom = inv.Has("--valid-from") ? DayOption(inv, "--valid-from") : today;
  cert.validUntil = DayOption(inv, "--expires");
  if (cert.validUntil < cert.validFrom) {
    throw UsageError("--expires " + inv.Value("--expires") + " is before the first day the certificate holds, " +
                     update_cert::DateText(cert.validFrom) + "; nothing written");
  }
  NeedCryptography();
  cert.key = ReadPublicKeyOf(signingPath);
  const std::string passphraseFile = inv.Has("--passphrase-file") ? inv.Value("--passphrase-file") : "";
  kvcrypto::PrivateKey root = ReadPrivateKeyOf(rootPath, inv.Has("--passphrase-file") ? &passphraseFile : nullptr);
  kvcrypto::WipedOnExit<std::array<uint8_t, kvcrypto::kCoordinateBytes>> wipeRoot(root.d);
  cert.serial = RandomSerial();
  std::string file;
  if (!update_cert::Sign(cert, root, file)) throw ToolError("the system refused to sign with " + rootPath);
  // As pak sign does: a key whose halves do not belong together is refused
  // here, not by the updater.
  if (!update_cert::MadeBy(update_cert::Parse(file), root.pub)) {
    throw ToolError("cannot use " + rootPath + " as a private key: its public key is not its private key's");
  }
  const std::string target = SystemPath(certPath);
  ReplacingFile out(target + ".tmp", target, "wb", certPath);
  if (std::fwrite(file.data(), 1, file.size(), out.Stream()) != file.size()) {
    throw ToolError("cannot write " + certPath + ": " + ErrnoText(errno));
  }
  out.Commit();
  if (cert.validUntil < today) {
    Fail("warning: " + certPath + " expired after " + update_cert::DateText(cert.validUntil) +
         ": an updater refuses an update that carries it");
  }
  if (!inv.quiet) {
    std::printf("wrote %s: key %s certified by the root key %s, serial %s, valid from %s until %s\n",
                certPath.c_str(), key_files::Fingerprint(cert.key).c_str(), key_files::Fingerprint(root.pub).c_str(),
                cert.serial.c_str(), update_cert::DateText(cert.validFrom).c_str(),
                update_cert::DateText(cert.validUntil).c_str());
  }
  return 0;
}

}  // namespace paktool
