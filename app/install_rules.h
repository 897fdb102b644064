// install_rules.h: where an update may put its files. update.ini comes with
// the update, from a folder anyone can write, and steers the elevated copy:
// its SubDir may only name folders below the install folder.
#pragma once

#include "text/kvstring.h"

// Whether subDir is a relative path of plain folder names, such as Data or
// Data\表示: no drive, no leading or doubled backslash, no "." or ".." part,
// no forward slash, colon, wildcard or other character a name cannot hold,
// no name that ends in a dot or blank (the system drops those), no device
// name (NUL, COM1 ...), no byte that is not a character. One trailing
// backslash is allowed. An empty subDir names the install folder itself.
bool IsPlainSubFolder(const char* subDir);

// Whether path is full: a drive letter, a colon and a backslash, or a UNC
// path (\\server\share).
bool IsFullPath(const char* path);

// The folder that receives an update: location (as the registry holds it)
// with subDir below it, in its full canonical form, without "." or ".."
// parts and without a trailing backslash except at a drive's root, so that
// what the user confirms is where the files go. Empty when location is not
// a full path or subDir is not plain.
KvString JoinInstallFolder(const char* location, const char* subDir);
