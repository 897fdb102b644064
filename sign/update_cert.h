// update_cert.h: a signing key's certificate. The key an updater is built
// with (the root) need not sign updates itself: it certifies a signing key
// for a span of days, and an update.sig that carries the certificate and is
// signed by that key is the root's as much as one the root signed. The root
// stays offline; a signing key that is lost or stolen is replaced by a new
// certificate, not by a new updater.
//
// The file (pak certify writes it; update.sig carries it, each line behind
// "certificate "), line by line, each ending in LF, in this order:
//   update.cert 1
//   key SPKI-HEX
//   serial SERIAL
//   valid-from YYYY-MM-DD
//   valid-until YYYY-MM-DD
//   signature DER-HEX
// SPKI-HEX is the signing key's SubjectPublicKeyInfo (DER, P-256) in
// lowercase hex; SERIAL 16 lowercase hex digits; the two dates, UTC, are
// the first and the last day the certificate holds, both whole days. The
// root signs every byte before "signature", ECDSA P-256 with SHA-256, the
// DER form of the signature in lowercase hex.
#pragma once

#include <cstdint>
#include <string>

#include "platform/crypto.h"

namespace update_cert {

constexpr const char kFormatLine[] = "update.cert 1";
constexpr std::size_t kMaxFileBytes = 1024;  // the whole certificate
constexpr std::size_t kSerialDigits = 16;
constexpr int kLines = 6;

struct Certificate {
  kvcrypto::PublicKey key;
  std::string serial;  // kSerialDigits lowercase hex digits
  int64_t validFrom = 0;   // days since 1970-01-01, UTC
  int64_t validUntil = 0;  // the last day it holds
};

// "YYYY-MM-DD" (years 1970 to 9999) as days since 1970-01-01 and back.
bool ParseDate(const std::string& text, int64_t& day);
std::string DateText(int64_t day);
// The day (UTC) of a time in seconds since 1970.
int64_t DayOf(int64_t unixSeconds);

// The signed part of the file.
std::string Text(const Certificate& cert);
// Signs cert with the root; false when the key is refused.
bool Sign(const Certificate& cert, const kvcrypto::PrivateKey& root, std::string& file);

struct Reading {
  bool ok = false;
  std::string reason;  // when not ok: the line and what is wrong with it
  Certificate cert;
  std::string signedPart;
  kvcrypto::RawSignature signature{};
};
// Parses the file's bytes by every rule above (no cryptography).
Reading Parse(const std::string& bytes);
// Whether the parsed certificate was signed by root.
bool MadeBy(const Reading& reading, const kvcrypto::PublicKey& root);

enum class Validity { kValid, kNotYetValid, kExpired };
Validity ValidOn(const Certificate& cert, int64_t day);

}  // namespace update_cert
