// The installation check of start-up: whether this copy is the installed
// one, and what to do when another copy is recorded as installed.
//
// A copy counts as installed when the install record (the registry's
// "Path") names this executable, or when the data archive or its snapshot
// lies beside it. Paths compare exactly: Linux file names keep their case.
#include "Vh/Main/Main.h"
#include "Vh/Main/MainInt.h"

#include "Base/Os/Install.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/Patch.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Vh/Const/ConstText.h"
#include "Vh/Download/DnArchive.h"
#include "Vh/Param/Param.h"

namespace {

constexpr uint32_t INSTALL_TEXT_FIRST = 27;

enum EInstChoice : uint32_t {
    INST_RELAUNCH = 0,
    INST_CONTINUE = 1,
    INST_UNINSTALL = 2,
    INST_EXIT = 3,
};

bool s_installed = false;
bool s_installHere = false;  // the player chose to install this copy again

bool FileExists(const char16_t* path) {
    uint32_t attributes = OsGetFileAttributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool BesideArchive(const char16_t* extension) {
    char16_t base[MAX_PATH], path[MAX_PATH];
    DnArchiveGetBase(base, MAX_PATH);
    StrPrintf(path, MAX_PATH, u"%s%s", base, extension);
    return FileExists(path);
}

}  // namespace

void MainInstSetTexts() {
    static const char* s_texts[INSTALL_STRING_COUNT];
    for (uint32_t i = 0; i < INSTALL_STRING_COUNT; ++i)
        s_texts[i] = ConstTxtEmbGetText(INSTALL_TEXT_FIRST + i);
    InstallSetTexts(s_texts);
}

bool MainInstIsInstalled() {
    return s_installed;
}
bool MainInstChoseInstall() {
    return s_installHere;
}

bool MainInstCheck(uint32_t arg) {
    s_installed = false;
    s_installHere = false;
    char16_t registered[MAX_PATH];
    if (!InstallGetPath(MAX_PATH, registered))
        return true;
    if (BesideArchive(u".snapshot")) {
        s_installed = true;
        return true;
    }
    const bool uninstall = ParamGetFlag(PARAM_FLAG_UNINSTALL) != 0;
    if (!uninstall) {
        char16_t running[MAX_PATH];
        bool same = GetModuleName(nullptr, running, MAX_PATH) && StrCmp(running, registered) == 0;
        if (same || BesideArchive(u".dat")) {
            s_installed = true;
            return true;
        }
    }
    // Linux needs no administrator for a per-user installation: the
    // installer falls back to one when the machine-wide steps are refused.
    uint32_t inst = ClientActiveServices().installSplash(registered, uninstall, arg);
    switch (inst) {
        case INST_RELAUNCH:
            if (!FileExists(registered))
                return true;
            if (!OsPatchLaunch(registered, false))
                LogMsg(LOG_ERROR, "Could not start the installed copy");
            return false;
        case INST_CONTINUE:
            s_installed = false;
            s_installHere = true;
            return true;
        case INST_UNINSTALL:
            InstallUninstall();
            return false;
        case INST_EXIT:
            return false;
        default:
            FATAL_SWITCH(inst);
    }
}
