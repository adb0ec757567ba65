// vhtool sign: the signing keys and signed images of executable updates.
//
//   keygen SECRETOUT PUBLICOUT   a new Ed25519 key pair, each as one line of
//                                hex digits (the secret file is made 0600)
//   image --key SECRET IN OUT    IN followed by its signature and trailer
//   verify --key PUBLIC IN       checks a signed image
//
// Key files are never overwritten: keygen refuses existing outputs.
#include "Apps/vhtool/Vht.h"

#include "Base/Os/Credential.h"
#include "Base/Os/Patch.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

// Two digits per byte, high half first, then a line end: the byte 0xA7 becomes "a7", and n bytes
// give 2n + 1 characters.
std::string ToHex(const uint8_t* bytes, size_t count) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < count; ++i) {
        hex += DIGITS[bytes[i] >> 4];
        hex += DIGITS[bytes[i] & 15];
    }
    return hex + "\n";
}

// Reads a key file: exactly `count` bytes as hex digits, an optional line end.
bool ReadKey(const char* path, uint8_t* key, size_t count) {
    VhtBuffer file;
    if (!VhtReadFile(path, &file, 4096))
        return false;
    size_t digits = file.bytes;
    // Strips every trailing CR and LF, so CRLF files pass, while a trailing space stays and fails
    // the length test. The test of digits first keeps an empty file from indexing before its
    // start.
    while (digits && (file.data[digits - 1] == '\n' || file.data[digits - 1] == '\r'))
        --digits;
    // The loop below relies on this exact length: it reads up to index 2 * count - 1 without a
    // bounds check of its own.
    bool ok = digits == 2 * count;
    for (size_t i = 0; ok && i < count; ++i) {
        int value = 0;
        for (int half = 0; half < 2; ++half) {
            char c = char(file.data[2 * i + size_t(half)]);
            int v = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
            ok = ok && v >= 0;
            // A bad digit counts as 0, which keeps value within 0 to 255, while ok ends the outer
            // loop after this byte. For "a7" the value goes 10, then 10 * 16 + 7 = 167.
            value = value * 16 + (v < 0 ? 0 : v);
        }
        // On failure key may be partly filled, so callers must not use it when the result is
        // false.
        key[i] = uint8_t(value);
    }
    // The buffer holds the key as text whether or not it parsed, so it is wiped ahead of both
    // outcomes.
    OsSecureZero(file.data, file.bytes);
    if (!ok)
        VhtError(VHT_MSG_NOT_KEY, path, unsigned(2 * count));
    return ok;
}

// Writes a new file only (O_EXCL).
bool WriteNew(const char* path, const std::string& text, mode_t mode) {
    // O_EXCL makes the existence test and the creation one step, and the mode applies from
    // creation, so a secret file is never briefly readable by others.
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        if (errno == EEXIST)
            VhtError(VHT_MSG_EXISTS, path);
        else
            VhtError(VHT_MSG_CANNOT_CREATE, path, std::strerror(errno));
        return false;
    }
    // A short write counts as a failure too.
    bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
    // close comes first in the expression so that the descriptor is released even after a failed
    // write; its own error also fails the call.
    ok = close(fd) == 0 && ok;
    if (!ok)
        VhtError(VHT_MSG_CANNOT_WRITE, path, std::strerror(errno));
    return ok;
}

int KeyGen(const VhtCommand& command, const std::vector<const char*>& names) {
    if (names.size() != 2)
        return VhtUsageError(command, names.size() < 2 ? VHT_MSG_TOO_FEW : VHT_MSG_TOO_MANY);
    uint8_t publicKey[OS_PATCH_KEY_BYTES], secretKey[OS_PATCH_SECRET_KEY_BYTES];
    if (!OsPatchKeyPair(publicKey, secretKey)) {
        VhtError(VHT_MSG_NO_CRYPTO);
        return VHT_EXIT_FAILED;
    }
    std::string secretText = ToHex(secretKey, sizeof(secretKey));
    OsSecureZero(secretKey, sizeof(secretKey));
    // The secret goes first, and && skips the public file if that fails, so a run never leaves a
    // public key without its secret.
    bool ok = WriteNew(names[0], secretText, 0600) &&
              WriteNew(names[1], ToHex(publicKey, sizeof(publicKey)), 0644);
    OsSecureZero(secretText.data(), secretText.size());
    return ok ? VHT_EXIT_OK : VHT_EXIT_FAILED;
}

int Image(const VhtCommand& command, const char* keyPath, const std::vector<const char*>& names) {
    if (!keyPath)
        return VhtUsageError(command, VHT_MSG_REQUIRED, "--key");
    if (names.size() != 2)
        return VhtUsageError(command, names.size() < 2 ? VHT_MSG_TOO_FEW : VHT_MSG_TOO_MANY);
    // Checked before the key is read, so a refusal returns with no secret in memory.
    if (!VhtCheckOutput(names[1], {names[0], keyPath}))
        return VHT_EXIT_FAILED;
    uint8_t secretKey[OS_PATCH_SECRET_KEY_BYTES];
    if (!ReadKey(keyPath, secretKey, sizeof(secretKey)))
        return VHT_EXIT_FAILED;
    VhtBuffer image;
    // The limit leaves room for what signing adds, keeping the signed file within
    // VHT_MAX_FILE_BYTES. A failed read only clears ok, because the secret key must still be wiped
    // below.
    bool ok = VhtReadFile(names[0], &image, VHT_MAX_FILE_BYTES - OS_PATCH_SIGNED_EXTRA);
    TArray<uint8_t> signedImage;
    if (ok && !OsPatchSign(image.data, image.bytes, secretKey, &signedImage)) {
        VhtError(VHT_MSG_NO_CRYPTO);
        ok = false;
    }
    OsSecureZero(secretKey, sizeof(secretKey));
    ok = ok && VhtWriteFile(names[1], signedImage.Ptr(), signedImage.Count());
    return ok ? VHT_EXIT_OK : VHT_EXIT_FAILED;
}

int Verify(const VhtCommand& command, const char* keyPath, const std::vector<const char*>& names) {
    if (!keyPath)
        return VhtUsageError(command, VHT_MSG_REQUIRED, "--key");
    if (names.size() != 1)
        return VhtUsageError(command, names.empty() ? VHT_MSG_TOO_FEW : VHT_MSG_TOO_MANY);
    uint8_t publicKey[OS_PATCH_KEY_BYTES];
    VhtBuffer image;
    // The key is read first; if it is malformed, the image is not read at all.
    if (!ReadKey(keyPath, publicKey, sizeof(publicKey)) || !VhtReadFile(names[0], &image))
        return VHT_EXIT_FAILED;
    size_t imageBytes = 0;
    if (!OsPatchVerify(image.data, image.bytes, publicKey, &imageBytes)) {
        VhtError(VHT_MSG_BAD_SIGNATURE, names[0], keyPath);
        return VHT_EXIT_FAILED;
    }
    std::printf("%s: good signature (%zu bytes of image)\n", names[0], imageBytes);
    return VHT_EXIT_OK;
}

}  // namespace

int VhtSignMain(int argc, char** argv) {
    const VhtCommand& command = VhtFindCommand("sign");
    // An option in the subcommand's place, such as "--key", counts as a missing subcommand; a lone
    // "-" passes here and is reported as unknown below.
    if (argc < 2 || (argv[1][0] == '-' && argv[1][1]))
        return VhtUsageError(command, VHT_MSG_NO_SUBCOMMAND);
    const char* sub = argv[1];
    bool keygen = !std::strcmp(sub, "keygen");
    // Rejecting other names here lets the last return assume verify.
    if (!keygen && std::strcmp(sub, "image") && std::strcmp(sub, "verify"))
        return VhtUsageError(command, VHT_MSG_UNKNOWN_SUBCOMMAND, sub);
    const char* keyPath = nullptr;
    std::vector<const char*> names;
    // Shifting by one puts the subcommand where the program name would be. keygen gets an empty
    // option list; for the others keyPath stays null when --key is absent, which Image and Verify
    // test.
    int rc = keygen ? VhtParseArgs(command, argc - 1, argv + 1, {}, &names)
                    : VhtParseArgs(command, argc - 1, argv + 1, {{"--key", &keyPath}}, &names);
    if (rc)
        return rc;
    if (keygen)
        return KeyGen(command, names);
    if (!std::strcmp(sub, "image"))
        return Image(command, keyPath, names);
    return Verify(command, keyPath, names);
}
