// The user-data folder: where logs and crash reports are written. Start-up
// stores it once (the installation's data folder); until then, the first
// reader stores the default: the program's folder below the XDG data folder
// ($XDG_DATA_HOME/Verdanthold, else ~/.local/share/Verdanthold), or the
// executable's folder when there is no home. The folder and its parents are
// created when stored.
#pragma once

// Stores path (up to MAX_PATH characters) unless a folder is stored already.
void OsSetUserDataDir(const char16_t* path);
// Copies the stored folder, storing the default first when none is.
void OsGetUserDataDir(char16_t* dest, unsigned destChars);

// Test seam: forgets the stored folder.
void OsResetUserDataDir();
