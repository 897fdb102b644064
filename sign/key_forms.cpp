// key_forms.cpp: reading the key files of key_files.h, element by element
// (der.h). The forms, as far as they are read:
//
//   SubjectPublicKeyInfo ::= SEQUENCE {
//     algorithm AlgorithmIdentifier,       -- id-ecPublicKey, namedCurve prime256v1
//     subjectPublicKey BIT STRING }        -- 00 04 X(32) Y(32)
//   PrivateKeyInfo ::= SEQUENCE {          -- PKCS#8, version 0 or 1
//     version INTEGER,
//     privateKeyAlgorithm AlgorithmIdentifier,
//     privateKey OCTET STRING,             -- an ECPrivateKey
//     attributes [0] IMPLICIT SET OPTIONAL,
//     publicKey [1] IMPLICIT BIT STRING OPTIONAL }
//   ECPrivateKey ::= SEQUENCE {            -- SEC1, version 1
//     version INTEGER,
//     privateKey OCTET STRING,             -- d, at most 32 bytes
//     parameters [0] EXPLICIT OBJECT IDENTIFIER OPTIONAL,
//     publicKey [1] EXPLICIT BIT STRING OPTIONAL }
//   EncryptedPrivateKeyInfo ::= SEQUENCE {
//     encryptionAlgorithm AlgorithmIdentifier,  -- PBES2
//     encryptedData OCTET STRING }         -- a PrivateKeyInfo, AES-CBC with PKCS#7 padding
//   PBES2-params ::= SEQUENCE { keyDerivationFunc AlgorithmIdentifier, encryptionScheme AlgorithmIdentifier }
//   PBKDF2-params ::= SEQUENCE {
//     salt OCTET STRING, iterationCount INTEGER, keyLength INTEGER OPTIONAL,
//     prf AlgorithmIdentifier DEFAULT hmacWithSHA1 }
//   AES-CBC's parameters: the IV, an OCTET STRING of 16 bytes.
//
// A file's form is told by its structure, not by its PEM label, so that DER
// files need no label. Everything that can be refused without the
// passphrase is refused before it is asked for.
#include <cstring>

#include "sign/der.h"
#include "sign/key_files.h"
#include "sign/key_oids.h"

namespace key_files {

namespace {

constexpr std::size_t kN = kvcrypto::kCoordinateBytes;

// Every reading is built here; detail stays empty for kOk and for statuses that need no words.
KeyReading Result(KeyStatus status, std::string detail = std::string()) {
  return KeyReading{status, std::move(detail)};
}
KeyReading Malformed(std::string detail) { return Result(KeyStatus::kMalformed, std::move(detail)); }

// An AlgorithmIdentifier: its OID as text and its parameters (tag 0 when
// there are none).
struct Algorithm {
  std::string oid;
  der::Element parameters;
};

// Takes one SEQUENCE holding an OID and at most one parameters element of any tag. parameters is
// reset first, so an absent one reads as tag 0 even when a is reused. Returns false for a broken
// OID or for anything after the parameters. Once the SEQUENCE is taken, in has moved past it even
// on failure, so callers give up on false.
bool ReadAlgorithm(der::Reader& in, Algorithm& a) {
  der::Element seq, oid;
  if (!in.Take(der::kSequence, seq)) return false;
  der::Reader r(seq);
  if (!r.Take(der::kOid, oid)) return false;
  a.oid = der::OidText(oid);
  a.parameters = der::Element();
  if (!r.AtEnd() && !r.Next(a.parameters)) return false;
  return !a.oid.empty() && r.AtEnd();
}

// An EC point as a BIT STRING's contents: no unused bits, uncompressed.
KeyReading ReadPoint(const der::Element& bits, kvcrypto::PublicKey& pub) {
  // A BIT STRING's first content byte counts its unused bits and must be 0. 33 bytes starting 2 or
  // 3 are a compressed point and get their own message; anything but 65 bytes starting 4 is
  // refused. pub is written only when every check passes.
  if (bits.tag != der::kBitString || bits.size < 2 || bits.body[0] != 0) return Malformed("its public key is broken");
  const uint8_t* p = bits.body + 1;
  const std::size_t n = bits.size - 1;
  if (n == 1 + kN && (p[0] == 2 || p[0] == 3)) {
    return Malformed("its public key is compressed, which pak does not read (openssl ec -conv_form uncompressed "
                     "writes it whole)");
  }
  if (n != 1 + 2 * kN || p[0] != 4) return Malformed("its public key is no P-256 point");
  std::memcpy(pub.x.data(), p + 1, kN);
  std::memcpy(pub.y.data(), p + 1 + kN, kN);
  return Result(KeyStatus::kOk);
}

// Whether an EC key's parameters name P-256; otherwise what the key is.
KeyReading CheckCurve(const der::Element& parameters) {
  // Parameters that are a SEQUENCE describe an explicit curve (kNotP256). Tag 0 (absent) or NULL
  // names no curve. Only an OID equal to prime256v1 passes.
  if (parameters.tag == der::kSequence) return Result(KeyStatus::kNotP256, "an EC key with explicit curve parameters");
  if (parameters.tag != der::kOid) return Malformed("it names no curve");
  const std::string curve = der::OidText(parameters);
  if (curve.empty()) return Malformed("its curve is broken");
  if (curve != key_oids::kPrime256v1) return Result(KeyStatus::kNotP256, "an EC key on " + key_oids::CurveName(curve));
  return Result(KeyStatus::kOk);
}

// ECPrivateKey of bytes. curveKnown: the PKCS#8 around it named P-256
// already; pointFromOutside: PKCS#8's own public key, when it has one.
KeyReading ReadEcPrivateKey(const der::Element& bytes, bool curveKnown, const der::Element* pointFromOutside,
                            kvcrypto::PrivateKey& key) {
  // On any failure key is left as it was: every check, the point's included, comes before d is
  // written.
  der::Reader top(bytes);
  der::Element seq, version, d, parameters, point;
  uint32_t v = 0;
  // bytes must hold exactly one SEQUENCE; anything after it is refused.
  if (!top.Take(der::kSequence, seq) || !top.AtEnd()) return Malformed("its EC private key is broken");
  der::Reader r(seq);
  if (!r.Take(der::kInteger, version) || !der::SmallInteger(version, v) || v != 1 ||
      !r.Take(der::kOctetString, d)) {
    return Malformed("its EC private key is broken");
  }
  // Optional takes only in order, so a [1] before a [0] leaves [0] unread and the AtEnd check
  // below refuses the key.
  const bool hasParameters = r.Optional(der::Context(0), parameters);
  const bool hasPoint = r.Optional(der::Context(1), point);
  if (!r.AtEnd()) return Malformed("its EC private key is broken");
  // [0] is EXPLICIT and must wrap exactly one element, which CheckCurve judges. Without [0], the
  // key passes only when PKCS#8 has already checked P-256; a bare SEC1 key must name its curve.
  if (hasParameters) {
    der::Reader p(parameters);
    der::Element named;
    if (!p.Next(named) || !p.AtEnd()) return Malformed("its curve is broken");
    const KeyReading curve = CheckCurve(named);
    if (curve.status != KeyStatus::kOk) return curve;
  } else if (!curveKnown) {
    return Malformed("it names no curve");
  }
  // Up to 32 bytes, since leading zeros may be left out; an empty value is refused.
  if (d.size == 0 || d.size > kN) return Malformed("its private value is no P-256 scalar");
  der::Element bits;
  // The point inside the ECPrivateKey wins over PKCS#8's. Its [1] EXPLICIT must hold exactly one
  // element, which ReadPoint then requires to be a BIT STRING.
  if (hasPoint) {
    der::Reader p(point);
    if (!p.Next(bits) || !p.AtEnd()) return Malformed("its public key is broken");
  } else if (pointFromOutside != nullptr) {
    // PKCS#8's publicKey is [1] IMPLICIT, so its element carries the context tag. Giving it the
    // BIT STRING tag lets ReadPoint check its contents.
    bits = *pointFromOutside;
    bits.tag = der::kBitString;
  } else {
    return Malformed("it holds no public key (openssl pkey -in KEY -out NEW writes one that does)");
  }
  const KeyReading pub = ReadPoint(bits, key.pub);
  if (pub.status != KeyStatus::kOk) return pub;
  key.d.fill(0);
  // Example: a 31-byte d lands at offset 1, and fill(0) has left byte 0 zero.
  std::memcpy(key.d.data() + (kN - d.size), d.body, d.size);  // a value written shorter than 32 bytes
  return Result(KeyStatus::kOk);
}

// PrivateKeyInfo of seq's contents.
KeyReading ReadPrivateKeyInfo(const der::Element& seq, kvcrypto::PrivateKey& key) {
  // Version 0 or 1; attributes are taken and never looked at. The whole structure is checked
  // before the algorithm, so a broken file of another key kind is kMalformed rather than kNotP256.
  der::Reader r(seq);
  der::Element version, octets, attributes, point;
  uint32_t v = 0;
  Algorithm algorithm;
  if (!r.Take(der::kInteger, version) || !der::SmallInteger(version, v) || v > 1 || !ReadAlgorithm(r, algorithm) ||
      !r.Take(der::kOctetString, octets)) {
    return Malformed("its PKCS#8 structure is broken");
  }
  r.Optional(der::Context(0), attributes);
  const bool hasPoint = r.Optional(der::ContextPrimitive(1), point);
  if (!r.AtEnd()) return Malformed("its PKCS#8 structure is broken");
  // KeyKind names the other algorithm for the message.
  if (algorithm.oid != key_oids::kEcPublicKey) return Result(KeyStatus::kNotP256, key_oids::KeyKind(algorithm.oid));
  const KeyReading curve = CheckCurve(algorithm.parameters);
  if (curve.status != KeyStatus::kOk) return curve;
  // curveKnown is true because CheckCurve has just passed the algorithm's curve.
  return ReadEcPrivateKey(octets, true, hasPoint ? &point : nullptr, key);
}

// The key-derivation and cipher of PBES2, checked before any passphrase
// is asked for.
struct Pbes2 {
  // HMAC-SHA1 when the PBKDF2 parameters name no prf.
  kvcrypto::Hmac prf = kvcrypto::Hmac::kSha1;
  // Points into the decoded DER, so it is valid only while those bytes live.
  der::Element salt;
  uint32_t iterations = 0;
  // Set from the cipher's OID; 0 means no known cipher.
  std::size_t keyBytes = 0;
  uint8_t iv[kvcrypto::kAesBlockBytes] = {};
};

// Checks in this order: the scheme is PBES2, the KDF is PBKDF2 with an OCTET STRING salt,
// iterations are at least 1, keyLength is optional, and the prf has absent or NULL parameters.
// Then the prf and cipher must be known, keyLength must match the cipher, the IV must be 16 bytes,
// and the round cap must hold. Unknown algorithms give kUnsupportedEncryption; wrong shapes are
// broken.
KeyReading ReadPbes2(const Algorithm& scheme, Pbes2& p) {
  if (scheme.oid != key_oids::kPbes2) {
    return Result(KeyStatus::kUnsupportedEncryption, key_oids::EncryptionName(scheme.oid));
  }
  const KeyReading broken = Malformed("its PBES2 parameters are broken");
  if (scheme.parameters.tag != der::kSequence) return broken;
  der::Reader r(scheme.parameters);
  Algorithm kdf, cipher;
  if (!ReadAlgorithm(r, kdf) || !ReadAlgorithm(r, cipher) || !r.AtEnd()) return broken;
  if (kdf.oid != key_oids::kPbkdf2) {
    return Result(KeyStatus::kUnsupportedEncryption, "PBES2 with " + key_oids::EncryptionName(kdf.oid));
  }
  if (kdf.parameters.tag != der::kSequence) return broken;
  der::Reader k(kdf.parameters);
  der::Element iterations, keyLength;
  // A salt given as a SEQUENCE instead of an OCTET STRING is named as unsupported rather than
  // called broken.
  if (k.NextTag() == der::kSequence) {
    return Result(KeyStatus::kUnsupportedEncryption, "PBES2 with PBKDF2 and a salt from another source");
  }
  if (!k.Take(der::kOctetString, p.salt) || !k.Take(der::kInteger, iterations) ||
      !der::SmallInteger(iterations, p.iterations) || p.iterations == 0) {
    return broken;
  }
  uint32_t declaredKeyBytes = 0;
  const bool hasKeyLength = k.Optional(der::kInteger, keyLength);
  if (hasKeyLength && !der::SmallInteger(keyLength, declaredKeyBytes)) return broken;
  // The prf to use when no prf element follows.
  Algorithm prf{key_oids::kHmacWithSha1, der::Element()};
  if (!k.AtEnd() && !ReadAlgorithm(k, prf)) return broken;
  if (!k.AtEnd() || (prf.parameters.tag != 0 && prf.parameters.tag != der::kNull)) return broken;

  // Each known prf OID and the HMAC it selects.
  static const struct {
    const char* oid;
    kvcrypto::Hmac hmac;
  } kPrfs[] = {{key_oids::kHmacWithSha1, kvcrypto::Hmac::kSha1},
               {"1.2.840.113549.2.9", kvcrypto::Hmac::kSha256},
               {"1.2.840.113549.2.10", kvcrypto::Hmac::kSha384},
               {"1.2.840.113549.2.11", kvcrypto::Hmac::kSha512}};
  // Each known cipher OID and its AES key size in bytes.
  static const struct {
    const char* oid;
    std::size_t keyBytes;
  } kCiphers[] = {{"2.16.840.1.101.3.4.1.2", 16}, {"2.16.840.1.101.3.4.1.22", 24}, {"2.16.840.1.101.3.4.1.42", 32}};
  bool prfKnown = false;
  for (const auto& known : kPrfs) {
    if (prf.oid == known.oid) {
      p.prf = known.hmac;
      prfKnown = true;
    }
  }
  for (const auto& known : kCiphers) {
    if (cipher.oid == known.oid) p.keyBytes = known.keyBytes;
  }
  // Both names are given even when only one of them is unknown.
  if (!prfKnown || p.keyBytes == 0) {
    return Result(KeyStatus::kUnsupportedEncryption, "PBES2 with PBKDF2 (" + key_oids::EncryptionName(prf.oid) +
                                                         ") and " + key_oids::EncryptionName(cipher.oid));
  }
  // A declared keyLength must agree with the cipher: 16 with a 32-byte cipher is broken, not
  // unsupported.
  if (hasKeyLength && declaredKeyBytes != p.keyBytes) return broken;
  if (cipher.parameters.tag != der::kOctetString || cipher.parameters.size != sizeof p.iv) return broken;
  std::memcpy(p.iv, cipher.parameters.body, sizeof p.iv);
  // The last of the checks that need no passphrase, so a huge count is refused before any PBKDF2
  // work.
  if (p.iterations > kMaxPbkdf2Iterations) {
    return Malformed("it asks for " + std::to_string(p.iterations) + " PBKDF2 rounds, more than the " +
                     std::to_string(kMaxPbkdf2Iterations) + " pak allows");
  }
  return Result(KeyStatus::kOk);
}

// EncryptedPrivateKeyInfo of seq's contents.
KeyReading ReadEncrypted(const der::Element& seq, const std::string* passphrase, kvcrypto::PrivateKey& key) {
  // The plaintext must be a PrivateKeyInfo. How that reads decides between a key and a wrong
  // passphrase.
  der::Reader r(seq);
  Algorithm scheme;
  der::Element data;
  if (!ReadAlgorithm(r, scheme) || !r.Take(der::kOctetString, data) || !r.AtEnd()) {
    return Malformed("its encrypted PKCS#8 structure is broken");
  }
  Pbes2 p;
  const KeyReading pbes2 = ReadPbes2(scheme, p);
  if (pbes2.status != KeyStatus::kOk) return pbes2;
  // CBC ciphertext is whole blocks, at least one, and this is checked before the passphrase is
  // asked for.
  if (data.size == 0 || data.size % kvcrypto::kAesBlockBytes != 0) return Malformed("its encrypted key is broken");
  // The missing passphrase is reported only here, once every structural check has passed.
  if (passphrase == nullptr) return Result(KeyStatus::kNeedsPassphrase);

  // Both buffers hold secrets and are wiped on every return.
  std::vector<uint8_t> derived(p.keyBytes), plain(data.size);
  kvcrypto::WipedOnExit<std::vector<uint8_t>> wipeDerived(derived), wipePlain(plain);
  const uint8_t* pass = reinterpret_cast<const uint8_t*>(passphrase->data());
  if (!kvcrypto::Pbkdf2(p.prf, pass, passphrase->size(), p.salt.body, p.salt.size, p.iterations, derived.data(),
                        derived.size()) ||
      !kvcrypto::AesCbcDecrypt(derived.data(), derived.size(), p.iv, data.body, data.size, plain.data())) {
    // A failing Pbkdf2 or AesCbcDecrypt call is reported as the system's failure, not as a wrong
    // passphrase.
    return Malformed("the system's cryptography did not decrypt it");
  }
  // PKCS#7 padding: 1 to 16 bytes, each holding the count. Any other end,
  // or anything but a key inside, is what a wrong passphrase decrypts to.
  const std::size_t pad = plain.back();
  // Example: a last byte of 3 needs each of the last three bytes to be 3. A last byte of 0 or
  // above 16 is refused.
  bool padded = pad >= 1 && pad <= kvcrypto::kAesBlockBytes && pad <= plain.size();
  for (std::size_t i = 0; padded && i < pad; ++i) padded = plain[plain.size() - 1 - i] == pad;
  if (!padded) return Result(KeyStatus::kWrongPassphrase);
  // Reads the plaintext without its padding.
  der::Reader top(plain.data(), plain.size() - pad);
  der::Element inner;
  if (!top.Take(der::kSequence, inner) || !top.AtEnd()) return Result(KeyStatus::kWrongPassphrase);
  const KeyReading reading = ReadPrivateKeyInfo(inner, key);
  // A correct decryption that is no P-256 key keeps its own status, such as kNotP256. Only
  // kMalformed, which random bytes give, becomes kWrongPassphrase.
  return reading.status == KeyStatus::kMalformed ? Result(KeyStatus::kWrongPassphrase) : reading;
}

// One private key's DER, its form told by its first elements.
KeyReading ReadPrivateDer(const std::vector<uint8_t>& bytes, const std::string* passphrase,
                          kvcrypto::PrivateKey& key) {
  // The form is told by the first two elements of the outer SEQUENCE. SEQUENCE then OCTET STRING
  // is EncryptedPrivateKeyInfo. A small INTEGER then SEQUENCE is PrivateKeyInfo. INTEGER 1 then
  // OCTET STRING is SEC1.
  der::Reader top(bytes);
  der::Element seq;
  if (!top.Take(der::kSequence, seq) || !top.AtEnd()) return Malformed("it holds no private key in DER or PEM");
  der::Reader r(seq);
  der::Element first, second;
  if (!r.Next(first) || !r.Next(second)) return Malformed("it holds no private key in DER or PEM");
  if (first.tag == der::kSequence && second.tag == der::kOctetString) return ReadEncrypted(seq, passphrase, key);
  uint32_t version = 0;
  if (first.tag == der::kInteger && der::SmallInteger(first, version)) {
    if (second.tag == der::kSequence) return ReadPrivateKeyInfo(seq, key);
    if (second.tag == der::kOctetString && version == 1) {
      // ReadEcPrivateKey reads an element's contents as the bytes that hold the SEQUENCE, so the
      // whole DER is passed as contents and the tag given is not read. curveKnown is false, so a
      // bare SEC1 key must name its curve.
      return ReadEcPrivateKey(der::Element{der::kSequence, bytes.data(), bytes.size()}, false, nullptr, key);
    }
  }
  return Malformed("it holds no private key in DER or PEM");
}

// What a PEM block that is no key of ours holds.
KeyReading OtherBlock(const std::string& label) {
  // PEM labels that get a message of their own: RSA and DSA keys are kNotP256, the others
  // kMalformed.
  static const struct {
    const char* label;
    KeyStatus status;
    const char* detail;
  } kKnown[] = {
      {"RSA PRIVATE KEY", KeyStatus::kNotP256, "an RSA key"},
      {"DSA PRIVATE KEY", KeyStatus::kNotP256, "a DSA key"},
      {"OPENSSH PRIVATE KEY", KeyStatus::kMalformed,
       "it holds an OpenSSH private key (ssh-keygen's own form), which pak does not read"},
      {"PUBLIC KEY", KeyStatus::kMalformed, "it holds a public key, not a private one"},
      {"CERTIFICATE", KeyStatus::kMalformed, "it holds a certificate, not a private key"},
  };
  for (const auto& k : kKnown) {
    if (label == k.label) return Result(k.status, k.detail);
  }
  return Malformed("it holds a PEM block " + label + ", no private key");
}

}  // namespace

KeyReading ReadPrivateKeyFile(const std::string& fileBytes, const std::string* passphrase,
                              kvcrypto::PrivateKey& key) {
  // The size and passphrase limits come before any parsing.
  if (fileBytes.size() > kMaxKeyFileBytes) return Malformed("it is too large for a key file");
  if (passphrase != nullptr && passphrase->size() > kMaxPassphraseBytes) {
    return Malformed("the passphrase is longer than " + std::to_string(kMaxPassphraseBytes) + " bytes");
  }
  std::vector<PemBlock> blocks = PemBlocks(fileBytes);
  // Wipes every block's decoded DER on each return, since a private key block's DER is the key
  // itself.
  struct WipeBlocks {
    std::vector<PemBlock>& blocks;
    ~WipeBlocks() {
      for (PemBlock& b : blocks) {
        if (!b.der.empty()) kvcrypto::Wipe(b.der.data(), b.der.size());
      }
    }
  } wipeBlocks{blocks};
  // With no PEM block at all, the whole file is read as DER through a copy that is wiped.
  if (blocks.empty()) {
    std::vector<uint8_t> der(fileBytes.begin(), fileBytes.end());
    kvcrypto::WipedOnExit<std::vector<uint8_t>> wipeDer(der);
    return ReadPrivateDer(der, passphrase, key);
  }
  const PemBlock* found = nullptr;
  std::string other;
  for (const PemBlock& b : blocks) {
    // Only one block with one of the three private-key labels is taken; a second one refuses the
    // file.
    if (b.label == kPrivateLabel || b.label == kEncryptedPrivateLabel || b.label == kEcPrivateLabel) {
      if (found != nullptr) return Malformed("it holds more than one private key");
      found = &b;
    } else if (b.label != "EC PARAMETERS" && other.empty()) {
      other = b.label;
    }
  }
  // The first label other than EC PARAMETERS names what the file holds. When every block is EC
  // PARAMETERS, the first block's label is used.
  if (found == nullptr) return OtherBlock(other.empty() ? blocks.front().label : other);
  if (found->broken) return Malformed("its PEM block " + found->label + " is broken");
  for (const std::string& h : found->headers) {
    // A DEK-Info header marks the old PEM encryption. The cipher shown is the text from after
    // "DEK-Info: " up to the first comma, such as AES-128-CBC.
    if (h.compare(0, 10, "DEK-Info: ") == 0) {
      const std::string cipher = h.substr(10, h.find(',') == std::string::npos ? std::string::npos : h.find(',') - 10);
      return Result(KeyStatus::kUnsupportedEncryption,
                    "the old PEM encryption (" + cipher + "); openssl pkcs8 -topk8 -v2 aes-256-cbc -in KEY -out NEW "
                    "writes it as an encrypted PKCS#8 key");
    }
  }
  return ReadPrivateDer(found->der, passphrase, key);
}

// Takes no passphrase and wipes nothing, as a public key is no secret. Only a PUBLIC KEY block is
// taken, and at most one.
KeyReading ReadPublicKeyFile(const std::string& fileBytes, kvcrypto::PublicKey& key) {
  if (fileBytes.size() > kMaxKeyFileBytes) return Malformed("it is too large for a key file");
  const std::vector<PemBlock> blocks = PemBlocks(fileBytes);
  std::vector<uint8_t> bytes;
  if (blocks.empty()) {
    bytes.assign(fileBytes.begin(), fileBytes.end());
  } else {
    const PemBlock* found = nullptr;
    for (const PemBlock& b : blocks) {
      if (b.label == kPublicLabel) {
        if (found != nullptr) return Malformed("it holds more than one public key");
        found = &b;
      }
    }
    if (found == nullptr) {
      const std::string& label = blocks.front().label;
      // A label naming a private key gets a hint on how to write its public key.
      const bool secret = label.find("PRIVATE KEY") != std::string::npos;
      return Malformed(secret ? "it holds a private key, not a public one (openssl pkey -in KEY -pubout writes its "
                                "public key)"
                              : "it holds a PEM block " + label + ", no public key");
    }
    if (found->broken) return Malformed("its PEM block PUBLIC KEY is broken");
    bytes = found->der;
  }
  der::Reader top(bytes);
  der::Element seq, bits;
  Algorithm algorithm;
  // Exactly one SEQUENCE holding an AlgorithmIdentifier and a BIT STRING, with nothing after
  // either.
  if (!top.Take(der::kSequence, seq) || !top.AtEnd()) return Malformed("it holds no public key in DER or PEM");
  der::Reader r(seq);
  if (!ReadAlgorithm(r, algorithm) || !r.Take(der::kBitString, bits) || !r.AtEnd()) {
    return Malformed("its SubjectPublicKeyInfo is broken");
  }
  // The same order as for PKCS#8: algorithm, then curve, then point.
  if (algorithm.oid != key_oids::kEcPublicKey) return Result(KeyStatus::kNotP256, key_oids::KeyKind(algorithm.oid));
  const KeyReading curve = CheckCurve(algorithm.parameters);
  if (curve.status != KeyStatus::kOk) return curve;
  return ReadPoint(bits, key);
}

}  // namespace key_files
