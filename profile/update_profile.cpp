// update_profile.cpp: the file list's rule (update_profile.h).
#include "profile/update_profile.h"

namespace update_profile {

std::vector<KvString> SplitFileList(const KvString& list) {
  KvString rest(list);
  rest.cursor = rest.Buffer();
  std::vector<KvString> items;
  KvString item;
  while (rest.Tokenize(item, ";") != nullptr) items.push_back(item);
  return items;
}

}  // namespace update_profile
