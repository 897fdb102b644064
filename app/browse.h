// browse.h: the shell's folder browser, which the destination dialog offers.
#pragma once

#include "paths/kvpath.h"

// Lets the user pick a folder with the shell's browser, opening at the folder
// path holds; the folder picked replaces it, a cancelled browse leaves it.
void Browse(KvPath& path, void* owner, const char* instruction);
