// The rows of the preference tables and their clamp procedures.
#include "Vh/Pref/PrConst.h"

#include "Base/Os/SysInfo.h"
#include "Base/Rtl/Assert.h"
#include "Vh/Const/ConstText.h"

namespace {

// Short names for the location column. The location decides where a row is stored: account and
// character rows travel in the server blobs, local rows in the preference file, so changing a
// letter moves the preference to another store.
constexpr uint32_t A = PREF_LOCATION_ACCT;
constexpr uint32_t C = PREF_LOCATION_CHAR;
constexpr uint32_t L = PREF_LOCATION_LOCAL;

// Option values by option index. A table row holds a bare pointer and a count, so the count in the
// row must equal the length of the array it points to.
constexpr int32_t s_opt3[] = {0, 1, 2};
constexpr int32_t s_opt4[] = {0, 1, 2, 3};
constexpr int32_t s_opt5[] = {0, 1, 2, 3, 4};
// Index and value differ here because the list starts at -1: index 0 is -1, and the row's default
// value 0 is index 1.
constexpr int32_t s_optUiScale[] = {-1, 0, 1, 2, 3, 4};

// Each row stands at its enum's number. All the rows are local, so enums are kept by name in the
// file and have no section in a blob; PrefDataReadLocal checks a stored index against the option
// count given here.
constexpr PrefEnumInfo s_enumInfo[PREF_ENUMS] = {
    {u"CharSortOrder", 3, s_opt3, 7, L, 0, false}, {u"MultiSample", 5, s_opt5, 3, L, 0, false},
    {u"Reflections", 4, s_opt4, 0, L, 0, true},    {u"ShaderQuality", 4, s_opt4, 6, L, 3, false},
    {u"ShadowQuality", 5, s_opt5, 2, L, 0, true},  {u"TerrainQuality", 5, s_opt5, 1, L, 0, true},
    {u"UiScale", 6, s_optUiScale, 5, L, 0, false}, {u"FpsLimit", 4, s_opt4, 8, L, 0, false},
};

// The position of a row is the preference number used by callers, which is not its storage key:
// row 44 has key 1. Local rows need a name, since the file is read and written by it. Keys must
// stay below 256 because the blob writers index fixed arrays with them.
constexpr PrefFlagInfo s_flagInfo[PREF_FLAGS] = {
    {nullptr, 72, A, 0, false},
    {nullptr, 73, A, 0, false},
    {nullptr, 17, A, 0, false},
    {nullptr, 16, A, 0, false},
    {nullptr, 31, A, 0, false},
    {nullptr, 35, A, 0, false},
    {nullptr, 18, A, 0, false},
    {nullptr, 19, A, 0, false},
    {nullptr, 20, A, 0, false},
    {nullptr, 21, A, 0, false},
    {nullptr, 22, A, 0, false},  // 10
    {nullptr, 36, C, 1, false},
    {nullptr, 58, C, 1, false},
    {nullptr, 10, C, 1, false},
    {nullptr, 11, C, 1, false},
    {nullptr, 12, C, 1, false},
    {nullptr, 13, C, 1, false},  // 16
    {nullptr, 48, A, 0, false},
    {nullptr, 76, A, 1, false},
    {u"LanguageAudioMatchText", 49, L, 1, false},
    {u"AutoHideUi", 40, L, 0, false},  // 20
    {nullptr, 9, A, 1, false},
    {nullptr, 5, A, 0, false},
    {nullptr, 3, A, 1, false},
    {nullptr, 47, A, 1, false},
    {nullptr, 38, A, 0, false},
    {nullptr, 37, A, 0, false},
    {nullptr, 63, A, 0, false},
    {nullptr, 64, A, 0, false},
    {nullptr, 65, A, 0, false},
    {nullptr, 66, A, 0, false},
    {nullptr, 67, A, 0, false},
    {nullptr, 68, A, 0, false},
    {nullptr, 69, A, 0, false},
    {nullptr, 70, A, 0, false},
    {nullptr, 71, A, 0, false},
    {nullptr, 30, A, 0, false},
    {nullptr, 79, A, 0, false},
    {nullptr, 53, A, 0, false},
    {nullptr, 54, A, 0, false},
    {nullptr, 55, A, 0, false},
    {nullptr, 56, A, 0, false},
    {nullptr, 57, A, 0, false},
    {nullptr, 52, A, 0, false},  // 43
    {u"PostProcess", 1, L, 0, true},
    {u"EmailAddress", 15, L, 1, false},
    {u"Windowed", 2, L, 1, false},  // 46
    {nullptr, 4, A, 1, false},
    {nullptr, 6, C, 1, false},
    {nullptr, 7, C, 0, false},
    {nullptr, 77, A, 1, false},
    {nullptr, 43, A, 0, false},
    {nullptr, 42, A, 0, false},
    {nullptr, 50, A, 0, false},  // 53
    {u"SoundEax", 34, L, 0, false},
    {u"SoundGlobalFocus", 39, L, 0, false},
    {u"SoundHardware3d", 33, L, 0, false},  // 56
    {nullptr, 60, A, 1, false},
    {nullptr, 75, A, 1, false},
    {nullptr, 14, A, 1, false},
    {nullptr, 78, A, 0, false},
    {nullptr, 25, A, 1, false},
    {nullptr, 26, A, 1, false},
    {nullptr, 27, A, 1, false},
    {nullptr, 28, A, 1, false},  // 64
    {u"VerticalSync", 29, L, 1, false},
    {nullptr, 8, A, 0, false},
    {u"WarnOnUrlLaunchGeneric", 61, L, 1, false},
    {u"WarnOnUrlLaunchWiki", 62, L, 1, false},
    {nullptr, 41, A, 0, false},
    {nullptr, 74, A, 1, false},  // 70
    {u"MarketplaceDelistWarning", 80, L, 1, false},
    {u"MarketplaceOverdraftWarning", 81, L, 1, false},
    {u"SealedC0", 82, L, 1, false},
    {u"SealedC1", 83, L, 1, false},
    {u"SealedC2", 84, L, 1, false},
    {u"SealedC3", 85, L, 1, false},
    {u"SealedC4", 86, L, 1, false},
    {u"SoundOptimizeStereo", 87, L, 0, false},
    {nullptr, 88, A, 1, false},  // 79
    {u"PortalAuth", 89, L, 0, false},
    {u"DisablePortal", 90, L, 0, false},
    {u"PlayerResolution", 91, L, 0, false},
    {u"WindowedFullscreen", 92, L, 0, false},
    {u"NoLod", 93, L, 0, false},  // 84
    {nullptr, 94, A, 0, false},
    {nullptr, 95, A, 0, false},
    {nullptr, 96, A, 0, false},
    {nullptr, 97, A, 0, false},
    {nullptr, 98, A, 0, false},
    {nullptr, 99, A, 0, false},
    {nullptr, 100, A, 0, false},
    {nullptr, 101, A, 0, false},  // 92
    {u"EnableGamepad", 102, L, 0, false},
    {u"DpiScaling", 103, L, 1, false},
    {u"SavePassword", 104, L, 0, false},
    {u"SuppressUnlinkedAccount", 105, L, 0, false},
    {u"HdUi", 106, L, 1, false},
    {u"PostProcBloomHD", 109, L, 1, false},
    {u"PostProcFXAA", 107, L, 0, false},
    {u"PostProcSSAO", 108, L, 1, false},  // 100
    {u"GamepadAdvancedTargeting", 110, L, 0, false},
    {u"GamepadAdvancedTargetingDynamicMode", 111, L, 0, false},
    {u"DialogPinning", 112, L, 1, false},
    {u"PlatformAutoLogin", 113, L, 0, false},
    {u"StartMenuDragging", 114, L, 0, false},
    {u"SoundSoftware3d", 115, L, 1, false},
    {u"HideAccountName", 116, L, 0, false},
    {nullptr, 117, A, 0, false},  // 108
};

// The blob's string section carries no keys, so the strings of one location are told apart by
// their order in this table alone. Another account row put before SlotOrder would make stored
// texts land in the wrong preference. No row has the character location, so that blob's string
// section is empty.
constexpr PrefStringInfo s_stringInfo[PREF_STRINGS] = {
    {u"Email", 0, nullptr, 0, L},
    {u"SlotOrder", PREF_STRING_CASE_SENSITIVE, nullptr, 1, A},
    {u"SecurityCharacterName", PREF_STRING_CASE_SENSITIVE, nullptr, 2, L},
};

// PrefApplyClamp chooses its procedure from the clamp column and does not look at this flag, so
// setting the flag alone does not change how a value is clamped there.
constexpr uint32_t Y = PREF_VALUE_CLAMPED;
constexpr EPrefClamp SH = PREF_CLAMP_SHARED;
constexpr EPrefClamp NO = PREF_CLAMP_NONE;
constexpr EPrefDefault N = PREF_DEFAULT_NUMBER;

// PrefClampValue names its cases by row number, so moving a row means renumbering that switch as
// well: its case 14 is ScreenSizeX and its case 39 is ClockMode. Storage keys follow another
// order, for example row 14 has key 2.
constexpr PrefValueInfo s_valueInfo[PREF_VALUES] = {
    {u"AutoTournPartySort", 0, 27, A, NO, true, PREF_DEFAULT_MAPPED, 0},
    {u"ChatState", 0, 16, L, SH, false, N, 0},
    {u"ChatTab", 0, 14, L, SH, false, N, 0},
    {u"DistrictLastVisitedLanguage", 0, 29, A, NO, false, N, 18},
    {u"DistrictLastVisitedLanguage", 0, 30, A, NO, false, N, 7},
    {u"DistrictLastVisitedNonInternationalLanguage", 0, 31, A, NO, false, N, 18},
    {u"DistrictLastVisitedNonInternationalLanguage", 0, 32, A, NO, false, N, 7},
    {u"FloaterScale", Y, 21, L, SH, false, N, 50},
    {u"FullscreenGamma", 0, 15, L, SH, false, N, 0},
    {u"InventoryBag", Y, 12, L, SH, false, N, 1},
    {u"Language", Y, 0, L, PREF_CLAMP_LANGUAGE, false, PREF_DEFAULT_LANGUAGE, 0},  // 10
    {u"LanguageAudio", Y, 20, L, PREF_CLAMP_AUDIO_LANGUAGE, false, PREF_DEFAULT_LANGUAGE, 0},
    {u"LastDevice", 0, 13, L, NO, false, N, 0},
    {u"Refresh", 0, 1, L, SH, false, N, 0},
    {u"ScreenSizeX", 0, 2, L, SH, false, N, 1024},
    {u"ScreenSizeY", 0, 3, L, SH, false, N, 768},
    {u"SkillListFilterRarity", 0, 24, A, NO, true, PREF_DEFAULT_MAPPED, 0},
    {u"SkillListSortMethod", 0, 25, A, NO, true, PREF_DEFAULT_MAPPED, 0},
    {u"SkillListViewMode", 0, 26, A, NO, true, PREF_DEFAULT_MAPPED, 0},
    {u"SoundQuality", Y, 17, L, SH, false, N, 2},
    {u"StorageBagPage", 0, 23, L, SH, false, N, 0},  // 20
    {u"TextureLod", 0, 4, L, SH, false, PREF_DEFAULT_DEVICE, 0},
    {u"TexFilterMode", 0, 28, L, SH, false, N, 0},
    {u"VolBackground", Y, 9, L, SH, false, N, 75},
    {u"VolDialog", Y, 18, L, SH, false, N, 75},
    {u"VolEffect", Y, 10, L, SH, false, N, 75},
    {u"VolMusic", Y, 11, L, SH, false, N, 75},
    {u"VolUi", Y, 19, L, SH, false, N, 75},
    {u"Vote", 0, 33, A, SH, false, N, 0},
    {u"WindowPosX", 0, 5, L, SH, false, N, 0},
    {u"WindowPosY", 0, 6, L, SH, false, N, 0},  // 30
    {u"WindowSizeX", 0, 7, L, SH, false, N, 1024},
    {u"WindowSizeY", 0, 8, L, SH, false, N, 768},
    {u"SealedSeed", 0, 34, L, SH, false, N, 0},
    {u"SealedCount", 0, 35, L, SH, false, N, 0},
    {u"CameraFov", 0, 36, L, SH, false, N, 75},
    {u"CameraRotationSpeed", 0, 37, L, SH, false, N, 100},
    {u"ScreenBorderless", 0, 38, L, SH, false, N, 2},
    {u"VolMaster", Y, 39, L, SH, false, N, 100},
    {u"ClockMode", Y, 40, A, SH, false, N, 0},
    {u"MobileUiScale", Y, 41, L, PREF_CLAMP_UI_SCALE, false, N, 2},  // 40
    {u"GamepadCursorSpeed", Y, 42, L, SH, false, N, 0},
    {u"LastLoginMethod", 0, 43, L, NO, true, N, 0},
    {u"PregameScene", 0, 44, L, NO, true, N, 3},
};

// Window records by number: storage key, location, default shown.
constexpr uint32_t S = PREF_WINDOW_DEFAULT_SHOWN;
// Rows 0 to 54 are shown by default and rows 55 to 105 are not. Row 74 is the one local record and
// row 97 the one character record; the rest belong to the account. Acct3To4 and ResetWindowsAfter
// refer to these row numbers directly.
constexpr PrefWindowInfo s_windowInfo[PREF_WINDOWS] = {
    {49, A, S},  {50, A, S},  {55, A, S}, {44, A, S}, {3, A, S},  {58, A, S},  {103, A, S},
    {0, A, S},   {77, A, S},  {78, A, S}, {7, A, S},  {82, A, S}, {5, A, S},   {48, A, S},
    {104, A, S}, {56, A, S},  {76, A, S}, {54, A, S}, {53, A, S}, {105, A, S}, {57, A, S},
    {59, A, S},  {107, A, S}, {10, A, S}, {6, A, S},  {60, A, S}, {4, A, S},   {45, A, S},
    {61, A, S},  {29, A, S},  {62, A, S}, {11, A, S}, {13, A, S}, {12, A, S},  {8, A, S},
    {63, A, S},  {106, A, S}, {9, A, S},  {1, A, S},  {14, A, S}, {15, A, S},  {28, A, S},
    {18, A, S},  {19, A, S},  {20, A, S}, {90, A, S}, {21, A, S}, {22, A, S},  {23, A, S},
    {47, A, S},  {24, A, S},  {25, A, S}, {80, A, S}, {26, A, S}, {27, A, S},  // 54
    {68, A, 0},  {69, A, 0},  {70, A, 0}, {31, A, 0}, {17, A, 0}, {39, A, 0},  {81, A, 0},
    {32, A, 0},  {33, A, 0},  {93, A, 0}, {89, A, 0}, {34, A, 0}, {42, A, 0},  {35, A, 0},
    {46, A, 0},  {36, A, 0},  {91, A, 0}, {51, A, 0}, {65, A, 0}, {66, L, 0},  {85, A, 0},
    {30, A, 0},  {16, A, 0},  {84, A, 0}, {86, A, 0}, {87, A, 0}, {88, A, 0},  {79, A, 0},
    {37, A, 0},  {64, A, 0},  {38, A, 0}, {92, A, 0}, {52, A, 0}, {83, A, 0},  {71, A, 0},
    {72, A, 0},  {73, A, 0},  {74, A, 0}, {75, A, 0}, {40, A, 0}, {67, A, 0},  {43, A, 0},
    {94, C, 0},  {95, A, 0},  {96, A, 0}, {97, A, 0}, {98, A, 0}, {99, A, 0},  {100, A, 0},
    {101, A, 0}, {102, A, 0},
};

// Anchors that catch a shifted table while compiling. A row inserted anywhere before row 44 pushes
// key 52 into its place and the check fails. Only the anchor rows are compared, so the order
// between them has to be kept by hand.
static_assert(s_flagInfo[108].key == 117 && s_flagInfo[44].key == 1 && s_flagInfo[19].key == 49,
              "flag rows in number order");
static_assert(s_valueInfo[43].key == 44 && s_valueInfo[21].key == 4, "value rows in number order");
// The anchors stand on both sides of the change from shown to hidden defaults, on the only local
// and the only character record, and on the last row.
static_assert(s_windowInfo[54].key == 27 && s_windowInfo[55].key == 68 &&
                  s_windowInfo[74].key == 66 && s_windowInfo[97].key == 94 &&
                  s_windowInfo[105].key == 102,
              "window rows in number order");

// Null means that no override is set and PrefUserLanguage asks the OS layer.
unsigned (*s_userLanguageProc)() = nullptr;

// The array is taken by reference so that its length is deduced and the returned index is the
// preference number. Both key and location must match: an account blob that carries the key of a
// local row gets -1, which keeps server data from setting local preferences.
template <typename Info, size_t N>
int32_t FindByKey(const Info (&table)[N], uint32_t location, uint32_t key) {
    for (size_t i = 0; i < N; ++i)
        if (table[i].key == key && table[i].location == location)
            return int32_t(i);
    return -1;
}

// The registered list is fetched again on every call, so a language registered later is accepted
// from then on. With an empty list nothing is offered, and both language clamps return 0.
bool TextLanguageOffered(uint32_t language) {
    uint32_t count = 0;
    const uint32_t* languages = ConstTextGetRegisteredLanguages(&count);
    for (uint32_t i = 0; i < count; ++i)
        if (languages[i] == language)
            return true;
    return false;
}

}  // namespace

// The number must be below the table size, which the assertion checks before indexing. The
// reference points into a constant table with static lifetime, so callers may keep it. The four
// accessors below follow the same rule.
const PrefEnumInfo& PrefConstEnum(uint32_t pref) {
    ASSERT_TEXT(pref < PREF_ENUMS, "pref < arrsize(s_enumInfo)");
    return s_enumInfo[pref];
}
// KeyBytes receives this accessor, and those for values and windows, as a function pointer, so the
// three must keep the same parameter and a reference return.
const PrefFlagInfo& PrefConstFlag(uint32_t pref) {
    ASSERT_TEXT(pref < PREF_FLAGS, "pref < arrsize(s_flagInfo)");
    return s_flagInfo[pref];
}
const PrefStringInfo& PrefConstString(uint32_t pref) {
    ASSERT_TEXT(pref < PREF_STRINGS, "pref < arrsize(s_stringInfo)");
    return s_stringInfo[pref];
}
const PrefValueInfo& PrefConstValue(uint32_t pref) {
    ASSERT_TEXT(pref < PREF_VALUES, "pref < arrsize(s_valueInfo)");
    return s_valueInfo[pref];
}
const PrefWindowInfo& PrefConstWindow(uint32_t pref) {
    ASSERT_TEXT(pref < PREF_WINDOWS, "pref < arrsize(s_windowInfo)");
    return s_windowInfo[pref];
}

// ReadFlags takes -1 as a key this program doesn't know and passes over it.
int32_t PrefConstFlagByKey(uint32_t location, uint32_t key) {
    return FindByKey(s_flagInfo, location, key);
}
int32_t PrefConstValueByKey(uint32_t location, uint32_t key) {
    return FindByKey(s_valueInfo, location, key);
}
// Besides ReadWindows, the upgrade step Acct3To4 uses this to turn a stored key into a row number.
int32_t PrefConstWindowByKey(uint32_t location, uint32_t key) {
    return FindByKey(s_windowInfo, location, key);
}

uint32_t PrefUserLanguage() {
    return s_userLanguageProc ? s_userLanguageProc() : OsGetUserLanguage();
}
void PrefSetUserLanguageProc(unsigned (*proc)()) {
    s_userLanguageProc = proc;
}

// Cases are row numbers of s_valueInfo. Values are unsigned, so a stored negative number appears
// as a very large one and fails the upper limits. The replacement differs by row: some fall back
// to 0, others to their lowest allowed value.
uint32_t PrefClampValue(uint32_t pref, uint32_t value) {
    switch (pref) {
        case 7:
        case 23:
        case 24:
        case 25:
        case 26:
        case 27:
            // FloaterScale and five volumes, as percentages: 100 is kept, 101 becomes 0 and not
            // 100.
            return value > 100 ? 0 : value;
        case 8:
            return value > 0x38000 ? 0 : value;
        case 9:
            return value > 5 ? 0 : value;
        case 14:
            // Only a lower limit: 639 becomes 640, while a large width passes unchanged.
            return value < 640 ? 640 : value;
        case 15:
            return value < 480 ? 480 : value;
        case 19:
            return value > 4 ? 0 : value;
        case 20:
            return value > 14 ? 0 : value;
        case 21:
        case 39:
            return value > 2 ? 0 : value;
        case 29:
        case 30:
            // Values above the largest int32 are negative positions seen as unsigned: -5 arrives
            // as 0xFFFFFFFB and becomes 0.
            return value > 0x7FFFFFFF ? 0 : value;
        case 31:
        case 32:
            return value < 20 ? 20 : value;
        case 35:
            // Both sides fall back to the low end, so 49 and 101 each become 50.
            return value < 50 || value > 100 ? 50 : value;
        case 36:
            return value < 25 || value > 175 ? 25 : value;
        default:
            // A row marked for the shared procedure but without a case, such as SealedSeed, keeps
            // its value as it is.
            return value;
    }
}

// Codes 0 to 10 and 17 are taken as they come; a different code, for example 12, is first replaced
// by the user's language.
uint32_t PrefClampLanguage(uint32_t value) {
    if (value != 17 && value > 10)
        value = PrefUserLanguage();
    // The replacement has to be offered too. A code in range that is not offered, say 5, goes
    // straight to 0 here without trying the user's language. The 0 itself is returned without a
    // check.
    return TextLanguageOffered(value) ? value : 0;
}

uint32_t PrefClampAudioLanguage(uint32_t value) {
    // The sound layer speaks the languages the text tables offer; the
    // fallback is the user's language in the same form.
    if (TextLanguageOffered(value))
        return value;
    // Unlike PrefClampLanguage, an accepted code that isn't offered still gets a second chance:
    // with 5 not offered and the user's language 2 offered, the result is 2. Only when both fail
    // is it 0.
    uint32_t user = PrefUserLanguage();
    return TextLanguageOffered(user) ? user : 0;
}

uint32_t PrefClampUiScaleValue(uint32_t value) {
    // The signed view lets -1, stored as 0xFFFFFFFF, pass the lower limit. Accepted are -1 to 2;
    // -2 and 3 both become 2, which is also the row's default.
    int32_t scale = int32_t(value);
    return scale < -1 || scale > 2 ? 2 : value;
}

uint32_t PrefApplyClamp(uint32_t pref, uint32_t value) {
    // The row is looked up first, so an unknown preference number is caught by the accessor's
    // assertion.
    switch (PrefConstValue(pref).clamp) {
        case PREF_CLAMP_NONE:
            return value;
        case PREF_CLAMP_SHARED:
            return PrefClampValue(pref, value);
        case PREF_CLAMP_LANGUAGE:
            return PrefClampLanguage(value);
        case PREF_CLAMP_AUDIO_LANGUAGE:
            return PrefClampAudioLanguage(value);
        case PREF_CLAMP_UI_SCALE:
            return PrefClampUiScaleValue(value);
    }
    // Reached only when a row holds a clamp kind without a case above. A new EPrefClamp entry
    // needs a case there before a row may use it.
    FATAL("unknown clamp procedure");
}
