// key_oids.h: the object identifiers key files carry, and the names a
// message gives them. Only P-256 under PBES2 with PBKDF2 and AES-CBC is
// taken; the rest are named so that a refusal says what was found.
#pragma once

#include <string>

namespace key_oids {

constexpr char kEcPublicKey[] = "1.2.840.10045.2.1";
constexpr char kPrime256v1[] = "1.2.840.10045.3.1.7";
constexpr char kPbes2[] = "1.2.840.113549.1.5.13";
constexpr char kPbkdf2[] = "1.2.840.113549.1.5.12";
constexpr char kHmacWithSha1[] = "1.2.840.113549.2.7";  // PBKDF2's PRF when none is named

// The kind of key of a PKCS#8 or SubjectPublicKeyInfo algorithm, with an
// article: "an RSA key", "an Ed25519 key"; "a key of algorithm 1.2.3" for
// one this table does not know.
std::string KeyKind(const std::string& algorithm);
// A named curve: "secp384r1 (P-384)"; the dotted identifier when unknown.
std::string CurveName(const std::string& curve);
// An encryption scheme, key derivation, PRF or cipher of an encrypted
// PKCS#8 key: "PBES1 pbeWithMD5AndDES-CBC", "scrypt", "hmacWithSHA224",
// "des-ede3-cbc"; the dotted identifier when unknown.
std::string EncryptionName(const std::string& oid);

}  // namespace key_oids
