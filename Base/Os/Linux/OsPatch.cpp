// Self-update and relaunch. See Base/Os/Patch.h.
#include "Base/Os/Patch.h"

#include "Base/Os/Instance.h"
#include "Base/Os/Linux/OsFsLinux.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/Registry.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Program.h"
#include "Base/Rtl/Str.h"

#include <fcntl.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

// Replaces an executable with a signed update and starts programs with this process's own
// arguments. OsPatchApply takes the per-user update lock, checks the signature, compares the
// update's tag with the one this process was started with, writes the image through a temporary
// file and launches it. The lock descriptor, once taken, is kept across calls until
// OsPatchReleaseLock or the end of the process. Relaunching alone goes straight to Launch without
// that lock. The spawn procedure and the write fault can be replaced through setters.
extern char** environ;

namespace {

// The update key the program trusts when no setting names another. Its
// secret half is not kept with the sources; a release signs with the key
// its installations are set up to trust.
constexpr uint8_t BUILT_IN_KEY[OS_PATCH_KEY_BYTES] = {
    0xe9, 0xdd, 0x97, 0xea, 0xc0, 0x6a, 0x1d, 0x0b, 0x05, 0x6d, 0x65, 0xe4, 0x5b, 0xb6, 0x04, 0x1d,
    0xec, 0x97, 0x3d, 0xc5, 0xb8, 0x09, 0xf2, 0xc6, 0xcd, 0xda, 0x98, 0x04, 0x74, 0xc8, 0x52, 0x27};

constexpr char LOCK_NAME[] = "CV-Mutex-OsPatch";
// Checked before each block is added, so the collected arguments can pass this limit by less than
// one read buffer.
constexpr unsigned MAX_ARGS_BYTES = 1u << 20;

// s_key has meaning only while this is true; otherwise the registry or the built-in key is used.
bool s_keySet;
uint8_t s_key[OS_PATCH_KEY_BYTES];
int s_lockFd = -1;
std::atomic<OsPatchSpawnProc> s_spawn{nullptr};
// All bits set means that no write fault is simulated.
std::atomic<uint64_t> s_faultBytes{~uint64_t(0)};
std::atomic<int> s_faultError{ENOSPC};
// The tag of the update this process was started from ("-patched=TAG" on its
// command line), read once; a test may set it.
bool s_startedTagRead;
char s_startedTag[OS_PATCH_TAG_CHARS + 1];

bool SodiumReady() {
    // sodium_init returns 1 when the library is already set up, so only a negative result is a
    // failure. The static runs it once, even with several threads.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Takes the per-user update lock once; the process keeps it until it ends
// (its id written in the file, so that another copy can say whom it waits
// for). False only when another copy holds it: at once without wait, else
// after waiting up to the single-instance limit (a quit request ends the
// wait); the first refusal says once which process holds it. A lock that
// cannot be made at all is logged and not waited for (true).
bool Lock(bool wait) {
    if (s_lockFd >= 0)
        return true;
    char folder[PATH_MAX], path[PATH_MAX];
    if (!OsInstanceGetLockFolder(folder, sizeof(folder))) {
        LogMsg(LOG_ERROR, "OsPatch: no private folder for the update lock");
        return true;
    }
    int len = std::snprintf(path, sizeof(path), "%s/%s", folder, LOCK_NAME);
    if (len < 0 || size_t(len) >= sizeof(path))
        return true;
    // O_CLOEXEC keeps the descriptor out of the programs launched here; one that inherited it
    // would hold the update lock on after this process ended.
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (fd < 0) {
        LogMsg(LOG_ERROR, "OsPatch: cannot open the update lock (errno %d)", errno);
        return true;
    }
    for (unsigned pass = 0;; ++pass) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK) {
            close(fd);
            return true;
        }
        if (pass == 0) {
            char line[PATH_MAX + 160];
            const long pid = OsInstanceReadHolder(fd);
            char holder[40] = "another copy";
            if (pid)
                std::snprintf(holder, sizeof(holder), "another copy (process %ld)", pid);
            if (wait)
                std::snprintf(line, sizeof(line),
                              "%s holds the update lock %s; waiting up to %u s for it to end",
                              holder, path,
                              OS_INSTANCE_WAIT_STEP_MS * OS_INSTANCE_WAIT_PASSES / 1000);
            else
                std::snprintf(line, sizeof(line),
                              "%s holds the update lock %s; what an update left beside the "
                              "program is left to it",
                              holder, path);
            OsInstanceNotice(line);
        }
        // The order matters: without wait the function returns before any sleep, and on the last
        // pass it gives up right after a failed attempt instead of sleeping once more.
        if (!wait || pass == OS_INSTANCE_WAIT_PASSES || !OsInstanceWaitStep()) {
            close(fd);
            return false;
        }
    }
    // Written only once the lock is ours, so it never overwrites the id of a copy that still holds
    // it.
    if (!OsInstanceWriteHolder(fd))
        LogMsg(LOG_ERROR, "OsPatch: cannot record the process id in the update lock (errno %d)",
               errno);
    s_lockFd = fd;
    return true;
}

// Takes the update lock for an update or a start, waiting for another copy
// that holds it; false (logged) when it stays held.
bool LockToChange(const char16_t* path) {
    if (Lock(true))
        return true;
    LogMsg(LOG_ERROR, u"OsPatch: another copy holds the update lock; '%s' is left as it is", path);
    return false;
}

// native must have room for NATIVE_PATH_BYTES, as the pointer carries no size of its own.
bool ToNative(const char16_t* path, char* native) {
    return OsPathToNative(path, native, NATIVE_PATH_BYTES);
}

// True means that the process was created, not that it ran well: nothing waits for it. posix_spawn
// returns its error code instead of setting errno, hence the separate err.
bool SysSpawn(const char* path, const char* const* argv) {
    pid_t pid;
    // posix_spawn takes char* const*; the strings are not changed.
    int err = posix_spawn(&pid, path, nullptr, nullptr, const_cast<char* const*>(argv),
                          environ);  // NOLINT
    if (err) {
        LogMsg(LOG_ERROR, "OsPatch: starting \"%s\" failed (errno %d)", path, err);
        return false;
    }
    return true;
}

// Writes everything or returns false with errno set. A short write only advances done, and the
// loop goes on from there.
bool PatchWriteAll(int fd, const uint8_t* data, size_t bytes) {
    uint64_t fault = s_faultBytes.load(std::memory_order_relaxed);
    size_t done = 0;
    while (done < bytes) {
        size_t chunk = bytes - done;
        if (chunk > 0x10000)
            chunk = 0x10000;
        // Cuts the chunk so that exactly fault bytes reach the file before the failure. With a
        // fault at 100000, the chunks are 65536 and 34464 bytes, and the next one is 0, which
        // returns the chosen error.
        if (fault != ~uint64_t(0) && done + chunk > fault) {
            chunk = fault > done ? size_t(fault - done) : 0;
            if (!chunk) {
                errno = s_faultError.load(std::memory_order_relaxed);
                return false;
            }
        }
        ssize_t put = write(fd, data + done, chunk);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            // A write of 0 bytes sets no errno, so one is supplied for the caller's log.
            if (put == 0)
                errno = ENOSPC;
            return false;
        }
        done += size_t(put);
    }
    return true;
}

void RemoveLeftover(const char16_t* exe, const char16_t* extension) {
    char16_t path[MAX_PATH];
    char native[NATIVE_PATH_BYTES];
    // The arguments are in order; their names only look alike.
    // NOLINTNEXTLINE(readability-suspicious-call-argument)
    PathSetExtension(path, exe, extension, MAX_PATH);
    // The result of unlink is ignored, as a name that does not exist is the ordinary case here.
    if (ToNative(path, native))
        unlink(native);
}

// On false the caller copies the built-in key over the buffer, so what key holds then does not
// matter.
bool KeyFromRegistry(uint8_t* key) {
    char16_t keyName[MAX_PATH], text[2 * OS_PATCH_KEY_BYTES + 2];
    StrPrintf(keyName, MAX_PATH, u"Software\\Corvantis\\%s", ProgramGetName());
    OsRegKey reg = OsRegOpenKey(HKEY_LOCAL_MACHINE, keyName, KEY_READ);
    if (!reg)
        return false;
    OsRegReadString(reg, u"UpdateKey", sizeof(text) / sizeof(text[0]), text);
    OsRegClose(reg);
    if (StrLen(text) != 2 * OS_PATCH_KEY_BYTES)
        return false;
    const char16_t* cursor = text;
    // Requiring the cursor to stand at the end makes sure that the whole text was used as digits.
    if (StrHexToBytes(cursor, OS_PATCH_KEY_BYTES, key, nullptr) && !*cursor)
        return true;
    LogMsg(LOG_ERROR,
           "OsPatch: the update key setting is not 64 hex digits; using the built-in key");
    return false;
}

}  // namespace

void OsPatchSetPublicKey(const uint8_t* key) {
    s_keySet = key != nullptr;
    if (key)
        std::memcpy(s_key, key, sizeof(s_key));
}

// A key set by the program comes first, then the registry setting, then the built-in key.
void OsPatchGetPublicKey(uint8_t key[OS_PATCH_KEY_BYTES]) {
    if (s_keySet) {
        std::memcpy(key, s_key, OS_PATCH_KEY_BYTES);
        return;
    }
    if (!KeyFromRegistry(key))
        std::memcpy(key, BUILT_IN_KEY, OS_PATCH_KEY_BYTES);
}

// Expects the image, then its signature, then the trailer. *imageBytes is written only on success
// and counts the image alone, so callers can drop what follows it.
bool OsPatchVerify(const void* data, size_t bytes, const uint8_t* key, size_t* imageBytes) {
    ASSERT_TEXT(key, "key");
    if (!SodiumReady() || !data || bytes < OS_PATCH_SIGNED_EXTRA)
        return false;
    const auto* p = static_cast<const uint8_t*>(data);
    // Cannot wrap, because the size was checked above. A file of exactly OS_PATCH_SIGNED_EXTRA
    // bytes gives 0, an empty image that OsPatchApply refuses by itself.
    size_t image = bytes - OS_PATCH_SIGNED_EXTRA;
    if (std::memcmp(p + bytes - OS_PATCH_TRAILER_BYTES, OS_PATCH_TRAILER, OS_PATCH_TRAILER_BYTES) !=
        0)
        return false;
    // The signature covers only the image; the trailer is just a marker, compared first because
    // that is cheap.
    if (crypto_sign_verify_detached(p + image, p, image, key) != 0)
        return false;
    if (imageBytes)
        *imageBytes = image;
    return true;
}

// Builds the layout that OsPatchVerify takes apart. The size limit keeps the sum within
// 0x7fffffff, so the cast to unsigned loses nothing.
bool OsPatchSign(const void* image, size_t bytes, const uint8_t* secretKey,
                 TArray<uint8_t>* signedImage) {
    ASSERT_TEXT(secretKey, "secretKey");
    if (!SodiumReady() || bytes > 0x7fffffff - OS_PATCH_SIGNED_EXTRA)
        return false;
    signedImage->SetCount(unsigned(bytes + OS_PATCH_SIGNED_EXTRA));
    uint8_t* out = signedImage->Ptr();
    if (bytes)
        std::memcpy(out, image, bytes);
    crypto_sign_detached(out + bytes, nullptr, out, bytes, secretKey);
    std::memcpy(out + bytes + OS_PATCH_SIGNATURE_BYTES, OS_PATCH_TRAILER, OS_PATCH_TRAILER_BYTES);
    return true;
}

bool OsPatchKeyPair(uint8_t publicKey[OS_PATCH_KEY_BYTES],
                    uint8_t secretKey[OS_PATCH_SECRET_KEY_BYTES]) {
    return SodiumReady() && crypto_sign_keypair(publicKey, secretKey) == 0;
}

// Writes a temporary file beside the target and renames it over the target, so the path names
// either the old file or the complete new one. This also works on a running executable, which
// Linux does not let anyone open for writing. The caller must hold the update lock, because the
// temporary name is fixed.
bool OsPatchWrite(const char16_t* path, const void* data, size_t bytes) {
    ASSERT_TEXT(path, "path");
    char native[NATIVE_PATH_BYTES], temp[NATIVE_PATH_BYTES];
    if (!ToNative(path, native))
        return false;
    int len = std::snprintf(temp, sizeof(temp), "%s.tmp", native);
    if (len < 0 || size_t(len) >= sizeof(temp))
        return false;
    int fd = -1;
    for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
        // O_EXCL makes sure the file is newly created here, so no old content or permissions carry
        // over.
        fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0700);
        // One left by a run that died: the update lock is ours, so no one
        // else is writing it.
        if (fd < 0 && errno == EEXIST && attempt == 0)
            unlink(temp);
    }
    if (fd < 0) {
        LogMsg(LOG_ERROR, "OsPatch: cannot create \"%s\" (errno %d)", temp, errno);
        return false;
    }
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file. fchmod sets 0755 exactly, whereas the mode given to open is reduced by the
    // umask.
    bool ok = PatchWriteAll(fd, static_cast<const uint8_t*>(data), bytes) && fdatasync(fd) == 0 &&
              fchmod(fd, 0755) == 0;
    // Saved at once because close and unlink may change errno before it is logged.
    int err = errno;
    // close can report a delayed write error; it counts only if nothing failed earlier, so the
    // first error is the one logged.
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && rename(temp, native) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(temp);
        LogMsg(LOG_ERROR, "OsPatch: write failed [%u]", unsigned(err));
        return false;
    }
    // Syncing the folder makes the rename itself last through a crash. For /opt/app/prog the
    // folder is /opt/app. A failure here is ignored, as the new file is already in place.
    char folder[NATIVE_PATH_BYTES];
    std::snprintf(folder, sizeof(folder), "%s", native);
    char* slash = std::strrchr(folder, '/');
    if (slash && slash != folder) {
        *slash = 0;
        int dirFd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            fsync(dirFd);
            close(dirFd);
        }
    }
    return true;
}

namespace {

// This process's arguments from the kernel's copy, laid out as
// /proc/self/cmdline (always ending in a 0).
void ReadOwnArgs(TArray<char>* args) {
    int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char buffer[4096];
        ssize_t got;
        while ((got = read(fd, buffer, sizeof(buffer))) > 0 && args->Count() < MAX_ARGS_BYTES)
            args->Append(buffer, unsigned(got));
        close(fd);
    }
    // Callers step through the block with strlen, so it must end in a 0. If nothing could be read,
    // this leaves one empty argument.
    if (!args->Count() || (*args)[args->Count() - 1] != 0)
        args->Add(0);
}

// Returns a pointer into arg, or null for another argument. For "-patched=ab12" the 8 characters
// after the dash are compared, and arg + 9 is "ab12".
const char* PatchedTagOf(const char* arg) {
    if (arg[0] != '-' && arg[0] != '/')
        return nullptr;
    return StrCmpI(arg + 1, "patched=", 8) == 0 ? arg + 9 : nullptr;
}

const char* StartedTag() {
    if (!s_startedTagRead) {
        s_startedTagRead = true;
        TArray<char> args;
        ReadOwnArgs(&args);
        bool first = true;
        for (size_t i = 0; i < args.Count(); i += std::strlen(args.Ptr() + i) + 1) {
            // The first entry is the program name and is skipped. If the switch occurs more than
            // once, the last one wins.
            if (const char* tag = first ? nullptr : PatchedTagOf(args.Ptr() + i))
                StrCopy(s_startedTag, tag, sizeof(s_startedTag));
            first = false;
        }
    }
    return s_startedTag;
}

// argv only borrows its strings from native, args and tagSwitch, so all three must stay alive
// until the spawn call returns.
bool Launch(const char16_t* path, bool addImageSwitch, const char* tag) {
    ASSERT_TEXT(path, "path");
    char native[NATIVE_PATH_BYTES];
    if (!ToNative(path, native))
        return false;
    // Each argument is handed on as it came, never through a shell.
    TArray<char> args;
    ReadOwnArgs(&args);
    TArray<const char*> argv;
    char tagSwitch[16 + OS_PATCH_TAG_CHARS];
    if (tag)
        std::snprintf(tagSwitch, sizeof(tagSwitch), "-patched=%s", tag);
    OsPatchBuildArgv(native, args.Ptr(), args.Count(), addImageSwitch, &argv,
                     tag ? tagSwitch : nullptr);
    OsPatchSpawnProc spawn = s_spawn.load(std::memory_order_relaxed);
    return (spawn ? spawn : SysSpawn)(native, argv.Ptr());
}

}  // namespace

// Passes on this process's arguments behind a new program path. The old program name, empty
// arguments and earlier "-image" and patched switches are dropped, and the last two are added
// again only on request, so they cannot pile up over restarts. With path /opt/p, the arguments
// "p", "-image", "-x" and addImageSwitch give /opt/p, -x, -image and the closing null. The
// pointers refer to the caller's memory.
void OsPatchBuildArgv(const char* path, const char* args, size_t bytes, bool addImageSwitch,
                      TArray<const char*>* argv, const char* patchedSwitch) {
    argv->SetCount(0);
    argv->Add(path);
    bool first = true;
    for (size_t i = 0; i < bytes; i += std::strlen(args + i) + 1) {
        const char* arg = args + i;
        // The password switch is left out with or without its leading '-' or '/', so it does not
        // reach the new command line.
        bool keep = !first && arg[0] && std::strcmp(arg, "-image") != 0 && !PatchedTagOf(arg) &&
                    StrCmpI(arg + (arg[0] == '-' || arg[0] == '/' ? 1 : 0), "password=", 9) != 0;
        if (keep)
            argv->Add(arg);
        first = false;
    }
    if (addImageSwitch)
        argv->Add("-image");
    if (patchedSwitch)
        argv->Add(patchedSwitch);
    // The spawn call finds the end of the list by this null.
    argv->Add(nullptr);
}

// Passes no tag, and the argument filter removes an old one, so the new process starts without
// any.
bool OsPatchLaunch(const char16_t* path, bool addImageSwitch) {
    return Launch(path, addImageSwitch, nullptr);
}

// Names an update by a hash of all its bytes, written as two lowercase hex digits per byte: 0x3f
// becomes "3f".
void OsPatchTag(const void* data, size_t bytes, char tag[OS_PATCH_TAG_CHARS + 1]) {
    uint8_t hash[OS_PATCH_TAG_CHARS / 2];
    SodiumReady();
    crypto_generichash(hash, sizeof(hash), static_cast<const uint8_t*>(data), bytes, nullptr, 0);
    for (size_t i = 0; i < sizeof(hash); ++i) {
        tag[2 * i] = "0123456789abcdef"[hash[i] >> 4];
        tag[2 * i + 1] = "0123456789abcdef"[hash[i] & 15];
    }
    tag[OS_PATCH_TAG_CHARS] = 0;
}

// Null clears the tag and makes StartedTag read the command line again on its next call.
void OsPatchSetStartedTag(const char* tag) {
    s_startedTagRead = tag != nullptr;
    StrCopy(s_startedTag, tag ? tag : "", sizeof(s_startedTag));
}

// The path an update or a start acts on: target when it names an existing
// file, else the running executable.
static void TargetPath(const char16_t* target, char16_t path[MAX_PATH]) {
    if (target && PathIsFile(target))
        StrCopy(path, target, MAX_PATH);
    else
        PathGetProgramFile(path, MAX_PATH);
}

// Takes the lock before starting, so no update by another copy is replacing the file meanwhile.
// The lock stays with this process afterwards, whether or not the start works.
bool OsPatchStart(const char16_t* target, bool addImageSwitch) {
    char16_t path[MAX_PATH];
    TargetPath(target, path);
    if (!LockToChange(path))
        return false;
    if (!OsPatchLaunch(path, addImageSwitch)) {
        LogMsg(LOG_ERROR, u"Unable to execute '%s'", path);
        return false;
    }
    return true;
}

// Nothing on disk is touched until the signature, the size and the tag have all been checked. If
// the launch fails after the write, the new file remains in place.
bool OsPatchApply(const void* data, size_t bytes, const char16_t* target, bool addImageSwitch) {
    char16_t path[MAX_PATH];
    TargetPath(target, path);
    if (!LockToChange(path))
        return false;
    uint8_t key[OS_PATCH_KEY_BYTES];
    OsPatchGetPublicKey(key);
    size_t imageBytes = 0;
    if (!data || !bytes || !OsPatchVerify(data, bytes, key, &imageBytes)) {
        LogMsg(LOG_ERROR, u"OsPatch: the update for '%s' is %s; refused", path,
               data && bytes ? u"not signed by the update key" : u"empty");
        return false;
    }
    if (!imageBytes) {
        LogMsg(LOG_ERROR, u"OsPatch: the update for '%s' holds an empty executable; refused", path);
        return false;
    }
    // A copy started from this very update that is offered it again would
    // start itself for ever.
    char tag[OS_PATCH_TAG_CHARS + 1];
    // Hashes the whole signed file, not just the image. Launch hands the same tag to the new
    // process, which compares it here when it is offered an update.
    OsPatchTag(data, bytes, tag);
    if (!std::strcmp(tag, StartedTag())) {
        LogMsg(LOG_ERROR,
               u"OsPatch: this copy was started from the update offered for '%s'; not started "
               u"again",
               path);
        return false;
    }
    // Only the image is written; the signature and the trailer stay out of the executable.
    if (!OsPatchWrite(path, data, imageBytes)) {
        LogMsg(LOG_ERROR, u"Unable to write patch file '%s'", path);
        return false;
    }
    if (!Launch(path, addImageSwitch, tag)) {
        LogMsg(LOG_ERROR, u"Unable to execute patch file '%s'", path);
        return false;
    }
    return true;
}

// Removes what earlier updates left beside the program: the .tmp file and the numbered ones. It
// returns 1 in either case, so the result does not tell whether anything was cleaned up.
unsigned OsPatchInstallImage() {
    // Another copy that holds the lock runs from this program, or is
    // updating it: its files are not ours to remove, and the single-instance
    // check that follows says whether this copy may run.
    if (!Lock(false))
        return 1;
    char16_t exe[MAX_PATH];
    PathGetProgramFile(exe, MAX_PATH);
    RemoveLeftover(exe, u".tmp");
    for (unsigned i = 0; i < 100; ++i) {
        char16_t extension[8];
        // Runs from ".000" to ".099"; each needs 5 of the 8 characters, terminator included.
        StrPrintf(extension, 8, u".%03u", i);
        RemoveLeftover(exe, extension);
    }
    return 1;
}

bool OsPatchRelaunch() {
    char16_t exe[MAX_PATH];
    PathGetProgramFile(exe, MAX_PATH);
    return OsPatchLaunch(exe, false);
}

// Unlike OsPatchStart, this takes no update lock and acts only on the running executable.
bool OsRestartProgram(bool addImageSwitch) {
    char16_t exe[MAX_PATH];
    PathGetProgramFile(exe, MAX_PATH);
    if (OsPatchLaunch(exe, addImageSwitch))
        return true;
    LogMsg(LOG_ERROR, u"OsRestartProgram: \"%s\"%s could not be started", exe,
           addImageSwitch ? u" -image" : u"");
    return false;
}

// Closing the descriptor frees the lock for other copies; the lock file stays, and a later Lock
// call can take it again.
void OsPatchReleaseLock() {
    if (s_lockFd >= 0)
        close(s_lockFd);
    s_lockFd = -1;
}

// Null brings back SysSpawn, which Launch uses when no procedure is set.
void OsPatchSetSpawnProc(OsPatchSpawnProc proc) {
    s_spawn.store(proc, std::memory_order_relaxed);
}

void OsPatchSetWriteFault(uint64_t bytes, int error) {
    s_faultBytes.store(bytes, std::memory_order_relaxed);
    s_faultError.store(error, std::memory_order_relaxed);
}
