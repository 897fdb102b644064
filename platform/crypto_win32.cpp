// crypto_win32.cpp: the Windows side of crypto.h, on CNG. bcrypt.dll is not
// in the import table: it is loaded once, from the system folder by its full
// path, when first needed (the updater imports only KnownDLLs, and nothing
// may load from the folder it starts in).
#include "platform/crypto.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace kvcrypto {

namespace {

using OpenAlgorithm = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE*, LPCWSTR, LPCWSTR, ULONG);
using CreateHash = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, BCRYPT_HASH_HANDLE*, PUCHAR, ULONG, PUCHAR, ULONG, ULONG);
using HashData = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
using FinishHash = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
using DestroyHash = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE);
using ImportKeyPair = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, BCRYPT_KEY_HANDLE, LPCWSTR, BCRYPT_KEY_HANDLE*, PUCHAR,
                                        ULONG, ULONG);
using VerifySignature = NTSTATUS(WINAPI*)(BCRYPT_KEY_HANDLE, VOID*, PUCHAR, ULONG, PUCHAR, ULONG, ULONG);
using SignHash = NTSTATUS(WINAPI*)(BCRYPT_KEY_HANDLE, VOID*, PUCHAR, ULONG, PUCHAR, ULONG, ULONG*, ULONG);
using GenerateKeyPair = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, BCRYPT_KEY_HANDLE*, ULONG, ULONG);
using FinalizeKeyPair = NTSTATUS(WINAPI*)(BCRYPT_KEY_HANDLE, ULONG);
using ExportKey = NTSTATUS(WINAPI*)(BCRYPT_KEY_HANDLE, BCRYPT_KEY_HANDLE, LPCWSTR, PUCHAR, ULONG, ULONG*, ULONG);
using DestroyKey = NTSTATUS(WINAPI*)(BCRYPT_KEY_HANDLE);
using DeriveKeyPbkdf2 = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, PUCHAR, ULONG, PUCHAR, ULONG, ULONGLONG, PUCHAR, ULONG,
                                          ULONG);
using SetProperty = NTSTATUS(WINAPI*)(BCRYPT_HANDLE, LPCWSTR, PUCHAR, ULONG, ULONG);
using GenerateSymmetricKey = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, BCRYPT_KEY_HANDLE*, PUCHAR, ULONG, PUCHAR, ULONG,
                                               ULONG);
using Decrypt = NTSTATUS(WINAPI*)(BCRYPT_KEY_HANDLE, PUCHAR, ULONG, VOID*, PUCHAR, ULONG, PUCHAR, ULONG, ULONG*,
                                  ULONG);

// Implements crypto.h on Windows CNG, reaching bcrypt.dll only through function pointers. System()
// builds one Cng on first use: it loads bcrypt.dll by the system folder's full path, looks up the
// hashing and ECDSA functions and opens the SHA-256 and ECDSA P-256 providers, leaving ok false if
// any step fails; every public call checks ok first. Opening() builds KeyOpening the same way for
// PBKDF2 and AES-CBC, reusing Cng's module. Raw keys go to and from CNG as BCRYPT_ECCKEY_BLOB
// buffers, and Key destroys each key handle it holds.
constexpr ULONG kPublicMagic = 0x31534345;   // BCRYPT_ECDSA_PUBLIC_P256_MAGIC, "ECS1"
constexpr ULONG kPrivateMagic = 0x32534345;  // BCRYPT_ECDSA_PRIVATE_P256_MAGIC, "ECS2"

// Finds a function of dll; all is cleared when one is missing.
template <class Fn>
void Get(HMODULE dll, Fn& fn, const char* name, bool& all) {
  // GetProcAddress returns FARPROC; the cast through void* turns it into the typed pointer.
  fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
  // all is only ever cleared, so the remaining lookups still run but one missing function marks
  // the whole set unusable.
  if (fn == nullptr) all = false;
}

// bcrypt.dll's functions and the two algorithm providers, for the process's
// lifetime.
struct Cng {
  // True only once every function was found and both providers opened.
  bool ok = false;
  HMODULE dll = nullptr;
  OpenAlgorithm openAlgorithm = nullptr;
  CreateHash createHash = nullptr;
  HashData hashData = nullptr;
  FinishHash finishHash = nullptr;
  DestroyHash destroyHash = nullptr;
  ImportKeyPair importKeyPair = nullptr;
  VerifySignature verifySignature = nullptr;
  SignHash signHash = nullptr;
  GenerateKeyPair generateKeyPair = nullptr;
  FinalizeKeyPair finalizeKeyPair = nullptr;
  ExportKey exportKey = nullptr;
  DestroyKey destroyKey = nullptr;
  // Provider handles shared by every call for the process's life; they are never closed.
  BCRYPT_ALG_HANDLE sha256 = nullptr;
  BCRYPT_ALG_HANDLE ecdsa = nullptr;

  Cng() {
    char path[MAX_PATH + 16];
    // The return is the length without the terminator, or the size needed when the buffer is
    // short; either zero or MAX_PATH and above ends here.
    const UINT n = GetSystemDirectoryA(path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    // path has 16 spare bytes, room for the 11 characters of "\bcrypt.dll" and the terminator.
    std::strcpy(path + n, "\\bcrypt.dll");
    // With a full path, LOAD_WITH_ALTERED_SEARCH_PATH makes the DLL's own dependencies be searched
    // from the system folder rather than the starting folder.
    dll = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (dll == nullptr) return;
    bool all = true;
    auto get = [&](auto& fn, const char* name) { Get(dll, fn, name, all); };
    get(openAlgorithm, "BCryptOpenAlgorithmProvider");
    get(createHash, "BCryptCreateHash");
    get(hashData, "BCryptHashData");
    get(finishHash, "BCryptFinishHash");
    get(destroyHash, "BCryptDestroyHash");
    get(importKeyPair, "BCryptImportKeyPair");
    get(verifySignature, "BCryptVerifySignature");
    get(signHash, "BCryptSignHash");
    get(generateKeyPair, "BCryptGenerateKeyPair");
    get(finalizeKeyPair, "BCryptFinalizeKeyPair");
    get(exportKey, "BCryptExportKey");
    get(destroyKey, "BCryptDestroyKey");
    if (!all) return;
    // The && means ECDSA is opened only after SHA-256 succeeded.
    ok = BCRYPT_SUCCESS(openAlgorithm(&sha256, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) &&
         BCRYPT_SUCCESS(openAlgorithm(&ecdsa, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0));
  }
};

const Cng& System() {
  // A function-local static: built once, on first call, with thread-safe initialization.
  static const Cng cng;
  return cng;
}

// What opening a passphrase-protected key takes: PBKDF2 on each HMAC and
// AES in CBC mode. Apart from Cng, so that a system without them still
// verifies updates.
struct KeyOpening {
  bool ok = false;
  DeriveKeyPbkdf2 deriveKeyPbkdf2 = nullptr;
  SetProperty setProperty = nullptr;
  GenerateSymmetricKey generateSymmetricKey = nullptr;
  Decrypt decrypt = nullptr;
  // Indexed by static_cast<int>(Hmac): kSha1 is 0 to kSha512 3, so the hashes array below must
  // keep the enum's order.
  BCRYPT_ALG_HANDLE hmac[4] = {};  // by Hmac
  BCRYPT_ALG_HANDLE aesCbc = nullptr;

  KeyOpening() {
    const Cng& cng = System();
    // Needs Cng's module and openAlgorithm; without them ok stays false.
    if (!cng.ok) return;
    bool all = true;
    Get(cng.dll, deriveKeyPbkdf2, "BCryptDeriveKeyPBKDF2", all);
    Get(cng.dll, setProperty, "BCryptSetProperty", all);
    Get(cng.dll, generateSymmetricKey, "BCryptGenerateSymmetricKey", all);
    Get(cng.dll, decrypt, "BCryptDecrypt", all);
    if (!all) return;
    const LPCWSTR hashes[4] = {BCRYPT_SHA1_ALGORITHM, BCRYPT_SHA256_ALGORITHM, BCRYPT_SHA384_ALGORITHM,
                               BCRYPT_SHA512_ALGORITHM};
    for (int i = 0; i < 4; ++i) {
      // An early return leaves ok false; providers opened before it stay open.
      if (!BCRYPT_SUCCESS(cng.openAlgorithm(&hmac[i], hashes[i], nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG))) return;
    }
    // BCryptSetProperty takes a writable buffer, so the mode name is copied; sizeof cbc counts its
    // terminating null.
    wchar_t cbc[] = BCRYPT_CHAIN_MODE_CBC;
    ok = BCRYPT_SUCCESS(cng.openAlgorithm(&aesCbc, BCRYPT_AES_ALGORITHM, nullptr, 0)) &&
         BCRYPT_SUCCESS(setProperty(aesCbc, BCRYPT_CHAINING_MODE, reinterpret_cast<PUCHAR>(cbc), sizeof cbc, 0));
  }
};

const KeyOpening& Opening() {
  static const KeyOpening opening;
  return opening;
}

// A key handle of ours, destroyed on the way out.
class Key {
 public:
  Key() = default;
  ~Key() {
    // Handles are only created after System().ok was checked, so destroyKey is set whenever handle
    // is.
    if (handle != nullptr) System().destroyKey(handle);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  BCRYPT_KEY_HANDLE handle = nullptr;
};

// Blob layout: the header with the magic and cbKey 32, then X and Y, and for a private blob d,
// each 32 bytes big-endian: 8 + 64 or 8 + 96 bytes.
std::vector<UCHAR> Blob(ULONG magic, const PublicKey& pub, const std::array<uint8_t, kCoordinateBytes>* d) {
  std::vector<UCHAR> blob(sizeof(BCRYPT_ECCKEY_BLOB) + (d != nullptr ? 3 : 2) * kCoordinateBytes);
  BCRYPT_ECCKEY_BLOB header{magic, static_cast<ULONG>(kCoordinateBytes)};
  std::memcpy(blob.data(), &header, sizeof header);
  UCHAR* p = blob.data() + sizeof header;
  std::memcpy(p, pub.x.data(), kCoordinateBytes);
  std::memcpy(p + kCoordinateBytes, pub.y.data(), kCoordinateBytes);
  if (d != nullptr) std::memcpy(p + 2 * kCoordinateBytes, d->data(), kCoordinateBytes);
  return blob;
}

}  // namespace

// Reports only Cng: verifying needs nothing from KeyOpening.
bool Available() { return System().ok; }

struct Sha256::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~State() {
    // Null when the constructor threw before the hash object existed.
    if (hash != nullptr) System().destroyHash(hash);
  }
};

Sha256::Sha256() : state_(new State) {
  const Cng& cng = System();
  if (!cng.ok || !BCRYPT_SUCCESS(cng.createHash(cng.sha256, &state_->hash, nullptr, 0, nullptr, 0, 0))) {
    throw std::runtime_error("SHA-256 is not available");
  }
}

Sha256::~Sha256() = default;

void Sha256::Add(const void* data, std::size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (size != 0) {
    // BCryptHashData takes a ULONG length, so large buffers go in parts of 1 GiB; 3 GiB takes
    // three calls.
    const ULONG part = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
    if (!BCRYPT_SUCCESS(System().hashData(state_->hash, const_cast<PUCHAR>(p), part, 0))) {
      throw std::runtime_error("SHA-256 failed");
    }
    p += part;
    size -= part;
  }
}

Digest Sha256::Finish() {
  Digest digest{};
  if (!BCRYPT_SUCCESS(System().finishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0))) {
    throw std::runtime_error("SHA-256 failed");
  }
  return digest;
}

bool Verify(const PublicKey& key, const Digest& digest, const RawSignature& signature) {
  const Cng& cng = System();
  if (!cng.ok) return false;
  std::vector<UCHAR> blob = Blob(kPublicMagic, key, nullptr);
  Key k;
  if (!BCRYPT_SUCCESS(cng.importKeyPair(cng.ecdsa, nullptr, BCRYPT_ECCPUBLIC_BLOB, &k.handle, blob.data(),
                                        static_cast<ULONG>(blob.size()), 0))) {
    return false;
  }
  // CNG takes non-const pointers, so copies are passed instead of the caller's const arrays.
  Digest d = digest;
  RawSignature s = signature;
  // Any nonzero status, including one for a signature that does not match, gives false.
  return cng.verifySignature(k.handle, nullptr, d.data(), static_cast<ULONG>(d.size()), s.data(),
                             static_cast<ULONG>(s.size()), 0) == 0;
}

bool Sign(const PrivateKey& key, const Digest& digest, RawSignature& signature) {
  const Cng& cng = System();
  if (!cng.ok) return false;
  std::vector<UCHAR> blob = Blob(kPrivateMagic, key.pub, &key.d);
  Key k;
  const bool imported = BCRYPT_SUCCESS(cng.importKeyPair(cng.ecdsa, nullptr, BCRYPT_ECCPRIVATE_BLOB, &k.handle,
                                                         blob.data(), static_cast<ULONG>(blob.size()), 0));
  // The blob holds the private scalar; it is zeroed whether or not the import worked.
  SecureZeroMemory(blob.data(), blob.size());
  if (!imported) return false;
  Digest d = digest;
  ULONG written = 0;
  // CNG writes the raw r || s itself, so no DER conversion is needed; exactly 64 bytes must come
  // back.
  return BCRYPT_SUCCESS(cng.signHash(k.handle, nullptr, d.data(), static_cast<ULONG>(d.size()), signature.data(),
                                     static_cast<ULONG>(signature.size()), &written, 0)) &&
         written == signature.size();
}

bool Generate(PrivateKey& key) {
  const Cng& cng = System();
  if (!cng.ok) return false;
  Key k;
  // A generated key cannot be used or exported until it is finalized.
  if (!BCRYPT_SUCCESS(cng.generateKeyPair(cng.ecdsa, &k.handle, 256, 0)) ||
      !BCRYPT_SUCCESS(cng.finalizeKeyPair(k.handle, 0))) {
    return false;
  }
  std::vector<UCHAR> blob(sizeof(BCRYPT_ECCKEY_BLOB) + 3 * kCoordinateBytes);
  ULONG written = 0;
  const bool exported = BCRYPT_SUCCESS(cng.exportKey(k.handle, nullptr, BCRYPT_ECCPRIVATE_BLOB, blob.data(),
                                                     static_cast<ULONG>(blob.size()), &written, 0));
  BCRYPT_ECCKEY_BLOB header{};
  std::memcpy(&header, blob.data(), sizeof header);
  // The header is checked before its layout is trusted: the private P-256 magic and 32-byte
  // coordinates.
  const bool ok = exported && written == blob.size() && header.dwMagic == kPrivateMagic &&
                  header.cbKey == kCoordinateBytes;
  if (ok) {
    const UCHAR* p = blob.data() + sizeof header;
    std::memcpy(key.pub.x.data(), p, kCoordinateBytes);
    std::memcpy(key.pub.y.data(), p + kCoordinateBytes, kCoordinateBytes);
    std::memcpy(key.d.data(), p + 2 * kCoordinateBytes, kCoordinateBytes);
  }
  // The exported blob holds d; it is zeroed on both outcomes.
  SecureZeroMemory(blob.data(), blob.size());
  return ok;
}

bool Pbkdf2(Hmac prf, const uint8_t* password, std::size_t passwordSize, const uint8_t* salt, std::size_t saltSize,
            uint32_t iterations, uint8_t* out, std::size_t outSize) {
  const KeyOpening& k = Opening();
  // CNG takes these lengths as ULONG, so each must fit in 32 bits.
  if (!k.ok || iterations == 0 || passwordSize > 0xffffffffu || saltSize > 0xffffffffu || outSize > 0xffffffffu) {
    return false;
  }
  return BCRYPT_SUCCESS(k.deriveKeyPbkdf2(k.hmac[static_cast<int>(prf)], const_cast<PUCHAR>(password),
                                          static_cast<ULONG>(passwordSize), const_cast<PUCHAR>(salt),
                                          static_cast<ULONG>(saltSize), iterations, out,
                                          static_cast<ULONG>(outSize), 0));
}

bool AesCbcDecrypt(const uint8_t* key, std::size_t keySize, const uint8_t (&iv)[kAesBlockBytes], const uint8_t* in,
                   std::size_t size, uint8_t* out) {
  const KeyOpening& k = Opening();
  if (!k.ok || (keySize != 16 && keySize != 24 && keySize != 32) || size % kAesBlockBytes != 0 ||
      size > 0x7fffffffu) {
    return false;
  }
  // Nothing to decrypt; no key is made, matching the OpenSSL side.
  if (size == 0) return true;
  Key handle;
  if (!BCRYPT_SUCCESS(k.generateSymmetricKey(k.aesCbc, &handle.handle, nullptr, 0, const_cast<PUCHAR>(key),
                                             static_cast<ULONG>(keySize), 0))) {
    return false;
  }
  // BCryptDecrypt moves the IV it is given along the chain: a copy of ours.
  UCHAR chain[kAesBlockBytes];
  std::memcpy(chain, iv, sizeof chain);
  ULONG written = 0;
  // Flags 0 remove no padding, so the output is as long as the input and written must equal size.
  return BCRYPT_SUCCESS(k.decrypt(handle.handle, const_cast<PUCHAR>(in), static_cast<ULONG>(size), nullptr, chain,
                                  sizeof chain, out, static_cast<ULONG>(size), &written, 0)) &&
         written == size;
}

// SecureZeroMemory is a write the compiler does not remove.
void Wipe(void* bytes, std::size_t size) { SecureZeroMemory(bytes, size); }

}  // namespace kvcrypto
