// The languages of the interface: the text language and the spoken-audio
// language (0..UI_LANGUAGES-1), each a primary and a temporary alternate;
// the rules of which languages a player may choose in the interface's state
// (the installation's territory before login, the account's after it, the
// store's narrower set); the store that hands a new primary to every module
// that follows it (the preferences, the string cache, the network client,
// the URL builder, the mission client and the frames); the preferred
// language (the system's when allowed); the alternate text language that
// the root's language key holds while it is down; and the string files of
// every language the text cache may load.
//
// Invariants:
// - The language in effect is the alternate when one is set, else the
//   primary; storing a new primary clears the alternate.
// - Storing the primary again changes nothing and tells no one.
// - Language 7 is never a text language: no rule, toggle or preferred
//   choice makes it one.
// - The territories the rules read come from servers and the registry: an
//   unusable preferred language is logged and changes nothing.
#pragma once

#include <cstdint>

constexpr uint32_t UI_LANGUAGES = 18;
constexpr uint32_t UI_LANGUAGE_USES = 2;
constexpr uint32_t UI_LANGUAGE_TEXT = 0;
constexpr uint32_t UI_LANGUAGE_AUDIO = 1;
constexpr uint32_t UI_LANGUAGE_NONE = 0xffffffffu;
// Never a text language (its texts come only with its territories).
constexpr uint32_t UI_LANGUAGE_RESTRICTED = 7;
// The languages the network client and the URL builder know.
constexpr uint32_t UI_LANGUAGE_NET_MAX = 10;

// What the store reaches outside the interface. A null member keeps the
// program's own (in brackets).
struct UiLanguageHost {
    void (*setPrefValue)(uint32_t pref, uint32_t value);  // PrefSetValue, once loaded
    void (*setNetLanguage)(uint32_t language);            // GcApiSetLanguage
    void (*setUrlLanguage)(int language);                 // UrlSetLanguage
    void (*setMissionText)(uint32_t language);            // MissionCliSetTextLanguage
    void (*setMissionAudio)(uint32_t language);           // MissionCliSetAudioLanguage
    void (*setTextLanguage)(uint32_t language);           // TextSetLanguage
    // FrameSetLanguage, while the frame framework runs.
    void (*setFrameLanguage)(uint32_t language, uint32_t flags);
    // What the rules read.
    uint32_t (*getState)();             // UiGetState
    bool (*isGameMaster)();             // MissionCliIsGameMaster
    uint32_t (*getAccountTerritory)();  // GcApiGetAccountTerritory
    int32_t (*getInstallTerritory)();   // InstallGetTerritory (-1: none)
    uint32_t (*getUserLanguage)();      // OsGetUserLanguage
};
// Installs the host (null: the program's own); the caller keeps it alive.
void UiLanguageSetHost(const UiLanguageHost* host);
// The account's territory as the rules read it (the host's).
uint32_t UiLanguageGetAccountTerritory();

// Text: any of 0..UI_LANGUAGES-1 but UI_LANGUAGE_RESTRICTED. Audio: 0..5 and
// UI_LANGUAGE_RESTRICTED. False for an unknown use.
bool UiLanguageIsValid(uint32_t language, uint32_t use);
// The language in effect (asserts use < UI_LANGUAGE_USES); UI_LANGUAGE_NONE
// before the first store.
uint32_t UiLanguageGet(uint32_t use);
uint32_t UiLanguageGetPrimary(uint32_t use);
// Makes the language the primary of the use (asserts a valid one: callers
// check outside values with UiLanguageIsValid). A text language goes to the
// preference value PREF_VALUE_LANGUAGE, the network client (which tells the
// authentication server, message 22), the URL builder (0 above
// UI_LANGUAGE_NET_MAX) and the mission client; an audio language to the
// mission client and PREF_VALUE_LANGUAGE_AUDIO.
void UiLanguageStore(uint32_t language, uint32_t use);
// Forgets both uses' languages (UiShutdown, tests).
void UiLanguageReset();

// Why a language was refused.
enum EUiLanguageRefusal : uint32_t {
    UI_LANGUAGE_ALLOWED = 0,
    UI_LANGUAGE_REFUSED_RESTRICTED = 1,  // language 7 outside territories 5 and 6
    UI_LANGUAGE_REFUSED_INVALID = 2,     // not a language of the use
    UI_LANGUAGE_REFUSED_STORE = 3,       // not offered while the store is open
    UI_LANGUAGE_REFUSED_TERRITORY = 4,   // territories 5 and 6 need language 7
};
bool UiLanguageIsRestricted(uint32_t language);
// The rules for the interface's state, changing nothing; *reason (may be
// null) gets the refusal (UI_LANGUAGE_ALLOWED when allowed).
bool UiLanguageCanUse(uint32_t language, uint32_t use, uint32_t* reason);
// The rules, then UiLanguageStore.
bool UiLanguageSet(uint32_t language, uint32_t use, uint32_t* reason);
// The system's language when allowed, else the first allowed of 0..10,
// else the system's.
uint32_t UiLanguageGetPreferred();
// After login: the preferred language becomes the primary text language
// (when none is allowed the text language stays, logged); the audio
// language stays when allowed, else becomes the text language, the system's
// or 0, the first of them allowed.
void UiLanguageApplyPreferred();
// The account's check after login: when the text or the audio language is
// not allowed for the account, the preferred languages are applied. True
// when the player is to be told (language 7 refused outside its
// territories); *refused (may be null) then gets that language.
bool UiLanguageCheckAccount(uint32_t* refused);
// Makes second the alternate when first is in effect, else first, when it
// differs from the language in effect and is allowed.
void UiLanguageToggle(uint32_t first, uint32_t second, uint32_t use);
void UiLanguageSetAlternatePreferred();
// The root's language key (hot key UI_LANGUAGE_KEY): down switches the text
// to English, or from English to the preferred language; up returns to the
// primary.
constexpr uint32_t UI_LANGUAGE_KEY = 187;
void UiLanguageAltDown();
void UiLanguageAltUp();

// Registers the string files of every language the text cache may load
// (the constant text table's, in its order) and the download of a string
// file the archive lacks. Once, at start-up.
void UiLanguageRegisterFiles();
