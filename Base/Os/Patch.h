// Self-update of the executable, and starting the program (again, or an
// installed copy).
//
// A new executable arrives signed: the image, then its 64-byte Ed25519
// signature, then the 8-byte trailer "VhSign01". OsPatchApply refuses (and
// logs) an image whose signature does not check against the update key, and
// writes nothing then. The update key is a setting: OsPatchSetPublicKey, or
// the machine registry's "UpdateKey" value (64 hex digits) under
// "Software\Corvantis\<product>", else the built-in default.
//
// Invariants:
// - A running executable can be replaced here by renaming over its name, so
//   an update is one run: the image is written to "<target>.tmp" (created
//   with O_EXCL, synced, mode 0755, never writable by others) and renamed
//   over the target; the target then starts with an argument vector (no
//   shell) and the caller ends.
// - Updates are serialised across processes by a per-user lock file
//   ("CV-Mutex-OsPatch" in the private runtime folder, holding its holder's
//   process id), held until the process ends. Where another copy holds it,
//   an update or a start waits for it at most as long as the single-instance
//   check waits (Instance.h; a quit request ends the wait), saying once whom
//   it waits for, and then fails; OsPatchInstallImage does not wait.
// - An update starts the target at most once: the relaunch carries
//   "-patched=TAG" (OsPatchTag of the signed update), and a process started
//   with a tag refuses the update of that tag.
// - A failure to write (a full disk) is a returned failure with nothing
//   left behind, never an assertion.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstddef>
#include <cstdint>

constexpr size_t OS_PATCH_KEY_BYTES = 32;
constexpr size_t OS_PATCH_SECRET_KEY_BYTES = 64;
constexpr size_t OS_PATCH_SIGNATURE_BYTES = 64;
constexpr char OS_PATCH_TRAILER[] = "VhSign01";
constexpr size_t OS_PATCH_TRAILER_BYTES = 8;
constexpr size_t OS_PATCH_SIGNED_EXTRA = OS_PATCH_SIGNATURE_BYTES + OS_PATCH_TRAILER_BYTES;
constexpr size_t OS_PATCH_TAG_CHARS = 32;  // hex digits of an update's tag

// The update key (null restores the default: the registry setting, else the
// built-in key).
void OsPatchSetPublicKey(const uint8_t* key);
// The key OsPatchApply checks against.
void OsPatchGetPublicKey(uint8_t key[OS_PATCH_KEY_BYTES]);
// Whether data is a signed image under key; *imageBytes receives the image
// part's size.
bool OsPatchVerify(const void* data, size_t bytes, const uint8_t* key, size_t* imageBytes);
// Signs image with a secret key (libsodium's 64-byte form) into signedImage.
bool OsPatchSign(const void* image, size_t bytes, const uint8_t* secretKey,
                 TArray<uint8_t>* signedImage);
// A new key pair.
bool OsPatchKeyPair(uint8_t publicKey[OS_PATCH_KEY_BYTES],
                    uint8_t secretKey[OS_PATCH_SECRET_KEY_BYTES]);

// Checks data (a signed image), replaces the target with its image part and
// starts the target with "-patched=TAG". The target is the given path when
// it names an existing file, else the running executable. False (logged,
// nothing written, nothing started) when the update is empty (no data or 0
// bytes), holds an empty image, fails its signature or is the one this
// process was started from; false (logged) when the image cannot be written
// or the target cannot be started.
bool OsPatchApply(const void* data, size_t bytes, const char16_t* target, bool addImageSwitch);
// Only starts the target (chosen as OsPatchApply chooses it) with this
// process's arguments, plus "-image" when asked, under the update lock.
// False (logged) when it cannot be started.
bool OsPatchStart(const char16_t* target, bool addImageSwitch);
// At start-up: removes what an update left beside the executable (its
// ".tmp" file and the side names ".000" to ".099"); while another copy holds
// the update lock, leaves them and says so in one line, without waiting.
// Returns 1: go on.
unsigned OsPatchInstallImage();
// Starts the running executable again with the same arguments.
bool OsPatchRelaunch();
// The same, plus "-image" when asked: the program restarts itself (the
// caller then quits). False when it could not be started (logged with the
// command line, through the spawn seam below).
bool OsRestartProgram(bool addImageSwitch);
// Starts the executable at path with this process's arguments, plus
// "-image" when asked.
bool OsPatchLaunch(const char16_t* path, bool addImageSwitch);
// The argument vector of a launch: path, then the arguments of args (laid
// out as /proc/self/cmdline, the program name first, which is skipped)
// except an old "-image", an old "-patched=", empty (wiped) ones and a
// password given with "-password=", then "-image" when asked, then
// patchedSwitch when given; null-terminated. The strings stay in path, args
// and patchedSwitch.
void OsPatchBuildArgv(const char* path, const char* args, size_t bytes, bool addImageSwitch,
                      TArray<const char*>* argv, const char* patchedSwitch = nullptr);
// The tag of a signed update: 32 hex digits of its hash.
void OsPatchTag(const void* data, size_t bytes, char tag[OS_PATCH_TAG_CHARS + 1]);
// Replaces the file at path by data as above (mode 0755); false (logged)
// when it cannot be written in whole.
bool OsPatchWrite(const char16_t* path, const void* data, size_t bytes);

// Test seams. The spawn procedure gets the program path and the argument
// vector (argv[0] is the path; null-terminated); null restores posix_spawn.
// The write fault makes writes of the image fail with `error` after `bytes`
// bytes (~0: no fault).
using OsPatchSpawnProc = bool (*)(const char* path, const char* const* argv);
void OsPatchSetSpawnProc(OsPatchSpawnProc proc);
void OsPatchSetWriteFault(uint64_t bytes, int error);
// The tag this process counts as started from (null: read it from the
// command line again).
void OsPatchSetStartedTag(const char* tag);
// Closes the update lock this process holds (it takes it again when next
// needed).
void OsPatchReleaseLock();
