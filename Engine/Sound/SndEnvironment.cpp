// Listener environment presets (SndEnvironment.h).
#include "Engine/Sound/SndEnvironment.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Profile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Tells how the four bytes of a word are to be read. Values travel as float in either case and
// become an integer again only when stored.
enum class EWord { Int, Float };

// One word of the record: its key (a pan key names three words, by value
// position), type, default and range.
struct WordSpec {
    const char16_t* key;
    // Picks one value of a key that holds several: the three ReflectionsPan rows read positions 0,
    // 1 and 2 of the same key.
    unsigned position;
    EWord type;
    float def;
    float min;
    float max;
};

// Row i describes word i of SndEnvironment, so the rows must stay in the order of the record's
// fields. A swapped row would still compile but would put a value, perhaps of the wrong type, into
// another field.
constexpr WordSpec WORDS[23] = {
    {u"RoomEffect", 0, EWord::Int, -1000, -10000, 0},
    {u"RoomEffectHF", 0, EWord::Int, -100, -10000, 0},
    {u"RoomEffectLF", 0, EWord::Int, 0, -10000, 0},
    {u"RoomRolloffFactor", 0, EWord::Float, 0.0f, 0.0f, 10.0f},
    {u"DecayTime", 0, EWord::Float, 1.49f, 0.1f, 20.1f},
    {u"DecayHFRatio", 0, EWord::Float, 0.83f, 0.1f, 2.0f},
    {u"DecayLFRatio", 0, EWord::Float, 1.0f, 0.1f, 2.0f},
    {u"Reflections", 0, EWord::Int, -2602, -10000, 1000},
    {u"ReflectionsDelay", 0, EWord::Float, 0.007f, 0.0f, 0.3f},
    {u"ReflectionsPan", 0, EWord::Float, 0, -1, 1},
    {u"ReflectionsPan", 1, EWord::Float, 0, -1, 1},
    {u"ReflectionsPan", 2, EWord::Float, 0, -1, 1},
    {u"EchoTime", 0, EWord::Float, 0.25f, 0.075f, 0.25f},
    {u"EchoDepth", 0, EWord::Float, 0.0f, 0.0f, 1.0f},
    {u"ModulationTime", 0, EWord::Float, 0.25f, 0.04f, 4.0f},
    {u"ModulationDepth", 0, EWord::Float, 0.0f, 0.0f, 1.0f},
    {u"Reverb", 0, EWord::Int, 200, -10000, 2000},
    {u"ReverbDelay", 0, EWord::Float, 0.011f, 0.0f, 1.0f},
    {u"ReverbPan", 0, EWord::Float, 1, -1, 1},
    {u"ReverbPan", 1, EWord::Float, 0, -1, 1},
    {u"ReverbPan", 2, EWord::Float, 0, -1, 1},
    {u"EnvironmentDiffusion", 0, EWord::Float, 0.0f, 0.0f, 1.0f},
    {u"AirAbsorptionHF", 0, EWord::Float, -5.0f, -100.0f, 0.0f},
};

// The record's words in order (ints and floats, both four bytes).
union Words {
    // Must stay the first member: Words{record} initialises the first member of the union.
    SndEnvironment record;
    uint32_t raw[23];
};

void SetWord(SndEnvironment* record, unsigned word, EWord type, float value) {
    Words words{*record};
    if (type == EWord::Int) {
        const auto v = int32_t(value);
        std::memcpy(&words.raw[word], &v, 4);
    } else {
        std::memcpy(&words.raw[word], &value, 4);
    }
    *record = words.record;
}

// The counterpart of SetWord. The integer ranges in WORDS stay within -10000..2000, which a float
// holds exactly, so a clamped word survives the round trip unchanged.
float GetWord(const SndEnvironment& record, unsigned word, EWord type) {
    Words words{record};
    if (type == EWord::Int) {
        int32_t v;
        std::memcpy(&v, &words.raw[word], 4);
        return float(v);
    }
    float v;
    std::memcpy(&v, &words.raw[word], 4);
    return v;
}

// The member pointer selects a column of WORDS, so one loop builds the default, minimum and
// maximum records.
SndEnvironment Build(float WordSpec::*field) {
    SndEnvironment record{};
    for (unsigned i = 0; i < 23; ++i)
        SetWord(&record, i, WORDS[i].type, WORDS[i].*field);
    return record;
}

const SndEnvironment s_default = Build(&WordSpec::def);
const SndEnvironment s_minimum = Build(&WordSpec::min);
const SndEnvironment s_maximum = Build(&WordSpec::max);
// In the order of the file's sections; a preset is known by its index here, as section names are
// not kept.
std::vector<SndEnvironment> s_presets;
// Limits the bad-index message in SndEnvironmentBlend to one until LoadProfile or
// SndEnvironmentClearPresets resets it.
bool s_badPresetLogged = false;

// Replaces the whole list with one preset per section. The result is false when there are no
// sections, and the list is then empty.
bool LoadProfile(HProfile profile) {
    s_presets.clear();
    s_badPresetLogged = false;
    HProfSectionEnum sections = ProfileEnumSections(profile);
    while (const char16_t* section = ProfileEnumNext(sections)) {
        SndEnvironment record{};
        for (unsigned i = 0; i < 23; ++i) {
            const WordSpec& spec = WORDS[i];
            // Integer keys pass through float so that one clamp serves both types. A RoomEffect of
            // 5000 is stored as 0, and one of -20000 as -10000.
            const float value =
                spec.type == EWord::Int
                    ? float(ProfileGetInt(profile, section, spec.key, int32_t(spec.def),
                                          spec.position))
                    : ProfileGetFloat(profile, section, spec.key, spec.def, spec.position);
            // Clamped before an integer word takes it (a float past the
            // i32 range does not convert).
            SetWord(&record, i, spec.type,
                    value == value ? std::clamp(value, spec.min, spec.max) : spec.def);
        }
        s_presets.push_back(record);
    }
    ProfileEnumClose(sections);
    return !s_presets.empty();
}

}  // namespace

// On failure the earlier presets are dropped too, so no index can reach a preset of the previous
// file. A file that reads well but has no sections also gives false, without a log line.
bool SndLoadEnvironments(const char16_t* path) {
    HProfile profile = ProfileCreate();
    // The path tests come first so that a null or empty path never reaches ProfileAddFile. The
    // profile already exists by then, so both ways out must close it.
    if (!path || !path[0] || !ProfileAddFile(profile, path) || ProfileReadFailed(profile)) {
        // An archive file-id path is named by its id, as every line names one.
        char16_t display[FILE_DISPLAY_NAME_CHARS] = u"";
        if (path)
            FileDisplayName(path, display, FILE_DISPLAY_NAME_CHARS);
        LogMsg(LOG_ERROR, u"Sound: Failed to load eax init file %s", display);
        s_presets.clear();
        ProfileClose(profile);
        return false;
    }
    const bool any = LoadProfile(profile);
    ProfileClose(profile);
    return any;
}

bool SndLoadEnvironmentsFromData(const void* data, size_t bytes) {
    HProfile profile = ProfileCreate();
    ProfileAddData(profile, data, bytes);
    // After a failed read LoadProfile does not run, and the list stays as it was.
    const bool any = !ProfileReadFailed(profile) && LoadProfile(profile);
    ProfileClose(profile);
    return any;
}

uint32_t SndEnvironmentPresetCount() {
    return uint32_t(s_presets.size());
}

// The pointer leads into s_presets, so the next load or clear invalidates it. An index past the
// end gives null.
const SndEnvironment* SndEnvironmentPreset(uint32_t index) {
    return index < s_presets.size() ? &s_presets[index] : nullptr;
}

void SndEnvironmentClearPresets() {
    s_presets.clear();
    s_badPresetLogged = false;
}

const SndEnvironment& SndEnvironmentDefault() {
    return s_default;
}
const SndEnvironment& SndEnvironmentMinimum() {
    return s_minimum;
}
const SndEnvironment& SndEnvironmentMaximum() {
    return s_maximum;
}

void SndEnvironmentClamp(SndEnvironment* environment) {
    for (unsigned i = 0; i < 23; ++i) {
        const WordSpec& spec = WORDS[i];
        // The comparison of value with itself fails only for NaN, which std::clamp could not bring
        // into range.
        float value = GetWord(*environment, i, spec.type);
        // A NaN from the file takes the default.
        value = value == value ? std::clamp(value, spec.min, spec.max) : spec.def;
        SetWord(environment, i, spec.type, value);
    }
}

// With effects off, only the three room levels change: roomEffect drops to its minimum, and the HF
// and LF words go to 0. The remaining words keep their defaults.
SndEnvironment SndEnvironmentBase(bool effectsOn) {
    SndEnvironment record = s_default;
    if (!effectsOn) {
        record.roomEffect = -10000;
        record.roomEffectHF = 0;
        record.roomEffectLF = 0;
    }
    return record;
}

// Starts from the minimum record and adds each preset's height above it, scaled by the source's
// weight. A single source of weight 1 gives back its preset; at weight 0.1 a roomEffect of -1000
// gives -10000 + 0.1 * 9000 = -9100. Without a usable source the result is false and *out is
// untouched.
bool SndEnvironmentBlend(const SndEnvironmentSource* sources, uint32_t count, SndEnvironment* out) {
    SndEnvironment blend = s_minimum;
    bool any = false;
    // Entries past SND_ENVIRONMENT_BLEND_MAX are ignored. A skipped entry still uses up one of
    // those places.
    for (uint32_t n = 0; n < count && n < SND_ENVIRONMENT_BLEND_MAX; ++n) {
        const SndEnvironmentSource& source = sources[n];
        if (source.preset < 0 || size_t(source.preset) >= s_presets.size()) {
            if (!s_badPresetLogged) {
                s_badPresetLogged = true;
                LogMsg(LOG_ERROR, "Sound: environment preset %d is not in the list of %u",
                       source.preset, unsigned(s_presets.size()));
            }
            continue;
        }
        any = true;
        const SndEnvironment& preset = s_presets[size_t(source.preset)];
        // Hundredths of a decibel to an amplitude factor: 0 gives 1, -2000 gives 0.1 and -4000
        // gives 0.01.
        const float weight = std::pow(10.0f, float(source.baseVolume) / 2000.0f);
        for (unsigned i = 0; i < 23; ++i) {
            const EWord type = WORDS[i].type;
            // Not negative, since loading has clamped each preset to at least the minimum; a
            // further source can therefore only raise a word.
            const float add = weight * (GetWord(preset, i, type) - GetWord(s_minimum, i, type));
            // An integer word takes the product truncated toward zero, held
            // within the i32 range until the clamp below.
            const float value =
                type == EWord::Int
                    ? std::clamp(GetWord(blend, i, type) + std::trunc(add), -2.0e9f, 2.0e9f)
                    : GetWord(blend, i, type) + add;
            SetWord(&blend, i, type, value);
        }
    }
    if (!any)
        return false;
    // Clamped once, after the last source, because sums can leave the range: two sources of weight
    // 1 with roomEffect -1000 reach 8000, which becomes 0.
    SndEnvironmentClamp(&blend);
    *out = blend;
    return true;
}

namespace {

// Like WordSpec but without key and position, as these words are not read from a profile.
struct SoundWordSpec {
    EWord type;
    float def;
    float min;
    float max;
};

// Entry i belongs to word i of SndSoundEnvironment, counted across and then down. Entry 6 covers
// the field named unused, declared uint32_t but filled here with the bits of a float.
constexpr SoundWordSpec SOUND_WORDS[12] = {
    {EWord::Int, 0, -10000, 1000},     {EWord::Int, 0, -10000, 0},
    {EWord::Int, 0, -10000, 1000},     {EWord::Int, 0, -10000, 0},
    {EWord::Float, 0.0f, 0.0f, 10.0f}, {EWord::Int, 0, -10000, 0},
    {EWord::Float, 1.5f, 0.0f, 10.0f}, {EWord::Float, 0.25f, 0.0f, 1.0f},
    {EWord::Int, 0, -10000, 0},        {EWord::Float, 0.25f, 0.0f, 1.0f},
    {EWord::Int, 0, -10000, 0},        {EWord::Float, 1.0f, 0.0f, 1.0f},
};

// Copies the record into plain words first; the static_assert on its size in SndDevice.h keeps the
// two equally long.
float GetSoundWord(const SndSoundEnvironment& record, unsigned word) {
    uint32_t raw[12];
    std::memcpy(raw, &record, sizeof raw);
    if (SOUND_WORDS[word].type == EWord::Int) {
        int32_t v;
        std::memcpy(&v, &raw[word], 4);
        return float(v);
    }
    float v;
    std::memcpy(&v, &raw[word], 4);
    return v;
}

void SetSoundWord(SndSoundEnvironment* record, unsigned word, float value) {
    uint32_t raw[12];
    std::memcpy(raw, record, sizeof raw);
    if (SOUND_WORDS[word].type == EWord::Int) {
        const auto v = int32_t(value);
        std::memcpy(&raw[word], &v, 4);
    } else {
        std::memcpy(&raw[word], &value, 4);
    }
    std::memcpy(record, raw, sizeof raw);
}

}  // namespace

// Zero in all words except 6 (1.5), 7 and 9 (0.25) and 11 (1.0).
SndSoundEnvironment SndSoundEnvironmentDefault() {
    SndSoundEnvironment record{};
    for (unsigned i = 0; i < 12; ++i)
        SetSoundWord(&record, i, SOUND_WORDS[i].def);
    return record;
}

// Works in place: a direct of 2000 becomes 1000, and a NaN in a float word becomes that word's
// default.
void SndSoundEnvironmentClamp(SndSoundEnvironment* environment) {
    for (unsigned i = 0; i < 12; ++i) {
        const SoundWordSpec& spec = SOUND_WORDS[i];
        const float value = GetSoundWord(*environment, i);
        SetSoundWord(environment, i,
                     value == value ? std::clamp(value, spec.min, spec.max) : spec.def);
    }
}

float SndOcclusionTargetGain(bool occluded, int64_t distanceSq) {
    if (!occluded)
        return 1.0f;
    // Grows with the square of the distance and stops at 1. The gain is thus 0.4 at the listener,
    // 0.35 at half the full distance (a quarter of the square) and 0.2 from there on out.
    const float far = std::min(1.0f, float(distanceSq) / 35942400.0f);
    return 0.4f - 0.2f * far;
}

// Moves by at most 0.5 per second and stops at the target without overshooting. From 1.0 towards
// 0.4, a step of 0.1 s gives 0.95, and the whole way takes 1.2 s.
float SndOcclusionStepGain(float current, float target, float seconds) {
    const float most = 0.5f * seconds;
    if (current < target)
        return std::min(target, current + most);
    return std::max(target, current - most);
}
