// Sound categories and the volume conversions. See Engine/Sound/SndCategory.h.
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Profile.h"
#include "Base/Rtl/Str.h"
#include "Engine/Sound/SndCategory.h"

#include <cmath>
#include <new>

// Builds the table of sound categories from a profile file, works out how many sounds each may
// play at the current load, and converts between linear gain and hundredths of a decibel. Loading
// turns each section name into an id, finds or creates that table entry and fills it with
// range-checked values. Lookups hand out pointers to the table's own entries, which stay valid
// until SndCategoryFreeAll. The limits depend on the last load factor and a global solo flag, both
// kept between calls, so a category loaded later starts from the same conditions.
struct SndCategoryAccess {
    // A category as the table holds it.
    struct Entry : SndCategory, THashKeyVal<uint32_t> {
        THashLink<Entry> link;
    };
    static Entry* Create(uint32_t id) {
        auto* entry = new (MEM_ALLOC(sizeof(Entry), 0)) Entry;
        entry->m_id = id;
        entry->SetKey(id);
        return entry;
    }
    static void Set(SndCategory* c, int32_t volume, int32_t effects, uint32_t max, uint32_t min,
                    uint32_t type, uint32_t mode, uint32_t solo, uint32_t mute) {
        c->m_volume = volume;
        c->m_effects = effects;
        c->m_max = max;
        c->m_limit = max;
        c->m_min = min;
        c->m_soundType = type;
        c->m_3dMode = mode;
        c->m_solo = solo;
        c->m_mute = mute;
    }
    static void SetName(SndCategory* c, const char16_t* name) {
        for (unsigned i = 0; i < SND_CATEGORY_NAME_BYTES - 1 && name[i]; ++i)
            c->m_name[i] = name[i] < 0x80 ? char(name[i]) : '?';
    }
    // Mute wins over solo, and either rule sets the limit to 0 at once. Otherwise the limit lies
    // between minimum and maximum in proportion to the load. The unsigned subtraction needs m_min
    // <= m_max, which LoadSection ensures.
    static void Recompute(SndCategory* c, float load, bool globalSolo) {
        if ((globalSolo && !c->m_solo) || c->m_mute) {
            c->m_limit = 0;
            return;
        }
        const float v = float(c->m_min) + float(c->m_max - c->m_min) * load;
        const uint32_t limit = uint32_t(std::lround(v));
        // A change of one is ignored so that small load changes don't make the limit flicker. With
        // 4..12 and a limit of 8, load 0.6 gives 9 and is ignored, while 0.7 gives 10 and is
        // taken.
        if (limit > c->m_limit + 1 || limit + 1 < c->m_limit)
            c->m_limit = limit;
    }
};

namespace {

using Entry = SndCategoryAccess::Entry;

THash<Entry> s_categories{&Entry::link};
bool s_fileMissing = true;  // until a file is read
// Set by any solo section; only SndCategoryFreeAll clears it.
bool s_globalSolo = false;
float s_lastLoad = 1.0f;

// The table is hashed by the id itself.
SndCategory* Lookup(uint32_t id) {
    return s_categories.Find(id, id);
}

SndCategory* FindOrCreate(uint32_t id) {
    if (SndCategory* found = Lookup(id))
        return found;
    Entry* entry = SndCategoryAccess::Create(id);
    s_categories.Add(entry, id);
    return entry;
}

// A file value held to its range; a value outside is logged and clamped.
int32_t Ranged(HProfile profile, const char16_t* section, const char16_t* key, int32_t def,
               int32_t low, int32_t high) {
    const int32_t value = ProfileGetInt(profile, section, key, def);
    if (value >= low && value <= high)
        return value;
    const int32_t used = value < low ? low : high;
    LogMsg(LOG_ERROR, u"Sound: Category '%s' %s=%d is outside %d..%d; %d used", section, key, value,
           low, high, used);
    return used;
}

void LoadSection(HProfile profile, const char16_t* section) {
    const int32_t volume = Ranged(profile, section, u"Volume", 0, -10000, 0);
    const int32_t effects = Ranged(profile, section, u"Effects", -10000, -10000, 0);
    const auto max =
        uint32_t(Ranged(profile, section, u"MaxSounds", 8, 0, int32_t(SND_CATEGORY_MAX_VOICES)));
    // The maximum must be read first because it caps the minimum. The default is checked too:
    // MaxSounds=3 without MinSounds logs the 4 and uses 3.
    const auto min = uint32_t(Ranged(profile, section, u"MinSounds", 4, 0, int32_t(max)));
    const auto type = uint32_t(Ranged(profile, section, u"SoundType", 0, 0, 4));
    const auto mode = uint32_t(Ranged(profile, section, u"3DMode", 0, 0, 2));
    const uint32_t solo = ProfileGetInt(profile, section, u"Solo", 0) != 0;
    const uint32_t mute = ProfileGetInt(profile, section, u"Mute", 0) != 0;
    SndCategory* category = FindOrCreate(SndCategoryId(section));
    SndCategoryAccess::Set(category, volume, effects, max, min, type, mode, solo, mute);
    if (solo)
        s_globalSolo = true;
    SndCategoryAccess::SetName(category, section);
    SndCategoryAccess::Recompute(category, s_lastLoad, s_globalSolo);
}

}  // namespace

void SndCategory::DecPlaying() {
    ASSERT_TEXT(m_playing, "m_category->GetNumPlaying()");
    --m_playing;
}

// Packs up to seven characters as base 23 digits, the first being the least significant. "sfx"
// gives 17, 5, 21, so 17 + 23 * (5 + 23 * 21) = 11241, or 0x30002BE9. Seven full digits still fit
// in 32 bits after the offset. A character outside a..z adds nothing, and a null name gives
// 0x30000000.
uint32_t SndCategoryId(const char16_t* name) {
    uint32_t digit[7] = {};
    uint32_t base[7] = {1, 1, 1, 1, 1, 1, 1};
    for (unsigned i = 0; i < 7 && name && name[i]; ++i) {
        const char16_t c = name[i];
        if (c < u'a' || c > u'z')
            continue;
        // Folds 26 letters into the digits 0..22: j and k share 9, q and v share 15, x and z share
        // 21. Names differing only in such a pair get the same id and so the same category.
        digit[i] = uint32_t(c - u'a') - (c >= u'k') - (c >= u'v') - 4 * (c == u'v') - (c >= u'z') -
                   (c == u'z');
        base[i] = 23;
    }
    uint32_t value = digit[6];
    for (int i = 5; i >= 0; --i)
        value = value * base[i] + digit[i];
    return 0x30000000u + value;
}

void SndLoadCategories(const char16_t* path) {
    if (!path || !path[0]) {
        s_fileMissing = true;
        return;
    }
    HProfile profile = ProfileCreate();
    if (!ProfileAddFile(profile, path) || ProfileReadFailed(profile)) {
        uint8_t stream = 0;
        if (const uint32_t fileId = ExtractArchiveFileId(path, &stream))
            LogMsg(LOG_ERROR, "Sound: Failed to load category init file %#08x", fileId);
        else
            LogMsg(LOG_ERROR, u"Sound: Failed to load category init file %s", path);
        s_fileMissing = true;
        ProfileClose(profile);
        return;
    }
    s_fileMissing = false;
    HProfSectionEnum sections = ProfileEnumSections(profile);
    while (const char16_t* section = ProfileEnumNext(sections)) {
        if (StrLen(section) >= SND_CATEGORY_NAME_BYTES) {
            LogMsg(LOG_ERROR, "Sound: Category name '%S' is longer than seven characters", section);
            continue;
        }
        LoadSection(profile, section);
    }
    ProfileEnumClose(sections);
    ProfileClose(profile);
}

SndCategory* SndCategoryFind(uint32_t id) {
    if (SndCategory* found = Lookup(id))
        return found;
    if (SndCategory* fallback = Lookup(SND_CATEGORY_DEFAULT))
        return fallback;
    // Reached once at most until the table is freed, as later lookups find this entry. When a file
    // was read but defines no default, the entry gets a maximum of 0 and its limit stays 0.
    SndCategory* category = FindOrCreate(SND_CATEGORY_DEFAULT);
    if (s_fileMissing) {
        SndCategoryAccess::Set(category, 0, 0, 12, 4, 0, 0, 0, 0);
        SndCategoryAccess::Recompute(category, 0.5f, false);  // 4 + 8 x 0.5: starts at 8
    } else {
        SndCategoryAccess::Set(category, 0, 0, 0, 0, 0, 0, 0, 0);
    }
    return category;
}

void SndCategoryRecomputeLimits(float loadFactor) {
    s_lastLoad = loadFactor;
    for (Entry* entry : s_categories)
        SndCategoryAccess::Recompute(entry, loadFactor, s_globalSolo);
}

void SndCategoryFreeAll() {
    while (Entry* entry = s_categories.Head()) {
        // The entry leaves the table before its destructor runs, and the explicit destructor call
        // pairs with the placement new in Create.
        entry->link.Unlink();
        entry->~Entry();
        MemFree(entry);
    }
    s_fileMissing = true;
    s_globalSolo = false;
    s_lastLoad = 1.0f;
}

int32_t SndLinearToHundredths(float linear) {
    ASSERT(linear >= 0.0f);
    ASSERT(linear <= 1.0f);
    // Keeps zero away from the logarithm. The scale jumps here, from about -4000 at 0.01 to -10000
    // just below it.
    if (linear < 0.01f)
        return -10000;
    // The cast drops the fraction toward zero: 0.5 gives -602.06, stored as -602.
    const auto result = int32_t(2000.0 * std::log10(double(linear)));
    ASSERT(result <= 0);
    return result;
}

// -10000 comes back as 0.00001, not as zero.
float SndHundredthsToLinear(int32_t hundredths) {
    return float(std::pow(10.0, double(hundredths) / 2000.0));
}
