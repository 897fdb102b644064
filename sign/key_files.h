// key_files.h: the publisher's keys and signatures in the usual encodings,
// as openssl writes and reads them: the public key as SubjectPublicKeyInfo,
// the private key as PKCS#8 (each in PEM or DER), and an ECDSA signature as
// the DER SEQUENCE { INTEGER r, INTEGER s }. Only P-256 is taken.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/crypto.h"

namespace key_files {

// The PEM labels.
constexpr const char kPublicLabel[] = "PUBLIC KEY";
constexpr const char kPrivateLabel[] = "PRIVATE KEY";
// A key file larger than this is no key of ours.
constexpr std::size_t kMaxKeyFileBytes = 16 * 1024;
// DER of an ECDSA P-256 signature: at most 2 + 2 * (2 + 33) bytes.
constexpr std::size_t kMaxSignatureDerBytes = 72;

std::string Base64(const std::vector<uint8_t>& bytes);
// Strict: the standard alphabet, padding only at the end, no other bytes.
bool FromBase64(const std::string& text, std::vector<uint8_t>& bytes);

std::string Pem(const char* label, const std::vector<uint8_t>& der);
// The DER inside the one "-----BEGIN label-----" block of text (CR LF or
// LF lines); false when there is none or it is broken.
bool FromPem(const std::string& text, const char* label, std::vector<uint8_t>& der);

std::vector<uint8_t> PublicDer(const kvcrypto::PublicKey& key);
std::vector<uint8_t> PrivateDer(const kvcrypto::PrivateKey& key);
// The key's fingerprint: the SHA-256 of its SubjectPublicKeyInfo DER (the
// only form taken, so the same bytes as the key file's), in lowercase hex;
// openssl pkey -pubin -in KEY -outform DER | sha256sum gives the same.
std::string Fingerprint(const kvcrypto::PublicKey& key);
bool ParsePublicDer(const std::vector<uint8_t>& der, kvcrypto::PublicKey& key);
// PKCS#8 of a P-256 key holding its public point, as OpenSSL and pak keygen
// write it.
bool ParsePrivateDer(const std::vector<uint8_t>& der, kvcrypto::PrivateKey& key);

// A key file's text: PEM, or else the DER bytes themselves.
bool ReadPublicKey(const std::string& fileBytes, kvcrypto::PublicKey& key);
bool ReadPrivateKey(const std::string& fileBytes, kvcrypto::PrivateKey& key);

std::vector<uint8_t> SignatureDer(const kvcrypto::RawSignature& raw);
// Strict DER (minimal lengths and integers, positive, at most 32 bytes each).
bool ParseSignatureDer(const std::vector<uint8_t>& der, kvcrypto::RawSignature& raw);

std::string Hex(const uint8_t* bytes, std::size_t size);
// Lowercase hex only, an even count.
bool FromHex(const std::string& text, std::vector<uint8_t>& bytes);

}  // namespace key_files
