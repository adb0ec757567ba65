// The languages of the interface: the text language and the spoken-audio
// language (0..UI_LANGUAGES-1), each a primary and a temporary alternate,
// and the store that hands a new primary to every module that follows it
// (the preferences, the network client, the URL builder and the mission
// client).
//
// So far the store is what is built: the rules of which languages a player
// may choose where, the preferred language, the alternate key, the string
// files' language and the frames' re-layout come with the option pages, the
// login flow and the frames' text.
//
// Invariants:
// - The language in effect is the alternate when one is set, else the
//   primary; storing a new primary clears the alternate.
// - Storing the primary again changes nothing and tells no one.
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
};
// Installs the host (null: the program's own); the caller keeps it alive.
void UiLanguageSetHost(const UiLanguageHost* host);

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
