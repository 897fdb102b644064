// key_oids.cpp: the names of key_oids.h, as openssl and the standards
// (PKCS #1, #5, #8, #12, RFC 5480 and 8410) call them.
#include "sign/key_oids.h"

namespace key_oids {

namespace {

// One row of a lookup table: a dotted object identifier and the text a message shows for it. Both
// point at string literals, so a row never owns or frees its strings.
struct Name {
  const char* oid;
  const char* name;
};

// Algorithm identifiers of key files, each name carrying its article so that KeyKind's result
// reads as a phrase; the EC row reuses the header's constant, so the identifier that is taken is
// spelled in one place.
const Name kKeyKinds[] = {
    {"1.2.840.113549.1.1.1", "an RSA key"},
    {"1.2.840.113549.1.1.10", "an RSA-PSS key"},
    {"1.2.840.10040.4.1", "a DSA key"},
    {"1.2.840.113549.1.3.1", "a Diffie-Hellman key"},
    {"1.2.840.10046.2.1", "an X9.42 Diffie-Hellman key"},
    {"1.3.101.110", "an X25519 key"},
    {"1.3.101.111", "an X448 key"},
    {"1.3.101.112", "an Ed25519 key"},
    {"1.3.101.113", "an Ed448 key"},
    {kEcPublicKey, "an EC key"},
};

// Named curves; P-256, the one that is taken, comes first and uses the header's constant.
const Name kCurves[] = {
    {kPrime256v1, "prime256v1 (P-256)"},
    {"1.2.840.10045.3.1.1", "prime192v1 (P-192)"},
    {"1.3.132.0.33", "secp224r1 (P-224)"},
    {"1.3.132.0.34", "secp384r1 (P-384)"},
    {"1.3.132.0.35", "secp521r1 (P-521)"},
    {"1.3.132.0.10", "secp256k1"},
    {"1.3.36.3.3.2.8.1.1.7", "brainpoolP256r1"},
    {"1.3.36.3.3.2.8.1.1.11", "brainpoolP384r1"},
    {"1.3.36.3.3.2.8.1.1.13", "brainpoolP512r1"},
    {"1.2.156.10197.1.301", "SM2"},
};

// One table serves every layer of an encrypted PKCS#8 key (scheme, key derivation, PRF and
// cipher), since EncryptionName is asked about each of them. Find stops at the first match, so an
// identifier listed twice would always get its earlier name.
const Name kEncryption[] = {
    {kPbes2, "PBES2"},
    {"1.2.840.113549.1.5.1", "PBES1 pbeWithMD2AndDES-CBC"},
    {"1.2.840.113549.1.5.3", "PBES1 pbeWithMD5AndDES-CBC"},
    {"1.2.840.113549.1.5.4", "PBES1 pbeWithMD2AndRC2-CBC"},
    {"1.2.840.113549.1.5.6", "PBES1 pbeWithMD5AndRC2-CBC"},
    {"1.2.840.113549.1.5.10", "PBES1 pbeWithSHA1AndDES-CBC"},
    {"1.2.840.113549.1.5.11", "PBES1 pbeWithSHA1AndRC2-CBC"},
    {"1.2.840.113549.1.12.1.1", "pbeWithSHAAnd128BitRC4 (PKCS #12)"},
    {"1.2.840.113549.1.12.1.2", "pbeWithSHAAnd40BitRC4 (PKCS #12)"},
    {"1.2.840.113549.1.12.1.3", "pbeWithSHAAnd3-KeyTripleDES-CBC (PKCS #12)"},
    {"1.2.840.113549.1.12.1.4", "pbeWithSHAAnd2-KeyTripleDES-CBC (PKCS #12)"},
    {"1.2.840.113549.1.12.1.5", "pbeWithSHAAnd128BitRC2-CBC (PKCS #12)"},
    {"1.2.840.113549.1.12.1.6", "pbeWithSHAAnd40BitRC2-CBC (PKCS #12)"},
    {kPbkdf2, "PBKDF2"},
    {"1.3.6.1.4.1.11591.4.11", "scrypt"},
    {kHmacWithSha1, "hmacWithSHA1"},
    {"1.2.840.113549.2.8", "hmacWithSHA224"},
    {"1.2.840.113549.2.9", "hmacWithSHA256"},
    {"1.2.840.113549.2.10", "hmacWithSHA384"},
    {"1.2.840.113549.2.11", "hmacWithSHA512"},
    {"1.2.840.113549.2.12", "hmacWithSHA512-224"},
    {"1.2.840.113549.2.13", "hmacWithSHA512-256"},
    {"2.16.840.1.101.3.4.1.2", "aes-128-cbc"},
    {"2.16.840.1.101.3.4.1.22", "aes-192-cbc"},
    {"2.16.840.1.101.3.4.1.42", "aes-256-cbc"},
    {"2.16.840.1.101.3.4.1.6", "aes-128-gcm"},
    {"2.16.840.1.101.3.4.1.26", "aes-192-gcm"},
    {"2.16.840.1.101.3.4.1.46", "aes-256-gcm"},
    {"1.2.840.113549.3.7", "des-ede3-cbc"},
    {"1.3.14.3.2.7", "des-cbc"},
    {"1.2.840.113549.3.2", "rc2-cbc"},
    {"1.2.392.200011.61.1.1.1.2", "camellia-128-cbc"},
    {"1.2.392.200011.61.1.1.1.3", "camellia-192-cbc"},
    {"1.2.392.200011.61.1.1.1.4", "camellia-256-cbc"},
};

// Linear search that takes the array by reference, so N is deduced and no table needs a separate
// count. It yields the row's name, or nullptr when no row matches, an empty oid included.
template <std::size_t N>
const char* Find(const Name (&table)[N], const std::string& oid) {
  for (const Name& n : table) {
    if (oid == n.oid) return n.name;
  }
  return nullptr;
}

}  // namespace

std::string KeyKind(const std::string& algorithm) {
  const char* name = Find(kKeyKinds, algorithm);
  // An unknown algorithm still gives a phrase with an article, e.g. "1.2.3" gives "a key of
  // algorithm 1.2.3", so a refusal message reads the same for a known kind and an unknown one.
  return name != nullptr ? name : "a key of algorithm " + algorithm;
}

std::string CurveName(const std::string& curve) {
  const char* name = Find(kCurves, curve);
  // An unknown curve comes back as its own dotted identifier, unchanged.
  return name != nullptr ? name : curve;
}

std::string EncryptionName(const std::string& oid) {
  const char* name = Find(kEncryption, oid);
  // An unknown identifier comes back unchanged, as it does in CurveName.
  return name != nullptr ? name : oid;
}

}  // namespace key_oids
