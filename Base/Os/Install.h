// Installation and uninstallation of the program, and what other parts ask
// of the installation (its path, territory, chapters, disc path).
//
// An installation is a list of steps, each of which knows how to do and undo
// one change: create the program's folder, copy the executable there, write
// the registry values ("Path", "Src") under "Software\Corvantis\<product>",
// write the menu entries (.desktop files; the web-site links are .desktop
// links) and a launcher on the user's desktop when there is one. A run
// tries the all-users steps first (the machine registry,
// /usr/share/applications: only root may) and falls back to a
// per-user installation (the user's registry, ~/.local/share/applications)
// when the first of them is refused; a required step that fails rolls back
// every step done, in reverse order.
//
// Invariants:
// - Every file, folder and registry key the installation created is recorded
//   (in the registry folder's "Created" key). Uninstallation removes exactly
//   those, newest first, and a folder only when it is empty: folders that
//   existed before, and the user's logs and archives, are never removed.
// - Game Explorer, Media Center and elevation have no counterpart here and
//   are not built.
//
// The installer's message box (InstallSetMessageProc, Base/Os/Install.h) is a seam: the client's
// start-up installs the alerts' AlertInstallMessage (Vh/Alert); without one the message is logged.
// The folder chooser's window (Base/Os/InFolderDlg.h) refuses a folder through it.
// OsPatchSetSpawnProc, OsRegSetRootFolder and InstallSetMenuFolders are test seams that keep tests
// away from the real executable, /etc and the user's menu; InFolderSetTreeTop, InFolderSetShownProc
// and InFolderSetFreeSpaceProc give the folder chooser's tests a made-up tree, scripted input and a
// disk of any free space.
#pragma once

#include "Base/Rtl/Str.h"

#include <cstddef>
#include <cstdint>

// Installation strings (slots; English defaults in InstallGetString).
enum EInstallString : unsigned {
    INSTALL_STR_PRODUCT = 0,
    INSTALL_STR_LOCATION = 1,
    INSTALL_STR_FOLDERS = 2,
    INSTALL_STR_CHOOSER_TITLE = 3,
    INSTALL_STR_INVALID_FOLDER = 4,
    INSTALL_STR_CREATE_FAILED = 5,
    INSTALL_STR_OK = 6,
    INSTALL_STR_CANCEL = 7,
    INSTALL_STR_DEFAULT_ROOT = 8,
    INSTALL_STR_WEB_SITE_NAME = 9,
    INSTALL_STR_SUPPORT_SITE_NAME = 10,
    INSTALL_STR_WEB_SITE_ADDRESS = 11,
    INSTALL_STR_SUPPORT_SITE_ADDRESS = 12,
    INSTALL_STR_LOW_DISK_SPACE = 13,
    INSTALL_STR_UNINSTALLED = 14,
    INSTALL_STRING_COUNT = 15,
};

// Action flags.
constexpr uint32_t INSTALL_ALL_USERS = 1;
constexpr uint32_t INSTALL_PER_USER = 2;
constexpr uint32_t INSTALL_OPTIONAL = 4;

// Stores the strings (null: the English defaults; a null entry: that
// slot's default) and the game GUID. Once per process.
void InstallInit(const char* const* strings, const GUID& gameGuid);
const char16_t* IInStrGetLocalizedGameName();
// Replaces strings at any time (after InstallInit or in its place): a null
// entry keeps that slot's string. The strings must outlive the process's use
// of them.
void InstallSetTexts(const char* const* strings);
const char* InstallGetString(unsigned index);
void InstallGetStringWide(unsigned index, unsigned chars, char16_t* dest);
// Sets the text of each control ids[i] (0: the window's title) to the
// installation string indexes[i]. The self-drawn controls have no
// mnemonics: a '&' marker is dropped ("&&" shows one '&').
class CDlgWindow;
void InstallSetDlgTexts(CDlgWindow* window, unsigned count, const uint32_t* ids,
                        const unsigned* indexes);

// The installed executable ("Path", the user's registry first), normalised;
// empty and false when absent or not a valid path.
bool InstallGetPath(unsigned chars, char16_t* path);
// The user-data folder (logs, crash reports).
void InstallGetUserDataPath(char16_t* path, unsigned chars);
// "Territory" (the user's registry first); -1 when absent.
int32_t InstallGetTerritory();
// "CD" (the user's registry first); empty when absent.
void InstallGetCdPath(char16_t* path, unsigned chars);
// Record the territory, or chapter N as the value "Chapter N" = "1", in the
// registry folder of the root that holds the installation.
void InstallSetTerritory(uint32_t territory);
void InstallSetChapter(unsigned chapter);

// Installs the executable image to installPath and starts the installed
// copy. 1 on success; 0 after a rollback.
unsigned InstallRun(const void* image, size_t size, const char16_t* installPath,
                    bool addImageSwitch);
// Removes what the recorded installation created, then tells the player.
void InstallUninstall();

// Test seams (and the place the native dialogs plug into): the message box
// shown after uninstalling (null: logged only), and the folders the menu
// entries go to (system paths; null restores the defaults, which are
// /usr/share/applications and $XDG_DATA_HOME/applications).
using InstallMessageProc = void (*)(const char* caption, const char* text);
void InstallSetMessageProc(InstallMessageProc proc);
void InstallSetMenuFolders(const char* machineFolder, const char* userFolder);
// Forgets InstallInit, so a test may call it again.
void InstallReset();
