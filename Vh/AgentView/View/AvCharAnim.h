// Character animation data: which sequence of a model plays an animation
// with a weapon set. A sequence key is 23 x code + the weapon set's letter
// index - 0x20000000 (mod 2^32); an animation names up to two base codes,
// each with the alternatives of the sequence fallback (AvSeqFallback), and
// each weapon set a fallback order of eight weapon sets.
//
// One record per model file, shared and reference counted: the model's
// sequence keys as sorted runs {key, first sequence, count}, a cache of
// resolved (weapon set, animation) pairs, the special idle keys of
// character models and the sorted attach-point keys. A record that no view
// uses stays cached (idle) for a minute; a purge runs at most every 15 s.
//
// Invariants:
// - Lookups binary-search the runs, so the runs are sorted by key once built
//   (a key split over two runs of the model keeps its first run).
// - A model with 65536 runs or more (downloaded data) gets an empty record:
//   every animation resolves to none, with one log line naming the file.
// - A resolve is searched once per (weapon set, animation); a miss is cached.
// - Game thread only.
#pragma once

#include "Engine/Model/ModelServices.h"

#include <cstdint>

namespace IAgentView {

constexpr uint32_t CHAR_ANIMATIONS = 63;
constexpr uint32_t CHAR_ANIM_NONE = 63;
constexpr uint32_t CHAR_WEAPON_SETS = 12;
constexpr uint32_t CHAR_ANIM_HASH_NONE = 0xFFFFFFFF;
constexpr uint32_t CHAR_ANIM_RECORD_MAX_RUNS = 1u << 16;
constexpr uint32_t CHAR_ANIM_IDLE_MS = 60000;
constexpr uint32_t CHAR_ANIM_PURGE_MS = 15000;

// One row of the animation table: the default and fallback hashes (base
// codes), the priority, the data word (bit 0: only the weapon set's own
// letter on the first attempt), the bits the animation holds in the view's
// animation flags while it plays, sets when it starts and keeps, and the
// model's play flags.
struct CharAnimRow {
    uint32_t hash;
    uint32_t fallback;
    uint32_t priority;
    uint32_t data;
    uint32_t state;
    uint32_t entry;
    uint32_t keep;
    uint32_t play;
};
extern const CharAnimRow s_charAnimations[CHAR_ANIMATIONS];

class CCharAnimData;

// The letter index of a weapon-set letter and the sequence key of a code.
int32_t AvCharAnimLetterIndex(char letter);
char AvCharAnimWeaponLetter(uint32_t weaponSet);
uint32_t AvCharAnimKey(uint32_t code, uint32_t weaponSet);

// The record of the model's file: the cached one (another reference) or a
// new one with two references (the caller's and the cache's).
CCharAnimData* AvCharAnimGet(HModel model, bool character);
// The same from the key lists themselves (sequence keys in sequence order,
// attach-point keys in any order); the model form reads them from the model.
CCharAnimData* AvCharAnimGetKeys(const char16_t* fileName, const uint32_t* seqKeys,
                                 uint32_t seqCount, const uint32_t* pointKeys, uint32_t pointCount,
                                 bool character);
void AvCharAnimRelease(CCharAnimData* data);
// False, key CHAR_ANIM_HASH_NONE and index 0 when no sequence plays it.
bool AvCharAnimResolve(CCharAnimData* data, uint32_t weaponSet, uint32_t animation, uint32_t* key,
                       int32_t* seqIndex);
// The code with the weapon set's letter, those of the second and third of
// its fallbacks, then letter u; false and 0 when none is present.
bool AvCharAnimFind(CCharAnimData* data, uint32_t weaponSet, uint32_t code, int32_t* seqIndex);
uint32_t AvCharAnimRandomSpecial(CCharAnimData* data);  // CHAR_ANIM_HASH_NONE: none
bool AvCharAnimHasKey(CCharAnimData* data, uint32_t key);
// The bits an animation sets, and those it clears (given the animation it
// replaces, CHAR_ANIM_NONE for none).
void AvCharAnimFlags(uint32_t animation, uint32_t other, uint32_t* setBits, uint32_t* clearBits);
// Releases every cached record (each must be held by the cache alone).
void AvCharAnimShutdown();

// Diagnostics: the cached records, the users of a record, and the key
// searches made since start.
unsigned AvCharAnimCachedCount();
unsigned AvCharAnimUsers(const CCharAnimData* data);
uint64_t AvCharAnimSearches();

}  // namespace IAgentView
