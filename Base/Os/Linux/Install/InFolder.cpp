// The installation folder chooser's logic. See Base/Os/InFolder.h.
#include "Base/Os/InFolder.h"

#include "Base/Os/Install.h"
#include "Base/Os/Linux/Install/InstallInternal.h"
#include "Base/Os/Linux/OsFsLinux.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

// Proposes, tests and browses folders to install into. A folder is judged by really making it:
// InFolderTryCreate makes the path and writes a probe file there, and the caller then removes the
// levels that were made. The final check and the setup program's first choices for a default both
// rest on that trial. The tree is separate and lazy: it begins as one unread node, and each
// expansion reads one directory level and keeps the result. The free-space query and the tree's
// filter can be replaced through two file-wide pointers, which are read without locking.
struct InFolderTree {
    InFolderNode* top;
};

namespace {

// Null here, and in the pointer below, selects the system's own answer.
InFolderFreeSpaceProc s_freeSpace;
InFolderListedProc s_listed;

constexpr char PROBE_NAME[] = "_temp$";
const char16_t* const SETUP_NAMES[] = {u"VhSetup", u"VhSetupFull"};

// Opens and closes a file in the folder without touching any existing one.
uint32_t WriteProbe(const char16_t* folder) {
    char native[NATIVE_PATH_BYTES];
    if (!OsPathToNative(folder, native, sizeof(native)))
        return OsGetLastError();
    // O_TMPFILE makes a file without a name, so it cannot clash with an existing one and closing
    // it is the whole cleanup.
    int fd = open(native, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        close(fd);
        return 0;
    }
    // These three codes are taken to mean that O_TMPFILE is not supported here, so a named file is
    // tried instead. Another error, such as a refused permission, is the folder's real answer and
    // ends the probe.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        OsFailErrno(errno, native);
        return OsGetLastError();
    }
    // The names run from _temp$0.dat to _temp$99.dat. A name already taken moves on to the next
    // number; a different failure ends the loop at once.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        char probe[NATIVE_PATH_BYTES];
        int len = std::snprintf(probe, sizeof(probe), "%s/%s%u.dat", native, PROBE_NAME, attempt);
        if (len < 0 || size_t(len) >= sizeof(probe))
            return OS_ERROR_FILENAME_EXCED_RANGE;
        // O_EXCL makes the open fail on an existing name, so the unlink below removes a file that
        // this call created.
        fd = open(probe, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            close(fd);
            unlink(probe);
            return 0;
        }
        if (errno != EEXIST) {
            OsFailErrno(errno, probe);
            return OsGetLastError();
        }
    }
    return OS_ERROR_ALREADY_EXISTS;
}

uint64_t FreeSpace(const char16_t* folder) {
    return s_freeSpace ? s_freeSpace(folder) : OsGetDiskFreeSpace(folder);
}

// The candidate goes in as a base folder and comes back with the game's name appended, even when
// the trial fails. Callers therefore refill it before the next attempt. Free space is not
// considered.
bool TryDefault(unsigned chars, char16_t* candidate) {
    if (!candidate[0])
        return false;
    char16_t joined[MAX_PATH], created[MAX_PATH];
    PathCombine(joined, candidate, IInStrGetLocalizedGameName(), MAX_PATH);
    StrCopy(candidate, joined, chars);
    TArray<unsigned> levels;
    uint32_t err = InFolderTryCreate(MAX_PATH, joined, created, &levels);
    if (created[0])
        InstallRemoveLevels(created, levels);
    return err == 0;
}

// Whether the folder lies on removable media (a memory stick or card): the
// block device's "removable" flag, for a partition its disk's.
bool OnRemovableMedia(const char* native) {
    struct stat st;
    if (stat(native, &st) != 0)
        return false;
    // A partition has no flag file of its own, so the first open fails and the second form climbs
    // to its disk. For device 8:1 the link /sys/dev/block/8:1 leads into the disk's directory,
    // where ".." finds the disk's flag.
    for (const char* form :
         {"/sys/dev/block/%u:%u/removable", "/sys/dev/block/%u:%u/../removable"}) {
        char path[96];
        std::snprintf(path, sizeof(path), form, major(st.st_dev), minor(st.st_dev));
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char flag = 0;
        bool removable = read(fd, &flag, 1) == 1 && flag == '1';
        close(fd);
        return removable;
    }
    // No flag file opened, as for a file system without a block device: this counts as not
    // removable.
    return false;
}

// File systems the tree leaves out: network, optical, removable and pseudo
// ones.
bool SystemListed(const char* native) {
    struct statfs fs;
    if (statfs(native, &fs) != 0 || OnRemovableMedia(native))
        return false;
    switch (static_cast<uint64_t>(fs.f_type)) {
        case 0x6969:      // NFS
        case 0x517B:      // SMB
        case 0xFF534D42:  // CIFS
        case 0xFE534D42:  // SMB2
        case 0x9660:      // ISO 9660
        case 0x15013346:  // UDF
        case 0x0187:      // autofs
        case 0x9fa0:      // proc
        case 0x1373:      // devtmpfs
        case 0x62656572:  // sysfs
        case 0x1cd1:      // devpts
        case 0x27e0eb:    // cgroup
        case 0x63677270:  // cgroup2
        case 0x64626720:  // debugfs
        case 0x74726163:  // tracefs
        case 0x73636673:  // securityfs
        case 0xcafe4a11:  // bpf
        case 0x6165676C:  // pstore
        case 0x62656570:  // configfs
        case 0x958458f6:  // hugetlbfs
        case 0x19800202:  // mqueue
            return false;
        // The list names what to leave out, so an unknown type stays visible.
        default:
            return true;
    }
}

// An installed filter replaces the system's rules entirely; the removable-media test is skipped
// too.
bool Listed(const char* native) {
    return s_listed ? s_listed(native) : SystemListed(native);
}

// Sets only the link up to the parent; the caller adds the node to the parent's children. The node
// is built inside MEM_ALLOC memory, so it must be released through FreeNode and not with delete.
InFolderNode* NewNode(InFolderNode* parent, const char16_t* path, const char16_t* name) {
    auto* node = new (MEM_ALLOC(sizeof(InFolderNode), 0)) InFolderNode();
    StrCopy(node->path, path, MAX_PATH);
    StrCopy(node->name, name, MAX_PATH);
    node->parent = parent;
    node->expanded = false;
    // Assumed until the folder is read; InFolderTreeExpand puts in the real answer.
    node->hasChildren = true;
    node->open = false;
    return node;
}

// Children go first, because the destructor ends the array that holds their pointers. The parent's
// list is not updated, so a node may be freed alone only if its parent no longer refers to it.
void FreeNode(InFolderNode* node) {
    for (InFolderNode* child : node->children)
        FreeNode(child);
    node->~InFolderNode();
    MemFree(node);
}

}  // namespace

// On success the folder is left standing and its path is copied back into the caller's buffer.
// When the probe fails the folder also stays, so the caller must clean up by what was created, not
// by the error code.
uint32_t InFolderTryCreate(unsigned chars, char16_t* folder, char16_t* created,
                           TArray<unsigned>* levels) {
    ASSERT_TEXT(folder && created && levels, "folder");
    uint32_t err = InstallMakeFolder(folder, created, chars, levels);
    if (err)
        return err;
    err = WriteProbe(created);
    if (err)
        return err;
    StrCopy(folder, created, chars);
    return 0;
}

// The refusal's text for an error code.
static void ErrorMessage(uint32_t err, char* message, unsigned bytes) {
    char16_t system[256];
    OsFormatErrorText(err, 256, system);
    StrPrintf(message, bytes, "%s %S (%u)",
              InstallGetString(err == OS_ERROR_PATH_NOT_FOUND ? INSTALL_STR_INVALID_FOLDER
                                                              : INSTALL_STR_CREATE_FAILED),
              system, err);
}

void InFolderShowError(uint32_t err) {
    char message[1024];
    ErrorMessage(err, message, sizeof(message));
    InstallShowMessage(InstallGetString(INSTALL_STR_INVALID_FOLDER), message);
}

// True means that the folder could be made and has room, not that it now exists: the trial is
// undone in both cases. The caller's text may have been rewritten by the trial.
bool InFolderCheck(unsigned chars, char16_t* folder) {
    ASSERT_TEXT(folder && chars, "folder");
    TArray<char16_t> created;
    created.SetCount(chars);
    created[0] = 0;
    TArray<unsigned> levels;
    uint32_t err = InFolderTryCreate(chars, folder, created.Ptr(), &levels);
    char message[1024];
    message[0] = 0;
    if (err) {
        ErrorMessage(err, message, sizeof(message));
    } else {
        // Measured before the cleanup below, while the folder still exists. Megabytes are decimal:
        // 5368709120 bytes count as 5368.
        uint64_t megabytes = FreeSpace(folder) / 1000000;
        // Clamped because a plain cast would wrap: 4294967296 megabytes would become 0 and be
        // refused as too little.
        uint32_t available = megabytes > 0xffffffffu ? 0xffffffffu : uint32_t(megabytes);
        if (available < INFOLDER_REQUIRED_MB)
            StrPrintf(message, sizeof(message), InstallGetString(INSTALL_STR_LOW_DISK_SPACE),
                      INFOLDER_REQUIRED_MB, available);
    }
    // Tests the path and not the error, since a failed write probe leaves a folder behind as well.
    if (created[0])
        InstallRemoveLevels(created.Ptr(), levels);
    if (!message[0])
        return true;
    InstallShowMessage(InstallGetString(INSTALL_STR_INVALID_FOLDER), message);
    return false;
}

void InFolderGetDefault(unsigned chars, char16_t* folder) {
    ASSERT_TEXT(chars, "chars");
    ASSERT_TEXT(folder, "directory");
    ASSERT_TEXT(*IInStrGetLocalizedGameName(), "*IInStrGetLocalizedGameName()");
    // The registered installation's folder.
    char16_t path[MAX_PATH];
    if (InstallGetPath(MAX_PATH, path) && path[0]) {
        PathGetDir(folder, path, chars);
        unsigned len = StrLen(folder);
        // Drops the closing slash, but a path that is only a slash keeps it, as it would otherwise
        // become empty.
        if (len > 1 && PathIsSlash(folder[len - 1]))
            folder[len - 1] = 0;
        return;
    }
    // A program that is not the setup program installs where it stands.
    char16_t exe[MAX_PATH], name[MAX_PATH];
    PathGetProgramFile(exe, MAX_PATH);
    PathGetFileName(name, exe, MAX_PATH);
    bool setup = false;
    for (const char16_t* setupName : SETUP_NAMES)
        setup |= !StrCmp(name, setupName);
    if (!setup) {
        PathGetProgramDir(folder, chars);
        return;
    }
    // The setup program: the programs folder of everyone (root only), then
    // the user's data folder, then the documents folder.
    char16_t candidate[MAX_PATH];
    if (geteuid() == 0) {
        InstallGetStringWide(INSTALL_STR_DEFAULT_ROOT, MAX_PATH, candidate);
        if (TryDefault(MAX_PATH, candidate)) {
            StrCopy(folder, candidate, chars);
            return;
        }
    }
    // A successful trial has already appended the game's name, so the candidate is copied as it
    // stands.
    if (PathGetDataDir(candidate, MAX_PATH) && TryDefault(MAX_PATH, candidate)) {
        StrCopy(folder, candidate, chars);
        return;
    }
    if (PathGetPersonalDir(candidate, MAX_PATH) && TryDefault(MAX_PATH, candidate)) {
        StrCopy(folder, candidate, chars);
        return;
    }
    // Last resort, proposed without a trial. The data folder is fetched afresh because the
    // candidate may already carry the game's name.
    char16_t data[MAX_PATH];
    if (!PathGetDataDir(data, MAX_PATH))
        StrCopy(data, u"\\tmp", MAX_PATH);
    // The arguments are in order; their names only look alike.
    // NOLINTNEXTLINE(readability-suspicious-call-argument)
    PathCombine(folder, data, IInStrGetLocalizedGameName(), chars);
}

InFolderTree* InFolderTreeCreate(const char16_t* top) {
    auto* tree = new (MEM_ALLOC(sizeof(InFolderTree), 0)) InFolderTree();
    char16_t full[MAX_PATH];
    if (!PathFromString(full, top, MAX_PATH))
        StrCopy(full, top, MAX_PATH);
    // The top node has no parent to give context, so its full path serves as its name.
    tree->top = NewNode(nullptr, full, full);
    return tree;
}

void InFolderTreeFree(InFolderTree* tree) {
    if (!tree)
        return;
    FreeNode(tree->top);
    MemFree(tree);
}

InFolderNode* InFolderTreeTop(InFolderTree* tree) {
    return tree->top;
}

void InFolderTreeExpand(InFolderTree*, InFolderNode* node) {
    if (!node || node->expanded)
        return;
    // Set before reading, so a folder that cannot be opened is not tried again and simply ends up
    // without children.
    node->expanded = true;
    char native[NATIVE_PATH_BYTES];
    DIR* dir = OsPathToNative(node->path, native, sizeof(native)) ? opendir(native) : nullptr;
    if (dir) {
        while (dirent* entry = readdir(dir)) {
            const char* name = entry->d_name;
            if (name[0] == '.')
                continue;  // hidden, and "." and ".."
            char child[NATIVE_PATH_BYTES];
            // Avoids a doubled slash: "/" and "home" give "/home", while "/opt" and "games" give
            // "/opt/games".
            int len = std::snprintf(child, sizeof(child), "%s%s%s", native,
                                    native[std::strlen(native) - 1] == '/' ? "" : "/", name);
            struct stat st;
            // stat follows symbolic links, so a link to a directory is shown as a folder. The
            // filter looks at each child itself, which also catches another file system mounted
            // below a listed one.
            if (len < 0 || size_t(len) >= sizeof(child) || stat(child, &st) != 0 ||
                !S_ISDIR(st.st_mode) || !Listed(child))
                continue;
            char16_t childPath[MAX_PATH], childName[MAX_PATH];
            if (!OsPathFromNative(childPath, child, MAX_PATH) ||
                !OsPathFromNative(childName, name, MAX_PATH))
                continue;
            node->children.Add(NewNode(node, childPath, childName));
        }
        closedir(dir);
    }
    // Sorted by name without case (insertion sort: folders are few).
    TArray<InFolderNode*>& c = node->children;
    // Equal names keep the order in which they were read. For c, A, b the passes give A, c, b and
    // then A, b, c.
    for (unsigned i = 1; i < c.Count(); ++i) {
        for (unsigned j = i; j > 0 && StrCmpI(c[j - 1]->name, c[j]->name) > 0; --j) {
            InFolderNode* t = c[j];
            c[j] = c[j - 1];
            c[j - 1] = t;
        }
    }
    node->hasChildren = c.Count() > 0;
}

// Only builds the text; nothing is created or tested here.
void InFolderTreePropose(const InFolderNode* node, unsigned chars, char16_t* folder) {
    PathCombine(folder, node->path, IInStrGetLocalizedGameName(), chars);
}

void InFolderSetFreeSpaceProc(InFolderFreeSpaceProc proc) {
    s_freeSpace = proc;
}

void InFolderSetListedProc(InFolderListedProc proc) {
    s_listed = proc;
}
