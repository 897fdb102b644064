// install_rules.h: where an update may put its files, and which files it
// may take. update.ini comes with the update, from a folder anyone can
// write, and steers the elevated copy: its SubDir may only name folders
// below the install folder, and the items of its file list only files and
// folders below the update folder.
#pragma once

#include "text/kvstring.h"

// Whether subDir is a relative path of plain folder names, such as Data or
// Data\表示: no drive, no leading or doubled backslash, no "." or ".." part,
// no forward slash, colon, wildcard or other character a name cannot hold,
// no name that ends in a dot or blank (the system drops those), no device
// name (NUL, COM1 ...), no byte that is not a character. One trailing
// backslash is allowed. An empty subDir names the install folder itself.
bool IsPlainSubFolder(const char* subDir);

// Whether item, one entry of update.ini's file list, is a relative path
// below the update folder by the same rule: Data, Data\表示.dat, or a
// folder written Data\ with its one trailing backslash. An empty item is
// none. Blanks at its start belong to the name (the list is split at ";"
// alone); a name that ends in a blank or dot is refused as in SubDir: the
// system would drop them, and " " alone would name the update folder.
bool IsPlainItem(const char* item);

// Whether path is full: a drive letter, a colon and a backslash, or a UNC
// path (\\server\share).
bool IsFullPath(const char* path);

// The folder that receives an update: location (as the registry holds it)
// with subDir below it, in its full canonical form, without "." or ".."
// parts and without a trailing backslash except at a drive's root, so that
// what the user confirms is where the files go. Empty when location is not
// a full path or subDir is not plain.
KvString JoinInstallFolder(const char* location, const char* subDir);
