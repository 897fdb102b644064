// install_folder.h: where the product is installed, from the registry.
#pragma once

#include "text/kvstring.h"

// The install folder of the product whose Uninstall key is named guid, and
// the folder subDir names below it, both in their full canonical form. The
// key is looked for in HKEY_LOCAL_MACHINE alone, in the 32-bit view and then
// in the 64-bit one: the elevated updater never takes its destination from
// HKEY_CURRENT_USER, which any program of the user may write (and which,
// after an elevation by another account, is not even the user's). The first
// key whose InstallLocation is a full path wins. False, both outputs
// unchanged, when none has one. subDir must pass IsPlainSubFolder.
bool FindInstallFolder(const KvString& guid, const KvString& subDir, KvString& installFolder,
                       KvString& destination);

// The system's Program Files folder as the registry holds it, or empty.
void ReadProgramFilesFolder(KvString& destination);
