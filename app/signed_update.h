// signed_update.h: the updater built with its publisher's public key
// (-DKV_UPDATE_PUBLIC_KEY) delivers only the update its publisher signed:
// update.sig (sign/update_manifest.h) verified before the dialog with each
// item's files, and what was staged checked against it again (delivery.h)
// before anything is switched into the product.
#pragma once

#include <string>
#include <vector>

#include "sign/update_manifest.h"
#include "text/kvstring.h"

// The public key built into this program (PEM), or null: without one the
// updater reads no update.sig and behaves as it always did. One definition
// per program (update_key.cpp).
const char* BuiltInPublicKey();

// With a built-in key: reads update.sig and update.ini through the archive
// layer, verifies the signature and update.ini's bytes, and takes the
// settings and the file list from exactly the bytes it verified (no second
// reading of a file anyone may write). Throws KvErrorException (the box
// "the update is not the one its publisher signed") for a missing,
// unreadable or bad update.sig or an update.ini that differs. Returns the
// manifest, or null without a key.
const update_manifest::Manifest* CheckSignedUpdate(std::vector<KvString>& fileList);

// Before the dialog: whether its files (item as update.ini gives it,
// relative to the update folder) are the ones the manifest lists. An item
// that does not exist is the signed one only when the manifest lists no
// file of it.
bool ItemIsSigned(const update_manifest::Manifest& manifest, const KvString& item);
