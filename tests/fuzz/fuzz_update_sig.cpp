// fuzz_update_sig.cpp: update.sig's reader over any bytes. What it accepts
// must be exactly what the writer makes of the manifest it read (so no two
// files mean the same manifest, and nothing the reader passed over hides in
// the signed bytes), every path must be a plain path below the update
// folder, and every limit must hold. The same bytes go to the two smaller
// readers of the family, the certificate and the updater's record, which
// must also read back exactly what their writers make.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sign/update_cert.h"
#include "sign/update_manifest.h"
#include "sign/update_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const update_cert::Reading cert = update_cert::Parse(bytes);
  if (cert.ok && update_cert::Text(cert.cert) != cert.signedPart) std::abort();
  update_state::State state;
  if (update_state::Parse(bytes, state) && update_state::Text(state) != bytes) std::abort();
  std::string signedPart;
  kvcrypto::RawSignature signature{};
  const update_manifest::Reading r = update_manifest::Parse(bytes, &signedPart, &signature);
  if (r.status != update_manifest::Status::kOk) return 0;
  const std::string text = update_manifest::Text(r.manifest);
  if (text != signedPart || update_manifest::WithSignature(text, signature) != bytes) std::abort();
  if (r.manifest.files.size() > update_manifest::kMaxFiles) std::abort();
  for (const update_manifest::Entry& e : r.manifest.files) {
    if (!update_manifest::IsPlainPath(e.path)) std::abort();
    // Each file belongs to itself as an item, and is found there unchanged.
    if (!update_manifest::Compare(r.manifest, e.path, update_manifest::FilesOf(r.manifest, e.path)).empty()) {
      std::abort();
    }
  }
  return 0;
}
