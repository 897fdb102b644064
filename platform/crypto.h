// crypto.h: the little cryptography signed updates need, from the system:
// SHA-256 and ECDSA over P-256 with raw key values and raw signatures
// (r || s, 32 bytes each). The Windows side is CNG (bcrypt.dll, loaded from
// the system folder by its full path when first needed, so the updater's
// import table keeps to the KnownDLLs); the POSIX side is OpenSSL's
// libcrypto. Encodings (PEM, DER, the manifest) live in sign/.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace kvcrypto {

constexpr std::size_t kDigestBytes = 32;
constexpr std::size_t kCoordinateBytes = 32;      // X, Y, the private scalar, r, s
constexpr std::size_t kRawSignatureBytes = 64;    // r || s

using Digest = std::array<uint8_t, kDigestBytes>;
using RawSignature = std::array<uint8_t, kRawSignatureBytes>;

struct PublicKey {
  std::array<uint8_t, kCoordinateBytes> x{}, y{};
};
struct PrivateKey {
  PublicKey pub;
  std::array<uint8_t, kCoordinateBytes> d{};
};

// Whether the system's cryptography can be used here (on Windows: bcrypt.dll
// loads from the system folder and has what we call).
bool Available();

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Add(const void* data, std::size_t size);
  Digest Finish();  // once

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The digest of one block of bytes (each system's Sha256 does the work).
inline Digest Sha256Of(const void* data, std::size_t size) {
  Sha256 h;
  h.Add(data, size);
  return h.Finish();
}

// True only for a valid signature of digest by key; false for a bad one,
// a key that is no point of the curve, or no cryptography.
bool Verify(const PublicKey& key, const Digest& digest, const RawSignature& signature);
// Signs digest; false when the key is refused or there is no cryptography.
bool Sign(const PrivateKey& key, const Digest& digest, RawSignature& signature);
// A new key pair from the system's random source.
bool Generate(PrivateKey& key);

}  // namespace kvcrypto
