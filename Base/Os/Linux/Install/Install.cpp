// Installation steps, the installer run and the uninstaller. See
// Base/Os/Install.h.
#include "Base/Os/Install.h"

#include "Base/Os/Linux/Install/InstallInternal.h"

#include "Base/Os/Dlg.h"
#include "Base/Os/Linux/OsFsLinux.h"
#include "Base/Os/OsFile.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/Patch.h"
#include "Base/Os/Registry.h"
#include "Base/Os/Shell.h"
#include "Base/Os/UserData.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Program.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

// Texts split over lines are parenthesised: a string left without its comma
// then stands out, and the count check below catches the shortened table.
const char* const DEFAULT_STRINGS[] = {
    "Verdanthold",
    "&Location",
    "&Folders",
    "Select installation folder",
    "Invalid folder name",
    "Error: unable to create folder.",
    "OK",
    "Cancel",
    "/opt",
    "Verdanthold Web Site",
    "Verdanthold Support Web Site",
    "",
    "",
    ("The location you've chosen to install Verdanthold is on a disk that doesn't have enough "
     "free space.\n    Required:  %u MB\n    Available: %u MB\n\nPlease choose an alternate "
     "location or free additional disk space to proceed with installation."),
    "Uninstall Successful",
};
static_assert(std::size(DEFAULT_STRINGS) == INSTALL_STRING_COUNT,
              "one default string for every slot");

// Holds pointers, not copies: texts handed to InstallInit or InstallSetTexts must stay alive as
// long as they are in use here.
const char* s_strings[INSTALL_STRING_COUNT];
char16_t s_productName[MAX_PATH];
// Doubles as the mark of initialisation: EnsureInit and InstallInit test its first character, and
// InstallReset clears it.
char16_t s_registryFolder[MAX_PATH];
GUID s_gameGuid;
InstallMessageProc s_messageProc;
// The menu folders as system paths; an empty one means the default that MenuFolder picks.
char s_machineMenu[NATIVE_PATH_BYTES];
char s_userMenu[NATIVE_PATH_BYTES];

constexpr char16_t CREATED_KEY[] = u"Created";

// Falls back to the default strings and a zero GUID. InstallInit asserts that it has not run yet,
// so a program with its own strings must call it before the functions that come through here.
void EnsureInit() {
    if (!s_registryFolder[0])
        InstallInit(nullptr, GUID{});
}

// --- The record of what was created ---

enum ECreated : char16_t { CREATED_FILE = u'F', CREATED_FOLDER = u'D', CREATED_KEY_ENTRY = u'K' };

// The kind is an ECreated value and is also the letter stored in front of the path in the registry
// record.
struct CreatedItem {
    char16_t kind;
    bool machine;  // registry keys: the root
    char16_t path[MAX_PATH];
};

using CreatedList = TArray<CreatedItem>;

void InstallRecord(CreatedList* list, char16_t kind, const char16_t* path, bool machine = false) {
    CreatedItem* item = list->AddCount(1);
    item->kind = kind;
    item->machine = machine;
    StrCopy(item->path, path, MAX_PATH);
}

// Removes one created item; a folder or key only when it is empty.
void RemoveCreated(const CreatedItem& item) {
    if (item.kind == CREATED_FILE) {
        OsDeleteFile(item.path);
    } else if (item.kind == CREATED_FOLDER) {
        OsRemoveDirectory(item.path);
    } else if (item.kind == CREATED_KEY_ENTRY) {
        OsRegKey root = item.machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        TArray<char16_t> names;
        OsRegKey key = OsRegOpenKey(root, item.path, KEY_READ);
        // The tests stop at the first failure, so a key that cannot be opened or listed counts as
        // not empty and stays. Both values and subkeys must be absent.
        bool empty = key && OsRegEnumValues(key, &names) && !names.Count() &&
                     OsRegEnumKeys(key, &names) && !names.Count();
        OsRegClose(key);
        if (empty)
            OsRegDeleteKey(root, item.path);
    }
}

// Creates the folder and its missing parents, recording each level made.
bool CreateFolder(const char16_t* path, CreatedList* created) {
    char16_t full[MAX_PATH];
    TArray<unsigned> levels;
    uint32_t err = InstallMakeFolder(path, full, MAX_PATH, &levels);
    // Runs even when InstallMakeFolder failed: levels made before the failure are recorded too, so
    // that Undo can remove them.
    for (unsigned len : levels) {
        char16_t level[MAX_PATH];
        // The count includes the terminator. For "/opt/games/x", the lengths 4 and 10 with one
        // added give "/opt" and "/opt/games".
        StrCopy(level, full, len + 1);
        InstallRecord(created, CREATED_FOLDER, level);
    }
    return err == 0;
}

// --- Steps ---

class CInstallAction {
public:
    explicit CInstallAction(uint32_t flags) : m_flags(flags) {}
    virtual ~CInstallAction() = default;
    CInstallAction(const CInstallAction&) = delete;
    CInstallAction& operator=(const CInstallAction&) = delete;

    uint32_t Flags() const {
        return m_flags;
    }
    // Does the step; what it created goes to m_created.
    virtual bool Do() = 0;
    // Undoes what Do created (newest first).
    void Undo() {
        // Goes backwards because folders and keys are recorded outermost first and are removed
        // only when empty. Clearing the list afterwards makes a second Undo do nothing.
        for (unsigned i = m_created.Count(); i-- > 0;)
            RemoveCreated(m_created[i]);
        m_created.SetCount(0);
    }
    const CreatedList& Created() const {
        return m_created;
    }

protected:
    CreatedList m_created;

private:
    uint32_t m_flags;
};

// With m_kept set, the folders it makes are not recorded, so neither Undo nor the uninstaller
// removes them. BuildActions uses this for the menu folders, which other programs share.
class CFolderAction : public CInstallAction {
public:
    CFolderAction(uint32_t flags, const char16_t* path, bool kept)
        : CInstallAction(flags), m_kept(kept) {
        StrCopy(m_path, path, MAX_PATH);
    }
    bool Do() override {
        // Collected in a local list so that a kept folder leaves nothing in m_created. Otherwise
        // the list is taken over even on failure, for Undo.
        CreatedList created;
        bool ok = CreateFolder(m_path, &created);
        if (!m_kept)
            m_created = std::move(created);
        return ok;
    }

private:
    char16_t m_path[MAX_PATH];
    bool m_kept;
};

// Keeps only the pointer to the image, so the caller's memory must last until Do has run.
class CCopyExeAction : public CInstallAction {
public:
    CCopyExeAction(const char16_t* path, const void* image, size_t size)
        : CInstallAction(0), m_image(image), m_size(size) {
        StrCopy(m_path, path, MAX_PATH);
    }
    bool Do() override {
        char16_t running[MAX_PATH];
        PathGetProgramFile(running, MAX_PATH);
        // Returns before anything is recorded, so Undo after a later failure does not delete the
        // running program.
        if (!StrCmp(running, m_path))
            return true;  // installing the running copy where it stands
        // Asked before the write, since afterwards the file is there either way. A file that
        // existed already is replaced but not recorded, so Undo does not delete it.
        bool existed = PathIsFile(m_path);
        if (!OsPatchWrite(m_path, m_image, m_size))
            return false;
        if (!existed)
            InstallRecord(&m_created, CREATED_FILE, m_path);
        return true;
    }

private:
    char16_t m_path[MAX_PATH];
    const void* m_image;
    size_t m_size;
};

// Text of a .desktop file's string value: '\' doubled, line breaks refused.
bool AppendDesktopValue(TArray<char>* out, const char* text) {
    // When a line break is refused, the characters before it are already in the output, so the
    // caller has to drop the whole text.
    for (const char* p = text; *p; ++p) {
        if (*p == '\n' || *p == '\r')
            return false;
        if (*p == '\\')
            out->Add('\\');
        out->Add(*p);
    }
    return true;
}

// One quoted argument of an Exec line: inside the quotes '"', '`', '$' and
// '\' take a '\'; '%' is doubled (field codes). Then the whole goes through
// the string-value escaping.
bool AppendExecArgument(TArray<char>* out, const char* arg) {
    // Built apart because the two escapings stack: /opt/a$b becomes "/opt/a\$b" in quotes, and the
    // string-value step then doubles the backslash to give "/opt/a\\$b". The zero at the end is
    // needed because that step reads a C string.
    TArray<char> quoted;
    quoted.Add('"');
    for (const char* p = arg; *p; ++p) {
        if (*p == '"' || *p == '`' || *p == '$' || *p == '\\')
            quoted.Add('\\');
        if (*p == '%')
            quoted.Add('%');
        quoted.Add(*p);
    }
    quoted.Add('"');
    quoted.Add(0);
    return AppendDesktopValue(out, quoted.Ptr());
}

void AppendText(TArray<char>* out, const char* text) {
    out->Append(text, unsigned(std::strlen(text)));
}

// Writes one menu or desktop entry. The text is built completely before the file is touched, so a
// refused name or path leaves no partial file. The web address is kept as a pointer and has to
// outlive the action.
class CDesktopFileAction : public CInstallAction {
public:
    // A program entry (address null) or a link to a web address.
    // launcher: the file is made executable, as desktops want of a launcher
    // on the desktop itself.
    CDesktopFileAction(uint32_t flags, const char16_t* path, const char16_t* name,
                       const char16_t* target, const char* address, bool launcher = false)
        : CInstallAction(flags), m_address(address), m_launcher(launcher) {
        StrCopy(m_path, path, MAX_PATH);
        StrCopy(m_name, name, MAX_PATH);
        StrCopy(m_target, target ? target : u"", MAX_PATH);
    }
    bool Do() override {
        char name[MAX_PATH * 3];
        StrToUtf8(name, m_name, sizeof(name));
        TArray<char> text;
        AppendText(&text, "[Desktop Entry]\nVersion=1.0\nName=");
        if (!AppendDesktopValue(&text, name))
            return false;
        // The address decides the kind of entry; a link does not use the target, which
        // BuildActions passes as null for it.
        if (m_address) {
            if (!OsIsWebAddress(m_address))
                return false;
            AppendText(&text, "\nType=Link\nURL=");
            AppendDesktopValue(&text, m_address);
            AppendText(&text, "\n");
        } else {
            char exe[NATIVE_PATH_BYTES], folder[NATIVE_PATH_BYTES];
            char16_t dir[MAX_PATH];
            // The program's folder goes into Path, the directory in which the desktop starts it.
            PathGetDir(dir, m_target, MAX_PATH);
            if (!OsPathToNative(m_target, exe, sizeof(exe)) ||
                !OsPathToNative(dir, folder, sizeof(folder)))
                return false;
            AppendText(&text, "\nType=Application\nExec=");
            if (!AppendExecArgument(&text, exe))
                return false;
            AppendText(&text, "\nPath=");
            if (!AppendDesktopValue(&text, folder))
                return false;
            AppendText(&text,
                       "\nTerminal=false\nCategories=Game;\nActions=Uninstall;\n\n"
                       "[Desktop Action Uninstall]\nName=Uninstall\nExec=");
            // The result needs no test: the same path has just passed through the same function
            // for the main Exec line.
            AppendExecArgument(&text, exe);
            AppendText(&text, " -uninstall\n");
        }
        // As with the executable, an entry that was there before is replaced but not recorded as
        // created.
        bool existed = PathIsFile(m_path);
        if (!OsFileWriteAtomic(m_path, text.Ptr(), text.Count()))
            return false;
        if (!existed)
            InstallRecord(&m_created, CREATED_FILE, m_path);
        char native[NATIVE_PATH_BYTES];
        struct stat st;
        // Gives execute permission to whoever may read: 0644 has the read bits 0444, shifted to
        // 0111, and becomes 0755, while 0600 becomes 0700. A failure here does not fail the step,
        // as the entry itself is written.
        if (m_launcher && OsPathToNative(m_path, native, sizeof(native)) && stat(native, &st) == 0)
            chmod(native, (st.st_mode & 07777) | ((st.st_mode & 0444) >> 2));  // x where r
        return true;
    }

private:
    char16_t m_path[MAX_PATH];
    char16_t m_name[MAX_PATH];
    char16_t m_target[MAX_PATH];
    const char* m_address;
    bool m_launcher;
};

// Makes a key and, when a name is given, writes one value into it. What it records are the key
// levels that were missing, not the value.
class CRegAction : public CInstallAction {
public:
    // A non-null text makes the value a string and the number is ignored; with a null text the
    // number is written. A null value name makes the key alone.
    CRegAction(uint32_t flags, bool machine, const char16_t* keyPath, const char16_t* valueName,
               const char16_t* text, uint32_t number)
        : CInstallAction(flags), m_machine(machine), m_number(number), m_isString(text != nullptr) {
        StrCopy(m_keyPath, keyPath, MAX_PATH);
        StrCopy(m_valueName, valueName ? valueName : u"", MAX_PATH);
        StrCopy(m_text, text ? text : u"", MAX_PATH);
    }
    bool Do() override {
        OsRegKey root = m_machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        // Record the levels of the key path that do not exist yet.
        char16_t level[MAX_PATH];
        TArray<unsigned> missing;
        StrCopy(level, m_keyPath, MAX_PATH);
        // Climbs from the full path to the first level that exists. For Software\A\B with only
        // Software present, the lengths 12 and 10 are collected, innermost first. This must
        // precede OsRegCreateKey, after which new levels can no longer be told from old ones.
        for (;;) {
            OsRegKey existing = OsRegOpenKey(root, level, KEY_READ);
            if (existing) {
                OsRegClose(existing);
                break;
            }
            missing.Add(StrLen(level));
            char16_t* sep = const_cast<char16_t*>(StrRChr(level, u'\\'));
            if (!sep)
                break;
            *sep = 0;
        }
        OsRegKey key = OsRegCreateKey(root, m_keyPath, KEY_ALL_ACCESS);
        if (!key)
            return false;
        // Reversed so that the record runs from the outermost level inwards; Undo goes backwards
        // and then meets each key after its subkeys.
        for (unsigned i = missing.Count(); i-- > 0;) {
            StrCopy(level, m_keyPath, missing[i] + 1);
            InstallRecord(&m_created, CREATED_KEY_ENTRY, level, m_machine);
        }
        bool ok = true;
        if (m_valueName[0]) {
            if (m_isString)
                OsRegWriteString(key, m_valueName, m_text);
            else
                OsRegWriteDword(key, m_valueName, m_number);
            // The write calls give no result that is used here, so the value is read back and
            // compared; that comparison decides whether the step succeeded.
            if (m_isString) {
                char16_t back[MAX_PATH];
                OsRegReadString(key, m_valueName, MAX_PATH, back);
                ok = !StrCmp(back, m_text);
            } else {
                uint32_t back = 0;
                ok = OsRegReadDword(key, m_valueName, &back) && back == m_number;
            }
        }
        OsRegClose(key);
        return ok;
    }

private:
    bool m_machine;
    uint32_t m_number;
    bool m_isString;
    char16_t m_keyPath[MAX_PATH];
    char16_t m_valueName[MAX_PATH];
    char16_t m_text[MAX_PATH];
};

using ActionList = TArray<CInstallAction*>;

template <class T, class... Args>
void Add(ActionList* list, Args&&... args) {
    // Builds the action in memory from MEM_ALLOC. FreeActions is the counterpart, with an explicit
    // destructor call and MemFree, so these objects must not go through delete.
    list->Add(new (MEM_ALLOC(sizeof(T), 0)) T(std::forward<Args>(args)...));
}

void FreeActions(ActionList* list) {
    for (CInstallAction* action : *list) {
        action->~CInstallAction();
        MemFree(action);
    }
    list->SetCount(0);
}

// The menu folders as program paths.
void MenuFolder(bool machine, char16_t* dst) {
    // Stays empty when there is no folder to offer, and BuildActions then leaves out that menu.
    dst[0] = 0;
    const char* configured = machine ? s_machineMenu : s_userMenu;
    if (configured[0]) {
        OsPathFromNative(dst, configured, MAX_PATH);
        return;
    }
    if (machine) {
        OsPathFromNative(dst, "/usr/share/applications", MAX_PATH);
        return;
    }
    char16_t data[MAX_PATH];
    if (PathGetDataDir(data, MAX_PATH))
        PathCombine(dst, data, u"applications", MAX_PATH);
}

// The file name stem of the menu entries: the product name in lower case,
// blanks made '-'.
void EntryStem(char16_t* dst) {
    // The 64 is the size of the buffer that BuildActions passes. Slashes are replaced as well as
    // blanks, as a slash would turn the file name into a path.
    StrCopyLower(dst, ProgramGetName(), 64);
    for (char16_t* p = dst; *p; ++p) {
        if (*p == u' ' || PathIsSlash(*p))
            *p = u'-';
    }
}

// Lists the steps in the order in which InstallRun does them; a rollback goes the other way. The
// program's folder must come before the file in it, and the registry steps come before the
// optional entries. In the loops below, pass 0 is for all users and pass 1 for the current user.
void BuildActions(ActionList* list, const char16_t* exePath, const void* image, size_t size) {
    char16_t folder[MAX_PATH];
    PathGetDir(folder, exePath, MAX_PATH);
    // Flags of 0, here and for the executable, mean that the step belongs to no scope and is
    // required.
    Add<CFolderAction>(list, 0u, folder, false);
    Add<CCopyExeAction>(list, exePath, image, size);

    char16_t src[MAX_PATH];
    PathGetProgramFile(src, MAX_PATH);
    for (int pass = 0; pass < 2; ++pass) {
        bool machine = pass == 0;
        uint32_t scope = machine ? INSTALL_ALL_USERS : INSTALL_PER_USER;
        // The first steps with a scope. Their outcome settles in InstallRun whether the
        // installation is for all users or for one, so they stand ahead of the steps that write
        // values.
        Add<CRegAction>(list, scope, machine, u"Software\\Corvantis", nullptr, nullptr, 0u);
    }
    for (int pass = 0; pass < 2; ++pass) {
        bool machine = pass == 0;
        uint32_t scope = machine ? INSTALL_ALL_USERS : INSTALL_PER_USER;
        Add<CRegAction>(list, scope, machine, s_registryFolder, u"Path", exePath, 0u);
        Add<CRegAction>(list, scope, machine, s_registryFolder, u"Src", src, 0u);
    }

    // Menu entries: all users' first, then the user's.
    char16_t stem[64];
    EntryStem(stem);
    for (int pass = 0; pass < 2; ++pass) {
        bool machine = pass == 0;
        // Optional: without a menu entry the program still runs, so a failure here does not roll
        // back the installation.
        uint32_t flags = (machine ? INSTALL_ALL_USERS : INSTALL_PER_USER) | INSTALL_OPTIONAL;
        char16_t menu[MAX_PATH], entry[MAX_PATH], file[MAX_PATH], name[MAX_PATH];
        MenuFolder(machine, menu);
        if (!menu[0])
            continue;
        // Kept: the folder is not undone, though the entries made in it are.
        Add<CFolderAction>(list, flags, menu, true);
        StrPrintf(file, MAX_PATH, u"%s.desktop", stem);
        PathCombine(entry, menu, file, MAX_PATH);
        Add<CDesktopFileAction>(list, flags, entry, IInStrGetLocalizedGameName(), exePath, nullptr);
        static const unsigned LINKS[2][2] = {
            {INSTALL_STR_WEB_SITE_NAME, INSTALL_STR_WEB_SITE_ADDRESS},
            {INSTALL_STR_SUPPORT_SITE_NAME, INSTALL_STR_SUPPORT_SITE_ADDRESS}};
        static const char16_t* const SUFFIX[2] = {u"web-site", u"support-web-site"};
        for (unsigned link = 0; link < 2; ++link) {
            if (!InstallGetString(LINKS[link][1])[0])
                continue;  // no address configured
            StrPrintf(file, MAX_PATH, u"%s-%s.desktop", stem, SUFFIX[link]);
            PathCombine(entry, menu, file, MAX_PATH);
            InstallGetStringWide(LINKS[link][0], MAX_PATH, name);
            Add<CDesktopFileAction>(list, flags, entry, name, nullptr,
                                    InstallGetString(LINKS[link][1]));
        }
    }

    // A launcher on the user's desktop, when the user has a desktop folder
    // (it is never made for this). The system has no desktop of all users.
    char16_t desktop[MAX_PATH];
    if (PathGetDesktopDir(desktop, MAX_PATH)) {
        char16_t file[MAX_PATH], entry[MAX_PATH];
        StrPrintf(file, MAX_PATH, u"%s.desktop", stem);
        PathCombine(entry, desktop, file, MAX_PATH);
        Add<CDesktopFileAction>(list, INSTALL_PER_USER | INSTALL_OPTIONAL, entry,
                                IInStrGetLocalizedGameName(), exePath, nullptr, true);
    }
}

bool Skipped(uint32_t mode, uint32_t flags) {
    // Mode 0 means undecided and skips nothing; a step without scope flags is not skipped in
    // either mode. Once the mode is for all users, the per-user steps drop out, and the other way
    // round.
    return ((mode & INSTALL_ALL_USERS) && (flags & INSTALL_PER_USER)) ||
           ((mode & INSTALL_PER_USER) && (flags & INSTALL_ALL_USERS));
}

// Reads a string value of the registry folder, the user's root first;
// *machine tells where it was found.
bool ReadFolderString(const char16_t* name, unsigned chars, char16_t* dest, bool* machine) {
    EnsureInit();
    dest[0] = 0;
    for (int pass = 0; pass < 2; ++pass) {
        OsRegKey key = OsRegOpenKey(pass == 0 ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE,
                                    s_registryFolder, KEY_READ);
        if (!key)
            continue;
        OsRegReadString(key, name, chars, dest);
        OsRegClose(key);
        // An empty value counts as not found, and the search goes on in the machine root. The
        // machine flag is written only on success, so callers set it to false beforehand.
        if (dest[0]) {
            if (machine)
                *machine = pass == 1;
            return true;
        }
    }
    return false;
}

void CreatedKeyPath(char16_t* dst) {
    PathCombine(dst, s_registryFolder, CREATED_KEY, MAX_PATH);
}

// Reads the recorded list of created items of the root.
void ReadRecord(bool machine, CreatedList* list) {
    char16_t keyPath[MAX_PATH];
    CreatedKeyPath(keyPath);
    OsRegKey key =
        OsRegOpenKey(machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, keyPath, KEY_READ);
    if (!key)
        return;
    TArray<char16_t> names;
    OsRegEnumValues(key, &names);
    // The names lie one after another in a single array, each with its terminator. With "0000" and
    // "0001" the index goes from 0 to 5 and then to 10, the end.
    for (unsigned i = 0; i < names.Count(); i += StrLen(names.Ptr() + i) + 1) {
        // Two more than a path needs, for the kind letter and the blank before it. Entries that do
        // not have this form are passed over.
        char16_t text[MAX_PATH + 2];
        OsRegReadString(key, names.Ptr() + i, MAX_PATH + 2, text);
        // "F path", "D path", "K path"
        if ((text[0] != CREATED_FILE && text[0] != CREATED_FOLDER &&
             text[0] != CREATED_KEY_ENTRY) ||
            text[1] != u' ' || !text[2])
            continue;
        InstallRecord(list, text[0], text + 2, machine);
    }
    OsRegClose(key);
}

void WriteRecord(bool machine, const CreatedList& list) {
    char16_t keyPath[MAX_PATH];
    CreatedKeyPath(keyPath);
    OsRegKey root = machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    // Removes the old list first, as a shorter new one would otherwise leave old numbered values
    // behind. The caller must therefore have read what it wants to keep.
    OsRegDeleteKey(root, keyPath);
    OsRegKey key = OsRegCreateKey(root, keyPath, KEY_ALL_ACCESS);
    if (!key)
        return;
    for (unsigned i = 0; i < list.Count(); ++i) {
        char16_t name[16], text[MAX_PATH + 2];
        // Item 7 becomes the value "0007". With the zeros in front, the order of the names equals
        // the order of the list up to 10000 items.
        StrPrintf(name, 16, u"%04u", i);
        StrPrintf(text, MAX_PATH + 2, u"%c %s", unsigned(list[i].kind), list[i].path);
        OsRegWriteString(key, name, text);
    }
    OsRegClose(key);
}

bool SameItem(const CreatedItem& a, const CreatedItem& b) {
    return a.kind == b.kind && a.machine == b.machine && !StrCmp(a.path, b.path);
}

}  // namespace

// Returns 0 or an error code. On return, levels holds the lengths within full of the folders made
// by this call, outermost first, and this is so after a failure part of the way too;
// InstallRemoveLevels takes the two together to undo it.
uint32_t InstallMakeFolder(const char16_t* path, char16_t* full, unsigned chars,
                           TArray<unsigned>* levels) {
    levels->SetCount(0);
    if (!path[0]) {
        full[0] = 0;
        return OS_ERROR_PATH_NOT_FOUND;
    }
    if (!PathFromString(full, path, chars)) {
        full[0] = 0;
        uint32_t err = OsGetLastError();
        // The last error may be 0, which would read as success, so a code is put in its place.
        return err ? err : OS_ERROR_INVALID_NAME;
    }
    unsigned len = StrLen(full);
    // A trailing slash would make the climb below list the same folder twice, as "/opt/x/" and
    // "/opt/x". The root's single slash stays.
    while (len > 1 && PathIsSlash(full[len - 1]))
        full[--len] = 0;
    // The missing levels, innermost first, then made outermost first.
    TArray<unsigned> missing;
    TArray<char16_t> level;
    level.Append(full, len + 1);
    // Cuts one name off at a time until a level exists. For "/opt/a/b" with only "/opt" present,
    // it tries the lengths 8, 6 and 4 and collects 8 and 6. The root is not tried.
    for (unsigned cut = len; cut > 1;) {
        level[cut] = 0;
        if (OsGetFileAttributes(level.Ptr()) != INVALID_FILE_ATTRIBUTES)
            break;
        missing.Add(cut);
        while (cut > 0 && !PathIsSlash(level[cut - 1]))
            --cut;
        if (cut > 0)
            --cut;
    }
    for (unsigned i = missing.Count(); i-- > 0;) {
        StrCopy(level.Ptr(), full, missing[i] + 1);
        if (!OsCreateDirectory(level.Ptr())) {
            uint32_t err = OsGetLastError();
            // A folder that appeared since the check is good enough to go on with, but it is not
            // added to levels, so undoing does not remove what somebody else made.
            if (err != OS_ERROR_ALREADY_EXISTS)
                return err ? err : OS_ERROR_ACCESS_DENIED;
            continue;
        }
        levels->Add(missing[i]);
    }
    // Existing levels were accepted without looking at their kind, so the end result is tested
    // here: a plain file at that path is an error.
    uint32_t attributes = OsGetFileAttributes(full);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return OS_ERROR_DIRECTORY;
    return 0;
}

void InstallRemoveLevels(const char16_t* full, const TArray<unsigned>& levels) {
    // Innermost first, since a folder can be removed only after the ones inside it. The path must
    // be the one that InstallMakeFolder returned, as the levels are lengths within it.
    for (unsigned i = levels.Count(); i-- > 0;) {
        char16_t level[MAX_PATH];
        StrCopy(level, full, levels[i] + 1 < MAX_PATH ? levels[i] + 1 : MAX_PATH);
        OsRemoveDirectory(level);
    }
}

void InstallShowMessage(const char* caption, const char* text) {
    if (s_messageProc)
        s_messageProc(caption, text);
    else
        LogMsg(LOG_DEBUG, "%s: %s", caption, text);
}

void InstallInit(const char* const* strings, const GUID& gameGuid) {
    // May run only once; InstallReset has to come before a second call.
    ASSERT_TEXT(!s_registryFolder[0], "!s_registryFolder[0]");
    // A null table, or a null entry in it, takes the default text for that slot.
    for (unsigned i = 0; i < INSTALL_STRING_COUNT; ++i)
        s_strings[i] = strings && strings[i] ? strings[i] : DEFAULT_STRINGS[i];
    Utf8ToStr(s_productName, s_strings[INSTALL_STR_PRODUCT], MAX_PATH);
    s_gameGuid = gameGuid;
    // Set last, as a filled registry folder marks the module as initialised.
    StrPrintf(s_registryFolder, MAX_PATH, u"Software\\Corvantis\\%s", ProgramGetName());
}

void InstallSetTexts(const char* const* strings) {
    EnsureInit();
    // Unlike InstallInit, a null entry keeps the text in use instead of going back to the default.
    for (unsigned i = 0; i < INSTALL_STRING_COUNT; ++i)
        if (strings && strings[i])
            s_strings[i] = strings[i];
    // The wide product name is a converted copy, so it has to be made again when the texts change.
    Utf8ToStr(s_productName, s_strings[INSTALL_STR_PRODUCT], MAX_PATH);
}

void InstallReset() {
    // Only the mark of initialisation is cleared; the strings and the name stay until the next
    // InstallInit replaces them.
    s_registryFolder[0] = 0;
}

const char16_t* IInStrGetLocalizedGameName() {
    EnsureInit();
    return s_productName;
}

const char* InstallGetString(unsigned index) {
    ASSERT_TEXT(index < INSTALL_STRING_COUNT, "index < arrsize(s_installStrings)");
    EnsureInit();
    return s_strings[index];
}

void InstallGetStringWide(unsigned index, unsigned chars, char16_t* dest) {
    const char* text = InstallGetString(index);
    // With a size of 0 nothing is written, not even a terminator.
    if (chars)
        Utf8ToStr(dest, text, chars);
}

void InstallSetDlgTexts(CDlgWindow* window, unsigned count, const uint32_t* ids,
                        const unsigned* indexes) {
    ASSERT_TEXT(window && (ids || !count) && (indexes || !count), "window");
    for (unsigned i = 0; i < count; ++i) {
        const char* text = InstallGetString(indexes[i]);
        TArray<char> shown;
        for (const char* p = text; *p; ++p) {
            // Removes the shortcut marks: "&Location" shows as "Location" and "&&" as a single
            // "&". A lone "&" at the end is dropped, and the break keeps the loop from stepping
            // past the terminator.
            if (*p == '&' && *++p == 0)
                break;
            shown.Add(*p);
        }
        shown.Add(0);
        if (ids[i])
            window->SetControlText(ids[i], shown.Ptr());
        else
            window->SetTitle(shown.Ptr());
    }
}

bool InstallGetPath(unsigned chars, char16_t* path) {
    ASSERT_TEXT(path && chars, "path");
    char16_t value[MAX_PATH];
    // The stored path is read into a local buffer first and then made a full path; on either
    // failure the caller gets an empty string along with false.
    if (!ReadFolderString(u"Path", MAX_PATH, value, nullptr)) {
        path[0] = 0;
        return false;
    }
    if (!PathFromString(path, value, chars)) {
        path[0] = 0;
        return false;
    }
    return true;
}

void InstallGetUserDataPath(char16_t* path, unsigned chars) {
    ASSERT_TEXT(path, "userDataPath");
    ASSERT_TEXT(chars, "chars");
    OsGetUserDataDir(path, chars);
}

int32_t InstallGetTerritory() {
    EnsureInit();
    for (int pass = 0; pass < 2; ++pass) {
        OsRegKey key = OsRegOpenKey(pass == 0 ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE,
                                    s_registryFolder, KEY_READ);
        uint32_t value = 0;
        // Success is tested apart from the value, so a stored 0 is a real answer and only a
        // missing value leads on to the machine root and then to -1.
        bool found = key && OsRegReadDword(key, u"Territory", &value);
        OsRegClose(key);
        if (found)
            return int32_t(value);
    }
    return -1;
}

void InstallGetCdPath(char16_t* path, unsigned chars) {
    ASSERT_TEXT(path && chars, "path");
    // The result is not needed: the path is left empty when the value is in neither root.
    ReadFolderString(u"CD", chars, path, nullptr);
}

void InstallSetTerritory(uint32_t territory) {
    char16_t path[MAX_PATH];
    bool machine = false;
    // The Path value tells whether there is an installation and in which root; without one nothing
    // is written. The territory then goes beside it in the same root.
    if (!ReadFolderString(u"Path", MAX_PATH, path, &machine))
        return;
    CRegAction action(0, machine, s_registryFolder, u"Territory", nullptr, territory);
    action.Do();
}

void InstallSetChapter(unsigned chapter) {
    char16_t path[MAX_PATH], name[32];
    bool machine = false;
    if (!ReadFolderString(u"Path", MAX_PATH, path, &machine))
        return;
    // Chapter 3 gives the value name "Chapter 3" with the text "1"; the number argument is not
    // used as a text is given.
    StrPrintf(name, 32, u"%s %d", u"Chapter", int(chapter));
    CRegAction action(0, machine, s_registryFolder, name, u"1", 0);
    action.Do();
}

unsigned InstallRun(const void* image, size_t size, const char16_t* installPath,
                    bool addImageSwitch) {
    ASSERT_TEXT(installPath, "installPath");
    EnsureInit();
    char16_t exePath[MAX_PATH];
    if (!PathFromString(exePath, installPath, MAX_PATH)) {
        LogMsg(LOG_ERROR, u"Install: '%s' is not a usable path", installPath);
        return 0;
    }
    ActionList actions;
    BuildActions(&actions, exePath, image, size);

    // Zero until a step with a scope has been tried. Success fixes that step's scope and failure
    // fixes the other one, and from then on Skipped filters the list.
    uint32_t mode = 0;
    unsigned failedAt = actions.Count();
    for (unsigned i = 0; i < actions.Count(); ++i) {
        CInstallAction* action = actions[i];
        uint32_t flags = action->Flags();
        if (Skipped(mode, flags))
            continue;
        if (action->Do()) {
            // Steps without a scope add nothing here, so the mode is still open after the folder
            // and the executable.
            mode |= flags & (INSTALL_ALL_USERS | INSTALL_PER_USER);
            continue;
        }
        uint32_t scope = flags & (INSTALL_ALL_USERS | INSTALL_PER_USER);
        // The first scoped step failed, as when a user may not write the machine root. It is
        // undone and the mode switches to the other scope, whose own step comes later in the list.
        // With the mode fixed, the next failure of a required step gets past this test and stops
        // the run.
        if (scope && !mode) {
            action->Undo();
            mode = scope == INSTALL_ALL_USERS ? INSTALL_PER_USER : INSTALL_ALL_USERS;
            continue;
        }
        if (flags & INSTALL_OPTIONAL) {
            // Removes what the step managed to make before it failed, then goes on with the rest.
            action->Undo();
            continue;
        }
        failedAt = i;
        break;
    }

    if (failedAt < actions.Count()) {
        LogMsg(LOG_ERROR, u"Install: a step failed; rolling back the installation to '%s'",
               exePath);
        // Includes the failed step itself, which may have done part of its work. Going backwards
        // removes the executable before the folder that holds it. Skipped steps were either not
        // run or already undone when the scope switched.
        for (unsigned i = failedAt + 1; i-- > 0;) {
            if (!Skipped(mode, actions[i]->Flags()))
                actions[i]->Undo();
        }
        FreeActions(&actions);
        return 0;
    }

    // Record what was made, keeping what an earlier installation recorded
    // (a reinstallation into the same place).
    bool machine = (mode & INSTALL_ALL_USERS) != 0;
    CreatedList record;
    ReadRecord(machine, &record);
    for (CInstallAction* action : actions) {
        if (Skipped(mode, action->Flags()))
            continue;
        for (const CreatedItem& item : action->Created()) {
            CreatedItem copy = item;
            copy.machine = item.kind == CREATED_KEY_ENTRY ? item.machine : false;
            bool known = false;
            for (const CreatedItem& old : record)
                known |= SameItem(old, copy);
            if (!known)
                *record.AddCount(1) = copy;
        }
    }
    WriteRecord(machine, record);
    FreeActions(&actions);
    // The installation and its record are complete by now, so a program that fails to start gives
    // 0 without a rollback.
    return OsPatchStart(exePath, addImageSwitch) ? 1 : 0;
}

void InstallUninstall() {
    EnsureInit();
    char16_t path[MAX_PATH], full[MAX_PATH];
    bool machine = false;
    // Without a usable Path value there is nothing to uninstall. The flag tells which root holds
    // the installation and so which record to read.
    if (!ReadFolderString(u"Path", MAX_PATH, path, &machine) ||
        !PathFromString(full, path, MAX_PATH))
        return;
    CreatedList record;
    // Read before the keys are deleted below, because the record itself lies under the registry
    // folder.
    ReadRecord(machine, &record);

    // The update's leftovers beside the executable are ours too.
    char16_t leftover[MAX_PATH];
    PathSetExtension(leftover, full, u".tmp", MAX_PATH);
    OsDeleteFile(leftover);

    OsRegKey root = machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    char16_t createdKey[MAX_PATH];
    CreatedKeyPath(createdKey);
    // The keys go before the recorded items: RemoveCreated deletes only empty keys, so the values
    // and the record's subkey must be gone before the levels above can be removed.
    OsRegDeleteKey(root, createdKey);
    OsRegDeleteKey(root, s_registryFolder);
    // Newest first, so the files go before the folders that hold them and inner levels before
    // outer ones.
    for (unsigned i = record.Count(); i-- > 0;)
        RemoveCreated(record[i]);
    InstallShowMessage(InstallGetString(INSTALL_STR_PRODUCT),
                       InstallGetString(INSTALL_STR_UNINSTALLED));
}

void InstallSetMessageProc(InstallMessageProc proc) {
    s_messageProc = proc;
}

// A null or empty folder brings back the default for that menu. The texts are copied, so the
// caller's strings need not last.
void InstallSetMenuFolders(const char* machineFolder, const char* userFolder) {
    std::snprintf(s_machineMenu, sizeof(s_machineMenu), "%s", machineFolder ? machineFolder : "");
    std::snprintf(s_userMenu, sizeof(s_userMenu), "%s", userFolder ? userFolder : "");
}
