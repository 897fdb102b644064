// update_key.cpp: the publisher's public key, compiled into each updater
// program on its own: KV_UPDATE_KEY_HEADER names a header the build writes
// from -DKV_UPDATE_PUBLIC_KEY=PUBLIC.pem (kv_update_key.h, defining
// KV_UPDATE_PUBLIC_KEY_PEM); without it there is no key.
#include "app/signed_update.h"

#ifdef KV_UPDATE_KEY_HEADER
#include KV_UPDATE_KEY_HEADER
const char* BuiltInPublicKey() { return KV_UPDATE_PUBLIC_KEY_PEM; }
#else
const char* BuiltInPublicKey() { return nullptr; }
#endif
