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

constexpr ULONG kPublicMagic = 0x31534345;   // BCRYPT_ECDSA_PUBLIC_P256_MAGIC, "ECS1"
constexpr ULONG kPrivateMagic = 0x32534345;  // BCRYPT_ECDSA_PRIVATE_P256_MAGIC, "ECS2"

// bcrypt.dll's functions and the two algorithm providers, for the process's
// lifetime.
struct Cng {
  bool ok = false;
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
  BCRYPT_ALG_HANDLE sha256 = nullptr;
  BCRYPT_ALG_HANDLE ecdsa = nullptr;

  Cng() {
    char path[MAX_PATH + 16];
    const UINT n = GetSystemDirectoryA(path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    std::strcpy(path + n, "\\bcrypt.dll");
    HMODULE dll = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (dll == nullptr) return;
    bool all = true;
    auto get = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
      if (fn == nullptr) all = false;
    };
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
    ok = BCRYPT_SUCCESS(openAlgorithm(&sha256, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) &&
         BCRYPT_SUCCESS(openAlgorithm(&ecdsa, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0));
  }
};

const Cng& System() {
  static const Cng cng;
  return cng;
}

// A key handle of ours, destroyed on the way out.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (handle != nullptr) System().destroyKey(handle);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  BCRYPT_KEY_HANDLE handle = nullptr;
};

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

bool Available() { return System().ok; }

struct Sha256::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~State() {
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
  Digest d = digest;
  RawSignature s = signature;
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
  SecureZeroMemory(blob.data(), blob.size());
  if (!imported) return false;
  Digest d = digest;
  ULONG written = 0;
  return BCRYPT_SUCCESS(cng.signHash(k.handle, nullptr, d.data(), static_cast<ULONG>(d.size()), signature.data(),
                                     static_cast<ULONG>(signature.size()), &written, 0)) &&
         written == signature.size();
}

bool Generate(PrivateKey& key) {
  const Cng& cng = System();
  if (!cng.ok) return false;
  Key k;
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
  const bool ok = exported && written == blob.size() && header.dwMagic == kPrivateMagic &&
                  header.cbKey == kCoordinateBytes;
  if (ok) {
    const UCHAR* p = blob.data() + sizeof header;
    std::memcpy(key.pub.x.data(), p, kCoordinateBytes);
    std::memcpy(key.pub.y.data(), p + kCoordinateBytes, kCoordinateBytes);
    std::memcpy(key.d.data(), p + 2 * kCoordinateBytes, kCoordinateBytes);
  }
  SecureZeroMemory(blob.data(), blob.size());
  return ok;
}

}  // namespace kvcrypto
