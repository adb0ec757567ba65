// Sound categories and the volume conversions of the sound subsystem.
//
// Categories group sounds for mixing: a volume offset, an environment send
// level, a range of simultaneous 3-D voices that shrinks under load, a
// default sound type and a positioning mode; any can be soloed or muted.
// They come from the category file, an ini-style profile whose sections are
// the categories (keys "Volume", "Effects", "MaxSounds", "MinSounds",
// "SoundType", "3DMode", "Solo", "Mute"), read once before SndInitialize.
// A section name is at most seven characters and folds into a 32-bit id
// (SndCategoryId); jam and kam, for one, share an id, the later section
// overwriting the earlier.
//
// Invariants:
// - Records live until SndCategoryFreeAll (sound-system shutdown); a
//   pointer from SndCategoryFind stays valid until then.
// - Values read from the file are held to their ranges (a value outside is
//   logged and clamped): volumes -10000..0, sound type 0..4, 3-D mode 0..2,
//   voices 0..SND_CATEGORY_MAX_VOICES with min <= max.
// - The current limit is 0 for a muted category and, while any category is
//   solo, for every category that is not; otherwise it follows the load
//   factor between min and max, moving only by steps of more than 1.
// - Everything runs on the sound system's thread.
#pragma once

#include <cstdint>

// Sounds without a category, and music.
constexpr uint32_t SND_CATEGORY_DEFAULT = 0xd2fa8d3f;
constexpr uint32_t SND_CATEGORY_MUSIC = 0x300a2b5b;
constexpr uint32_t SND_CATEGORY_MAX_VOICES = 256;
constexpr uint32_t SND_CATEGORY_NAME_BYTES = 8;

class SndCategory {
public:
    int32_t GetVolume() const {
        return m_volume;
    }
    int32_t GetEffects() const {
        return m_effects;
    }
    // The current limit of 3-D voices.
    uint32_t GetMaxSounds() const {
        return m_limit;
    }
    uint32_t GetNumPlaying() const {
        return m_playing;
    }
    void IncPlaying() {
        ++m_playing;
    }
    void DecPlaying();
    uint32_t GetSoundType() const {
        return m_soundType;
    }
    uint32_t Get3dMode() const {
        return m_3dMode;
    }
    uint32_t GetSolo() const {
        return m_solo;
    }
    uint32_t GetMute() const {
        return m_mute;
    }
    const char* GetName() const {
        return m_name;
    }
    uint32_t GetId() const {
        return m_id;
    }

private:
    friend struct SndCategoryAccess;
    uint32_t m_id = 0;
    uint32_t m_playing = 0;
    int32_t m_volume = 0;
    int32_t m_effects = 0;
    uint32_t m_max = 0;
    uint32_t m_limit = 0;
    uint32_t m_min = 0;
    uint32_t m_soundType = 0;
    uint32_t m_3dMode = 0;
    uint32_t m_solo = 0;
    uint32_t m_mute = 0;
    char m_name[SND_CATEGORY_NAME_BYTES] = {};
};

// The id of a section name: its first seven characters, each of 'a'..'z' a
// digit of base 23 (j/k, q/v and x/z folded together), anything else 0.
uint32_t SndCategoryId(const char16_t* name);

// Reads the category file (a path or an archive file's id path). Null or
// empty: no file. A file that cannot be read is logged and counts as none.
void SndLoadCategories(const char16_t* path);
// The category of the id; an unknown id gives the default category, created
// on demand (4..12 voices starting at 8 without a file, silent with one).
SndCategory* SndCategoryFind(uint32_t id);
// Every category's limit from the load factor (0..1).
void SndCategoryRecomputeLimits(float loadFactor);
// Frees every category; the next load starts afresh.
void SndCategoryFreeAll();

// Linear 0..1 to hundredths of a decibel (-10000 below 0.01) and back. The
// caller clamps: a value outside 0..1 is a contract violation.
int32_t SndLinearToHundredths(float linear);
float SndHundredthsToLinear(int32_t hundredths);
