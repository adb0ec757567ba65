// libFuzzer target: the self-update's check of a downloaded executable (the
// image, its signature, the "VhSign01" trailer). Any bytes either fail the
// check without touching the image size, or pass with the image part's
// size; a key the bytes were not signed with never passes them; an image
// signed here passes, and any one byte changed in it fails. The update's tag
// is 32 hex digits for any bytes.
//
// Input: [mode u8][at u16][bytes...]. mode & 1: the bytes are an image that
// is signed with this run's key first, then byte `at` is flipped when
// mode & 2. Otherwise the bytes are checked as downloaded, against the key
// in their first 32 bytes and against this run's key.
#include "fuzz/FuzzUtil.h"

#include "Base/Os/Patch.h"

#include <algorithm>

namespace {

uint8_t s_public[OS_PATCH_KEY_BYTES];
uint8_t s_secret[OS_PATCH_SECRET_KEY_BYTES];

bool Check(const std::vector<uint8_t>& bytes, const uint8_t* key) {
    size_t image = 0x5eed;
    bool ok = OsPatchVerify(bytes.data(), bytes.size(), key, &image);
    FUZZ_CHECK(ok ? image == bytes.size() - OS_PATCH_SIGNED_EXTRA : image == 0x5eed);
    if (ok)
        FUZZ_CHECK(!std::memcmp(bytes.data() + image + OS_PATCH_SIGNATURE_BYTES, OS_PATCH_TRAILER,
                                OS_PATCH_TRAILER_BYTES));
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A key pair of this run only: no input can carry a signature under it.
    FUZZ_CHECK(OsPatchKeyPair(s_public, s_secret));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUtil::CInput input(data, size);
    uint8_t mode = input.U8();
    uint16_t at = input.U16();
    std::vector<uint8_t> bytes = input.Rest();

    if (mode & 1) {
        TArray<uint8_t> signedImage;
        FUZZ_CHECK(OsPatchSign(bytes.data(), bytes.size(), s_secret, &signedImage));
        std::vector<uint8_t> update(signedImage.Ptr(), signedImage.Ptr() + signedImage.Count());
        FUZZ_CHECK(update.size() == bytes.size() + OS_PATCH_SIGNED_EXTRA);
        FUZZ_CHECK(Check(update, s_public));
        if (mode & 2) {
            update[at % update.size()] ^= uint8_t(mode | 1);
            FUZZ_CHECK(!Check(update, s_public));
        }
    } else {
        uint8_t key[OS_PATCH_KEY_BYTES] = {};
        if (!bytes.empty())
            std::memcpy(key, bytes.data(), std::min(bytes.size(), sizeof(key)));
        Check(bytes, key);
        FUZZ_CHECK(!Check(bytes, s_public));
        // A cut anywhere leaves no signed image either.
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + at % (bytes.size() + 1));
        FUZZ_CHECK(!Check(cut, s_public));
    }

    char tag[OS_PATCH_TAG_CHARS + 1];
    OsPatchTag(bytes.data(), bytes.size(), tag);
    for (size_t i = 0; i < OS_PATCH_TAG_CHARS; ++i)
        FUZZ_CHECK((tag[i] >= '0' && tag[i] <= '9') || (tag[i] >= 'a' && tag[i] <= 'f'));
    FUZZ_CHECK(tag[OS_PATCH_TAG_CHARS] == 0);
    FuzzUtil::DrainLog();
    return 0;
}
