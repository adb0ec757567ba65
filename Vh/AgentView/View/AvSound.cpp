// Agent sounds: which file a blow, a footstep, a splash, a swing, a whoosh,
// a combo or an item plays, and playing it as a positioned one-shot. See
// Vh/AgentView/View/AvModules.h.
//
// Owns the hit-sound table, the hit-rate window (the crowd layer joins busy
// fights) and the scratch list of a model's sound files.
//
// Invariants:
// - Sounds whose script variables are set after the play are held until the
//   variables are in (SND_FLAG_HELD, SndStart) and their handle is released
//   at once: they play on by themselves.
// - Archive files and model sound keys only ever give "no sound": a key the
//   model lacks, a file id of 0 or an index past a table plays nothing.
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Rand.h"
#include "Engine/Model/MdlInterface.h"
#include "Engine/Sound/Snd.h"
#include "Vh/AgentView/View/AvGhost.h"
#include "Vh/AgentView/View/AvModules.h"
#include "Vh/AgentView/View/AvView.h"

#include <bit>

namespace IAgentView {

namespace {

constexpr uint32_t HIT_KINDS = 15;
constexpr uint32_t HIT_TABLE_KINDS = 7;  // kinds 1..7 have files per target bit
constexpr uint32_t TARGET_BITS = 10;

// File ids by hit kind 1..7 (rows) and target bit 0..9.
constexpr uint32_t s_hitSounds[HIT_TABLE_KINDS][TARGET_BITS] = {
    {79815, 87269, 79822, 79828, 175198, 89729, 79839, 79840, 175204, 79839},
    {78310, 111855, 78332, 78343, 175210, 111855, 78354, 78522, 175214, 78354},
    {78959, 78970, 78981, 78986, 175220, 111856, 79008, 79019, 175221, 79008},
    {175238, 175249, 175260, 175271, 175272, 175283, 175294, 175300, 175311, 175294},
    {205556, 205567, 205578, 205589, 205590, 205601, 205612, 205623, 205634, 205612},
    {205645, 205656, 205667, 205678, 205679, 205690, 205701, 205712, 205723, 205701},
    {80405, 79041, 79050, 79504, 175316, 111857, 79085, 79096, 175320, 79085},
};
constexpr uint32_t HIT_CROWD[HIT_KINDS] = {0, 0, 78952, 78953, 175227, 205545, 0, 35027};
constexpr uint32_t HIT_DEFAULT[HIT_KINDS] = {
    0, 0, 0, 0, 0, 0, 0, 0, 111858, 107746, 111859, 107738, 111861, 107742, 111860};
// Hit kind 0 asks the struck model: two keys per target bit, then the common one.
constexpr uint32_t HIT_MODEL_KEYS[TARGET_BITS][2] = {
    {0x301369ce, 0x314ac299}, {0x34bcbf43, 0x33d97c67}, {0x3002959e, 0x314ac299},
    {0x32f8e42d, 0x4c0ec2ab}, {0x3732db6d, 0x32f8e42d}, {0x33d97c67, 0x34bcbf43},
    {0x4c0ec2ab, 0x32f8e42d}, {0x314ac299, 0x301369ce}, {0x300f55e9, 0x314ac299},
    {0x4c0ec2ab, 0x32f8e42d},
};
constexpr uint32_t HIT_MODEL_FALLBACK_KEY = 0x371374d6;
constexpr uint32_t HIT_MODEL_TABLE_KIND = 3;
constexpr uint32_t HIT_CROWD_FROM = 16;
constexpr uint32_t HIT_CROWD_ONE_IN = 6;
constexpr uint32_t HIT_VAR_A = 0xd2064289;
constexpr uint32_t HIT_VAR_B = 0xd204d98e;

// Footstep keys by (tile type - 1) x 20 + gait x 2 + foot - 2. Only the
// first tile's first gait is known; the others stay 0 (no footstep sound)
// until the models' keys are filled in.
constexpr uint32_t FOOTSTEP_KEYS = 240;
constexpr uint32_t FOOTSTEP_KEY_TABLE[FOOTSTEP_KEYS] = {0xd5197425, 0xd51974af};

// Splash files for step kind 1 and 0, by the first surface flag set.
constexpr uint32_t SPLASH_FLAGS[4] = {0x20, 0x2, 0x200, 0x40};
constexpr uint32_t SPLASH_FILES[2][4] = {
    {230139, 230040, 230106, 230073},  // step kind 0
    {230128, 230029, 230095, 230062},  // step kind 1
};

constexpr uint32_t SWING_KEYS[] = {0x300f0aa8, 0xc0933155, 0x9d240aa8,
                                   0x4fa575c2, 0x7f99cf5d, 0x3282286f};
constexpr uint32_t EFFECT_FILES[SOUND_EFFECTS] = {230194};
constexpr uint32_t WHOOSH_FILE = 301114;
constexpr uint32_t WHOOSH_VAR_MS = 0xf604410c;
constexpr uint32_t COMBO_FILE = 276806;
constexpr uint32_t COMBO_VAR_A = 0x590ba63d;
constexpr uint32_t COMBO_VAR_C = 0x590bc47e;
constexpr uint32_t COMBO_VAR_B_BIT = 0x590bc668;

// One-shots go without a handle; sounds with variables or a caller keep one.
constexpr uint32_t FLAGS_ONE_SHOT = SND_TYPE_EFFECT | SND_FLAG_NO_HANDLE;
constexpr uint32_t FLAGS_HANDLED = SND_TYPE_EFFECT;

constexpr float HIT_BUCKET_SECONDS = 1.5f;
constexpr uint32_t HIT_BUCKETS = 4;

// The hit-rate window: hits counted in four buckets from its start.
struct HitWindow {
    uint32_t counts[HIT_BUCKETS];
    uint32_t cursor;
    uint32_t total;
    double start;
    float bucket;
    float perSecond;
};
HitWindow s_hitWindow = {{}, 0, 0, 0, 0.25f, 4.0f};

TArray<const char16_t*> s_reusableFileArray;

uint32_t Flags(uint32_t base, bool important) {
    return important ? base | SND_FLAG_PRIORITY : base;
}

void PlayOneShot(uint32_t fileId, const Coord3f& at, float distance, bool important) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    SndPlay3d(path, Flags(FLAGS_ONE_SHOT, important), &at, distance);
}

void PlayOneShot(const char16_t* path, const Coord3f& at, bool important) {
    SndPlay3d(path, Flags(FLAGS_ONE_SHOT, important), &at, 0);
}

// A held sound of a file: its variables go in before SndStart.
HSound PlayHeld(const char16_t* path, const Coord3f& at, float distance, bool important) {
    return SndPlay3d(path, Flags(FLAGS_HANDLED, important) | SND_FLAG_HELD, &at, distance);
}

HSound PlayHeld(uint32_t fileId, const Coord3f& at, float distance, bool important) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return PlayHeld(path, at, distance, important);
}

void StartAndRelease(HSound sound) {
    if (!sound)
        return;
    SndStart(sound);
    HandleClose(HandleFrom(sound));
}

// Counts a hit; answers the hits in the window, this one included.
uint32_t CountHit() {
    HitWindow& w = s_hitWindow;
    const double now = TriggerGetClock();
    uint32_t n = 0;
    if (now - w.start >= double(HIT_BUCKETS) * w.bucket) {
        for (uint32_t& count : w.counts)
            count = 0;
        w.total = 0;
        w.cursor = 0;
        w.start = now;
    } else {
        n = uint32_t((now - w.start) * w.perSecond);
        if (n >= HIT_BUCKETS) {
            for (uint32_t slide = n - (HIT_BUCKETS - 1); slide; --slide) {
                w.total -= w.counts[w.cursor];
                w.counts[w.cursor] = 0;
                w.start += w.bucket;
                w.cursor = (w.cursor + 1) % HIT_BUCKETS;
            }
            n = HIT_BUCKETS - 1;
        }
    }
    ++w.counts[(w.cursor + n) % HIT_BUCKETS];
    return ++w.total;
}

uint32_t TableFile(uint32_t kind, uint32_t bit) {
    if (kind < 1 || kind > HIT_TABLE_KINDS || bit >= TARGET_BITS)
        return 0;
    return s_hitSounds[kind - 1][bit];
}

// A projectile that lands in time sounds its model's first swing sound.
void ProjectileLanded(HModel model, const Coord3f& at) {
    if (HSound sound = AvPlaySwing(model, 0, at, false))
        HandleClose(HandleFrom(sound));
}

}  // namespace

void AvSoundInit() {
    s_hitWindow = {{}, 0, 0, 0, HIT_BUCKET_SECONDS, 1.0f / HIT_BUCKET_SECONDS};
    AvProjSetLandProc(ProjectileLanded);
}

void AvSoundShutdown() {
    AvProjSetLandProc(nullptr);
    s_reusableFileArray.SetAlloc(0, 0);
}

const char16_t* AvPickModelSound(HModel model, uint32_t key) {
    ASSERT_TEXT(!s_reusableFileArray.Count(), "!s_reusableFileArray.Count()");
    if (!model || !key)
        return nullptr;
    ModelGetSoundFiles(model, key, &s_reusableFileArray);
    const char16_t* file = nullptr;
    if (s_reusableFileArray.Count() == 1)
        file = s_reusableFileArray[0];
    else if (s_reusableFileArray.Count() > 1)
        file = s_reusableFileArray[RandomGetUnsigned() % s_reusableFileArray.Count()];
    s_reusableFileArray.Trim(0);
    return file;
}

void AvPlayHitSound(HModel model, uint32_t hitKind, uint32_t targetMask, const Coord3f& position,
                    float distance, bool flagA, bool flagB, bool important) {
    const uint32_t total = CountHit();
    if (hitKind < HIT_KINDS && HIT_CROWD[hitKind] && total >= HIT_CROWD_FROM &&
        RandomGetUnsigned() % HIT_CROWD_ONE_IN == 0)
        PlayOneShot(HIT_CROWD[hitKind], position, distance, false);

    ASSERT_TEXT(targetMask, "targets");
    uint32_t mask = targetMask;
    const auto bits = uint32_t(std::popcount(mask));
    if (bits > 1)
        for (uint32_t clear = RandomGetUnsigned() % bits; clear; --clear)
            mask &= mask - 1;
    const auto bit = uint32_t(std::countr_zero(mask));

    HSound sound = nullptr;
    if (hitKind == 0) {
        const char16_t* path = nullptr;
        if (bit < TARGET_BITS)
            for (uint32_t key : HIT_MODEL_KEYS[bit])
                if (!path)
                    path = AvPickModelSound(model, key);
        if (!path)
            path = AvPickModelSound(model, HIT_MODEL_FALLBACK_KEY);
        if (path) {
            sound = PlayHeld(path, position, distance, important);
        } else if (const uint32_t file = TableFile(HIT_MODEL_TABLE_KIND, bit)) {
            sound = PlayHeld(file, position, distance, important);
        }
    } else if (hitKind < HIT_KINDS) {
        uint32_t file = TableFile(hitKind, bit);
        if (!file)
            file = HIT_DEFAULT[hitKind];
        if (file)
            sound = PlayHeld(file, position, distance, important);
    }
    if (!sound)
        return;
    if (flagA)
        SndSetSoundVar(sound, HIT_VAR_A, 1);
    if (flagB)
        SndSetSoundVar(sound, HIT_VAR_B, 1);
    StartAndRelease(sound);
}

void AvPlayFootstep(HModel model, uint32_t foot, uint32_t gait, uint32_t tileType,
                    const Coord3f& position, bool important) {
    ASSERT_TEXT(tileType, "tileType");
    if (!gait)
        gait = 2;
    const uint64_t index = uint64_t(tileType - 1) * 20 + uint64_t(gait) * 2 + foot - 2;
    if (index >= FOOTSTEP_KEYS)
        return;
    if (const char16_t* path = AvPickModelSound(model, FOOTSTEP_KEY_TABLE[index]))
        PlayOneShot(path, position, important);
}

void AvPlaySplash(uint32_t stepKind, uint32_t surfaceFlags, const Coord3f& position,
                  bool important) {
    const uint32_t quality = SndGetQuality();
    if (quality < 1 || (quality < 2 && !important))
        return;
    const uint32_t set = stepKind == 1 ? 1 : 0;
    for (uint32_t i = 0; i < 4; ++i)
        if (surfaceFlags & SPLASH_FLAGS[i]) {
            PlayOneShot(SPLASH_FILES[set][i], position, 0, important);
            return;
        }
}

HSound AvPlaySwing(HModel model, uint32_t swingKind, const Coord3f& position, bool important) {
    if (!model || swingKind >= std::size(SWING_KEYS))
        return nullptr;
    const char16_t* path = AvPickModelSound(model, SWING_KEYS[swingKind]);
    return path ? SndPlay3d(path, Flags(FLAGS_HANDLED, important), &position, 0) : nullptr;
}

void AvPlayWhoosh(float seconds, const Coord3f& from, const Coord3f& to, bool important) {
    const Coord3f at{from.x + (to.x - from.x) * 0.9f, from.y + (to.y - from.y) * 0.9f,
                     from.z + (to.z - from.z) * 0.9f};
    HSound sound = PlayHeld(WHOOSH_FILE, at, 0, important);
    if (!sound)
        return;
    const auto ms = int32_t((seconds - 0.22f) * 1000.0f);
    SndSetSoundVar(sound, WHOOSH_VAR_MS, ms > 100 ? ms : 100);
    StartAndRelease(sound);
}

void AvPlayCombo(uint32_t a, uint32_t b, uint32_t c, const Coord3f& position, bool important) {
    HSound sound = PlayHeld(COMBO_FILE, position, 0, important);
    if (!sound)
        return;
    SndSetSoundVar(sound, COMBO_VAR_A, int32_t(a));
    SndSetSoundVar(sound, COMBO_VAR_C, int32_t(c));
    SndSetSoundVar(sound, COMBO_VAR_B_BIT, b ? int32_t(std::bit_width(b) - 1) : 0);
    StartAndRelease(sound);
}

void AvPlayEffectSound(uint32_t effect, const Coord3f& position, bool important) {
    ASSERT_TEXT(effect < SOUND_EFFECTS, "effect < SOUND_EFFECTS");
    PlayOneShot(EFFECT_FILES[effect], position, 0, important);
}

HSound AvPlayFileSound(uint32_t fileId, const Coord3f& position, bool important) {
    if (!fileId)
        return nullptr;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return SndPlay3d(path, Flags(FLAGS_HANDLED, important), &position, 0);
}

uint32_t AvSkillTypeToSoundKind(uint32_t type) {
    switch (type) {
        case 3:
            return 9;
        case 4:
            return 12;
        case 5:
            return 13;
        case 6:
            return 8;
        case 7:
        case 13:
            return 10;
        case 8:
            return 14;
        case 11:
            return 11;
        default:
            return 3;
    }
}

}  // namespace IAgentView
