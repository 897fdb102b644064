// update_profile.h: the update's settings as update.ini holds them, in one
// home: the profile's name and section, each setting's key and the value
// the updater takes when the profile gives none, and the rule that splits
// the file list. The updater (app/update_run.cpp) reads its settings by
// these, and pak check shows them by the same.
#pragma once

#include <vector>

#include "text/kvstring.h"

namespace update_profile {

// The profile the updater reads (a loose file, else the first archive
// entry whose name begins with it) and its one section.
constexpr const char kProfileName[] = "update.ini";
constexpr const char kSection[] = "update";

struct Setting {
  const char* key;
  const char* byDefault;  // the updater's value when the profile gives none
};

constexpr Setting kGuid = {"GUID", "guid"};     // the product's key under the Uninstall key
constexpr Setting kSubDir = {"SubDir", ""};     // the sub-folder of the install folder that receives the files
constexpr Setting kTitle = {"Title", "アップデート"};  // the product's title in messages and captions
constexpr Setting kVersion = {"Version", "1.01"};  // the update's version, for captions
constexpr Setting kFileList = {"file", ""};     // the items to deliver, split by SplitFileList

// Every setting, in the order pak check shows them.
constexpr Setting kSettings[] = {kGuid, kSubDir, kTitle, kVersion, kFileList};

// The items of a file list: the text between ";" separators, double-byte
// aware (KvString::Tokenize), empty items passed over.
std::vector<KvString> SplitFileList(const KvString& list);

}  // namespace update_profile
