// signed_update.h: the updater built with its publisher's public key
// (-DKV_UPDATE_PUBLIC_KEY) delivers only the update its publisher signed:
// update.sig (sign/update_manifest.h) verified before the dialog with each
// item's files, and what was staged checked against it again (delivery.h)
// before anything is switched into the product.
#pragma once

#include <string>
#include <vector>

#include "sign/update_manifest.h"
#include "sign/update_state.h"
#include "text/kvstring.h"

// The public key built into this program (PEM), or null: without one the
// updater reads no update.sig and behaves as it always did. One definition
// per program (update_key.cpp).
const char* BuiltInPublicKey();

// The product GUIDs built into this program (-DKV_PRODUCT_GUID), or none:
// with any, it delivers only updates for those products. One definition
// per program (update_key.cpp).
const std::vector<const char*>& BuiltInProducts();

// With a built-in key, before anything else of the update is read: finds
// update.sig and verifies it (directly, or through the certificate it
// carries, on today's date), then reads update.ini no further than its
// signed size and compares its bytes, and only then takes the settings and
// the file list from exactly the bytes it verified (no second reading of a
// file anyone may write). Throws KvErrorException (the box "the update is
// not the one its publisher signed") for a missing, unreadable or bad
// update.sig, a certificate that is not the key's or does not hold today,
// or an update.ini that differs. Returns the manifest, or null without a
// key.
const update_manifest::Manifest* CheckSignedUpdate(std::vector<KvString>& fileList);

// Before the dialog: each item's files as they are now against the
// manifest, each file read no further than its signed size; throws the same
// box naming the first item that differs.
void CheckSignedItems(const update_manifest::Manifest& manifest, const std::vector<KvString>& fileList);

// Before the dialog, with built-in products: throws KvErrorException (a
// box that names the update's GUID) when update.ini's GUID is none of them.
void CheckProduct(const KvString& guid);

// The record the updater keeps of a signed update in the folder it
// delivered to (update_state.h), for the update now run.
update_state::State RecordOf(const update_manifest::Manifest& manifest);

// The box's text when installed's sequence keeps offered out.
std::string SequenceRefusal(const update_state::State& installed, const update_state::State& offered);

// Throws KvErrorException, with a box that names the installed update and
// the one offered (title, version, sequence), when folder's record is of
// this product and its sequence is not below the manifest's. Nothing is
// written.
void CheckSequence(const update_manifest::Manifest& manifest, const KvString& folder);

// Whether its files (item as update.ini gives it, relative to the update
// folder) are the ones the manifest lists. An item that does not exist is
// the signed one only when the manifest lists no file of it.
bool ItemIsSigned(const update_manifest::Manifest& manifest, const KvString& item);
