// What the installer and the installation folder chooser share.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

// Makes the folder at path (absolute form into full, chars characters) and
// its missing parents. levels receives the length of each level made,
// outermost first (so full cut to levels[i] names it). Returns 0 or the
// error code (OS_ERROR_*); levels made before a failure stay listed.
uint32_t InstallMakeFolder(const char16_t* path, char16_t* full, unsigned chars,
                           TArray<unsigned>* levels);
// Removes the levels InstallMakeFolder made, innermost first, each only
// while it is empty.
void InstallRemoveLevels(const char16_t* full, const TArray<unsigned>& levels);
// The message box of the installation (the installed message procedure, or
// the log when none is installed).
void InstallShowMessage(const char* caption, const char* text);
// Tells the player (the message box) that the folder cannot be used
// because of the error code.
void InFolderShowError(uint32_t err);
