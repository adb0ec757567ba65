// Small shared services of the network client, all plain functions without a
// context object: the login digest that proves knowledge of an account
// password without sending it, the process-wide random pool that supplies key
// material and nonces, and the rules of which districts (game server
// instances) of which territory and language a client may join.
//
// Invariants:
// - The digests are SHA-1 in the program's digest form (Base/Crypt/CptSha.h):
//   the five chaining words, each little-endian. The servers check them in
//   the same form.
// - The random pool is 20 bytes of process-wide state, zero at start, never
//   reset and never saved. Every draw stirs in the clocks, two I/O counters
//   and 20 bytes of the operating system's random source, so every key value
//   and nonce drawn from it is unpredictable even when the caller's buffer
//   holds nothing. Concurrent draws may interleave their word updates; that
//   only mixes the words differently.
// - Neither hash keeps the password: callers keep the digest only.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr unsigned LOGIN_DIGEST_BYTES = 20;
constexpr unsigned LOGIN_PASSWORD_MAX_CHARS = 100;  // characters of the password that are hashed
constexpr unsigned LOGIN_NAME_MAX_CHARS = 63;       // characters of the login name that are hashed

// The digest of `password` for the login name `name` (both zero-terminated
// UTF-16): SHA-1 over the password (case kept) followed by the name with
// ASCII letters lower-cased, each character as two bytes, low byte first.
void HashLoginPassword(const char16_t* name, const char16_t* password,
                       uint8_t digest[LOGIN_DIGEST_BYTES]);

// The proof sent for a session: SHA-1 over the nonce and the session value
// (4 bytes each, little-endian) and the 20 digest bytes.
void HashLoginProof(uint32_t nonce, uint32_t sessionValue, const uint8_t digest[LOGIN_DIGEST_BYTES],
                    uint8_t proof[LOGIN_DIGEST_BYTES]);

// Fills `bytes` bytes at buffer with random bytes. The buffer's current
// content is stirred into the pool first, so a caller may pre-fill it with
// extra entropy; it must be readable. Fewer than 20 bytes get all 20 digest
// bytes folded in; more are drawn 20 at a time, so the output never repeats
// a digest.
void RandomPoolGet(size_t bytes, void* buffer);
// Fills 4 bytes (a generator seed) the same way.
void RandomPoolGetSeed(void* buffer4);

// Districts. A territory is the account's small territory number (0..6);
// DISTRICT_TERRITORY_ANY as `other` asks whether any shared district fits.
constexpr int DISTRICT_TERRITORY_ANY = -2;
constexpr unsigned DISTRICT_TERRITORIES = 7;
constexpr unsigned DISTRICT_MULTILINGUAL_REGION =
    2;  // the one region with several district languages

bool DistrictTerritoryIsCompatible(int territory, int other);
// The language itself when the region offers it, else 0 (English).
unsigned DistrictGetLanguage(unsigned region, unsigned language);
// The region's district languages and their count (7 for region 2, else 1).
const unsigned* DistrictGetLanguages(unsigned region, unsigned* count);
