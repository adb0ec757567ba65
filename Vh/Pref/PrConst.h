// The preference tables: for every preference its persistent name in the
// local file, its storage key in the server blobs, its location, its
// options, its default, and the procedures that clamp or map its value.
//
// The storage keys and locations are part of the blob format: blobs kept on
// the servers are read back with them, so they never change. Keys are unique
// per kind; names are unique per kind among local rows (two account values
// share a name, which has no effect since account values travel by key).
#pragma once

#include "Vh/Pref/Pref.h"

#include <cstdint>

enum EPrefClamp : uint8_t {
    PREF_CLAMP_NONE = 0,
    PREF_CLAMP_SHARED = 1,
    PREF_CLAMP_LANGUAGE = 2,
    PREF_CLAMP_AUDIO_LANGUAGE = 3,
    PREF_CLAMP_UI_SCALE = 4,
};

// Defaults that are not a plain number.
enum EPrefDefault : uint8_t {
    PREF_DEFAULT_NUMBER = 0,
    PREF_DEFAULT_DEVICE = 1,    // the device rule
    PREF_DEFAULT_LANGUAGE = 2,  // the user's language
    PREF_DEFAULT_MAPPED = 3,    // the client value of the mapping table's first entry
};

struct PrefEnumInfo {
    const char16_t* name;
    uint32_t optionCount;
    const int32_t* options;
    uint32_t key;
    uint32_t location;
    uint32_t defaultValue;  // a value of the options (the device rule for device rows)
    bool fromDevice;
};

struct PrefFlagInfo {
    const char16_t* name;  // null for account and character flags
    uint32_t key;
    uint32_t location;
    uint32_t defaultValue;
    bool fromDevice;
};

constexpr uint32_t PREF_STRING_CASE_SENSITIVE = 0x1;
struct PrefStringInfo {
    const char16_t* name;
    uint32_t flags;
    void (*normalise)(char16_t* text);  // rewrites PREF_STRING_CHARS characters; may be null
    uint32_t key;
    uint32_t location;
};

constexpr uint32_t PREF_VALUE_CLAMPED = 0x1;
struct PrefValueInfo {
    const char16_t* name;
    uint32_t flags;
    uint32_t key;
    uint32_t location;
    EPrefClamp clamp;
    bool mapped;
    EPrefDefault defaultKind;
    uint32_t defaultValue;
};

constexpr uint32_t PREF_WINDOW_DEFAULT_SHOWN = 0x1;
struct PrefWindowInfo {
    uint32_t key;
    uint32_t location;
    uint32_t flags;
};

const PrefEnumInfo& PrefConstEnum(uint32_t pref);
const PrefFlagInfo& PrefConstFlag(uint32_t pref);
const PrefStringInfo& PrefConstString(uint32_t pref);
const PrefValueInfo& PrefConstValue(uint32_t pref);
const PrefWindowInfo& PrefConstWindow(uint32_t pref);

// Lookup by storage key within a location: the preference number, or -1 when
// no preference of that kind and location has the key.
int32_t PrefConstFlagByKey(uint32_t location, uint32_t key);
int32_t PrefConstValueByKey(uint32_t location, uint32_t key);
int32_t PrefConstWindowByKey(uint32_t location, uint32_t key);

// The clamp procedures; the value returned replaces the value stored.
uint32_t PrefClampValue(uint32_t pref, uint32_t value);
uint32_t PrefClampLanguage(uint32_t value);
uint32_t PrefClampAudioLanguage(uint32_t value);
uint32_t PrefClampUiScaleValue(uint32_t value);
uint32_t PrefApplyClamp(uint32_t pref, uint32_t value);

// The user's language, overridable by tests (null: the OS layer's).
uint32_t PrefUserLanguage();
void PrefSetUserLanguageProc(unsigned (*proc)());
