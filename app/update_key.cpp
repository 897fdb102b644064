// update_key.cpp: the publisher's public key and products, compiled into
// each updater program on its own: KV_UPDATE_KEY_HEADER names a header the
// build writes from -DKV_UPDATE_PUBLIC_KEY=PUBLIC.pem (defining
// KV_UPDATE_PUBLIC_KEY_PEM), KV_PRODUCTS_HEADER one it writes from
// -DKV_PRODUCT_GUID={...};{...} (defining KV_PRODUCT_GUIDS, the GUIDs as
// string literals joined by commas); without them there is no key and the
// updater serves any product.
#include "app/signed_update.h"

#ifdef KV_UPDATE_KEY_HEADER
#include KV_UPDATE_KEY_HEADER
const char* BuiltInPublicKey() { return KV_UPDATE_PUBLIC_KEY_PEM; }
#else
const char* BuiltInPublicKey() { return nullptr; }
#endif

#ifdef KV_PRODUCTS_HEADER
#include KV_PRODUCTS_HEADER
const std::vector<const char*>& BuiltInProducts() {
  static const std::vector<const char*> products = {KV_PRODUCT_GUIDS};
  return products;
}
#else
const std::vector<const char*>& BuiltInProducts() {
  static const std::vector<const char*> none;
  return none;
}
#endif
