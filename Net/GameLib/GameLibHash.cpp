// The login digest and proof. See Net/GameLib/GameLib.h.
#include "Net/GameLib/GameLib.h"

#include "Base/Crypt/CptApi.h"
#include "Base/Rtl/Assert.h"

#include <cstring>

// Joins password and name with no separator, turns them into bytes and hashes those; the digest is
// what HashLoginProof later mixes with a nonce and a session value. Only the name is lower-cased,
// so "Bob" and "bob" give the same digest while a password in other case does not. Longer input is
// cut silently at the two limits.
void HashLoginPassword(const char16_t* name, const char16_t* password,
                       uint8_t digest[LOGIN_DIGEST_BYTES]) {
    ASSERT(name && password && digest);
    char16_t chars[LOGIN_PASSWORD_MAX_CHARS + LOGIN_NAME_MAX_CHARS];
    unsigned count = 0;
    for (unsigned i = 0; i < LOGIN_PASSWORD_MAX_CHARS && password[i]; ++i)
        chars[count++] = password[i];
    for (unsigned i = 0; i < LOGIN_NAME_MAX_CHARS && name[i]; ++i) {
        char16_t c = name[i];
        chars[count++] = (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c;
    }
    uint8_t bytes[sizeof(chars)];
    for (unsigned i = 0; i < count; ++i) {
        bytes[2 * i] = uint8_t(chars[i]);
        bytes[2 * i + 1] = uint8_t(chars[i] >> 8);
    }
    CptHash(CPT_ALGORITHM_SHA1, digest, 2 * size_t(count), bytes);
    // Both buffers held the password, and unlike a plain memset, explicit_bzero is not removed as
    // a dead store.
    explicit_bzero(chars, sizeof(chars));
    explicit_bzero(bytes, sizeof(bytes));
}

void HashLoginProof(uint32_t nonce, uint32_t sessionValue, const uint8_t digest[LOGIN_DIGEST_BYTES],
                    uint8_t proof[LOGIN_DIGEST_BYTES]) {
    ASSERT(digest && proof);
    uint8_t data[8 + LOGIN_DIGEST_BYTES];
    for (unsigned i = 0; i < 4; ++i) {
        data[i] = uint8_t(nonce >> (8 * i));
        data[4 + i] = uint8_t(sessionValue >> (8 * i));
    }
    memcpy(data + 8, digest, LOGIN_DIGEST_BYTES);
    CptHash(CPT_ALGORITHM_SHA1, proof, sizeof(data), data);
    explicit_bzero(data, sizeof(data));
}
