// The interface's text and audio languages: the rules, the store, the
// alternate key and the string files. See Vh/Ui/UiLanguage.h.
#include "Vh/Ui/UiLanguage.h"

#include "Base/Os/Install.h"
#include "Base/Os/SysInfo.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Url.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstText.h"
#include "Vh/Download/Download.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/UiGame.h"

namespace {

// Holds the text and the audio language, each a primary with a temporary alternate, and decides by
// interface state and territory which ones may be used. A lasting choice passes through Rules and
// then UiLanguageStore, which tells the modules that follow it; a temporary one sets only the
// alternate, and for text also the string cache and the frames. The rules and the store reach
// other modules through the function table s_languageHost, which UiLanguageSetHost can replace.
// The last part fills the table of string file ids and hands it to the text cache, which reads it
// from then on.
struct Languages {
    uint32_t primary = UI_LANGUAGE_NONE;
    uint32_t alternate = UI_LANGUAGE_NONE;
};
Languages s_languages[UI_LANGUAGE_USES];

// The territories with districts of their own, whose players read
// language 7.
constexpr uint32_t TERRITORY_OWN_FIRST = 5;
constexpr uint32_t TERRITORY_OWN_LAST = 6;
// Not offered while the store is open.
constexpr uint32_t STORE_LANGUAGE_REFUSED = 6;

// A value that arrives before the preferences are initialized is dropped, not kept for later.
// HostSetFrameLanguage treats the frames the same way.
void HostSetPrefValue(uint32_t pref, uint32_t value) {
    if (PrefIsInitialized())
        PrefSetValue(pref, value);
}

void HostSetFrameLanguage(uint32_t language, uint32_t flags) {
    if (FrameIsInitialized())
        FrameSetLanguage(language, flags);
}

uint32_t HostUserLanguage() {
    return OsGetUserLanguage();
}

// The initializers are positional, so their order must match the members of UiLanguageHost. This
// table stays constant so that UiLanguageSetHost can always start again from it.
constexpr UiLanguageHost s_programHost = {HostSetPrefValue,
                                          GcApiSetLanguage,
                                          UrlSetLanguage,
                                          MissionCliSetTextLanguage,
                                          MissionCliSetAudioLanguage,
                                          TextSetLanguage,
                                          HostSetFrameLanguage,
                                          UiGetState,
                                          MissionCliIsGameMaster,
                                          GcApiGetAccountTerritory,
                                          InstallGetTerritory,
                                          HostUserLanguage};
UiLanguageHost s_languageHost = s_programHost;

// T is deduced from both arguments, so a function can only go into a slot of the same signature.
template <class T>
void Take(T* slot, T value) {
    if (value)
        *slot = value;
}

// int64_t holds both the signed install territory and the unsigned account territory unchanged, so
// an install territory of -1 stays below 5 and counts as outside.
bool IsOwnTerritory(int64_t territory) {
    return territory >= TERRITORY_OWN_FIRST && territory <= TERRITORY_OWN_LAST;
}

// The first test that applies decides, so the order matters: validity, then the install territory
// before login, then the game master, the store and the account's territory. Validity has already
// turned down text language 7, so territoryLanguage is never true for text, and in territories 5
// and 6 every text language is refused for a player who is not a game master.
uint32_t Rules(uint32_t language, uint32_t use) {
    if (!UiLanguageIsValid(language, use))
        return UI_LANGUAGE_REFUSED_INVALID;
    const uint32_t state = s_languageHost.getState();
    const bool restricted = UiLanguageIsRestricted(language);
    // Languages 7 and, for audio, English are the territories' own.
    const bool territoryLanguage = restricted || (use == UI_LANGUAGE_AUDIO && language == 0);
    // Before login the account's territory is not consulted, only the installation's. Language 7
    // is not held back here: audio 7 with install territory 2 is allowed now, but refused after
    // login if the account's territory is also 2.
    if (state == UI_STATE_PREGAME_LOGIN || state == UI_STATE_NONE) {
        if (IsOwnTerritory(s_languageHost.getInstallTerritory()) && !territoryLanguage)
            return UI_LANGUAGE_REFUSED_TERRITORY;
        return UI_LANGUAGE_ALLOWED;
    }
    // A game master skips the store and territory rules, but not the validity test above.
    if (s_languageHost.isGameMaster())
        return UI_LANGUAGE_ALLOWED;
    // In the store 0 to 10 without 6 pass this test and still have to pass the territory rule
    // below.
    if (state == UI_STATE_STORE &&
        (language > UI_LANGUAGE_NET_MAX || language == STORE_LANGUAGE_REFUSED))
        return UI_LANGUAGE_REFUSED_STORE;
    if (IsOwnTerritory(s_languageHost.getAccountTerritory()))
        return territoryLanguage ? UI_LANGUAGE_ALLOWED : UI_LANGUAGE_REFUSED_TERRITORY;
    return restricted ? UI_LANGUAGE_REFUSED_RESTRICTED : UI_LANGUAGE_ALLOWED;
}

bool Allowed(uint32_t language, uint32_t use) {
    return Rules(language, use) == UI_LANGUAGE_ALLOWED;
}

// A text language in effect that is not the primary: the string cache and
// the frames follow it (flags FRAME_LANGUAGE_NOTICE, and keeping the fonts
// for English, which every font set shows).
void ShowText(uint32_t language, uint32_t flags) {
    // The preferences, the network client, the URL builder and the mission client are not told, so
    // an alternate changes only what is shown and is not saved.
    s_languageHost.setTextLanguage(language);
    s_languageHost.setFrameLanguage(language, flags);
}

uint32_t AlternateFlags(uint32_t language) {
    return FRAME_LANGUAGE_NOTICE | (language == 0 ? FRAME_LANGUAGE_KEEP_FONTS : 0);
}

}  // namespace

uint32_t UiLanguageGetAccountTerritory() {
    return s_languageHost.getAccountTerritory();
}

void UiLanguageSetHost(const UiLanguageHost* host) {
    // Each call starts from the program's own functions, so nothing of a host installed earlier
    // remains.
    s_languageHost = s_programHost;
    if (!host)
        return;
    Take(&s_languageHost.setPrefValue, host->setPrefValue);
    Take(&s_languageHost.setNetLanguage, host->setNetLanguage);
    Take(&s_languageHost.setUrlLanguage, host->setUrlLanguage);
    Take(&s_languageHost.setMissionText, host->setMissionText);
    Take(&s_languageHost.setMissionAudio, host->setMissionAudio);
    Take(&s_languageHost.setTextLanguage, host->setTextLanguage);
    Take(&s_languageHost.setFrameLanguage, host->setFrameLanguage);
    Take(&s_languageHost.getState, host->getState);
    Take(&s_languageHost.isGameMaster, host->isGameMaster);
    Take(&s_languageHost.getAccountTerritory, host->getAccountTerritory);
    Take(&s_languageHost.getInstallTerritory, host->getInstallTerritory);
    Take(&s_languageHost.getUserLanguage, host->getUserLanguage);
}

bool UiLanguageIsValid(uint32_t language, uint32_t use) {
    switch (use) {
        case UI_LANGUAGE_TEXT:
            return language < UI_LANGUAGES && language != UI_LANGUAGE_RESTRICTED;
        case UI_LANGUAGE_AUDIO:
            return language <= 5 || language == UI_LANGUAGE_RESTRICTED;
        default:
            return false;
    }
}

uint32_t UiLanguageGet(uint32_t use) {
    ASSERT_TEXT(use < UI_LANGUAGE_USES, "(unsigned)use < LANGUAGE_USES");
    const Languages& languages = s_languages[use];
    // Both members are UI_LANGUAGE_NONE until the first store, so callers must be ready for that
    // value.
    return languages.alternate != UI_LANGUAGE_NONE ? languages.alternate : languages.primary;
}

uint32_t UiLanguageGetPrimary(uint32_t use) {
    ASSERT_TEXT(use < UI_LANGUAGE_USES, "(unsigned)use < LANGUAGE_USES");
    return s_languages[use].primary;
}

void UiLanguageStore(uint32_t language, uint32_t use) {
    // This covers use as well, since no language is valid for an unknown use; the index below
    // relies on it.
    ASSERT_TEXT(UiLanguageIsValid(language, use), "ValidateLanguage(language)");
    Languages& languages = s_languages[use];
    // The early return also leaves a set alternate in effect, since only a change of primary
    // clears it.
    if (languages.primary == language)
        return;
    // Both members change before anyone is told, so a host function that calls UiLanguageGet
    // already sees the new language.
    languages.primary = language;
    languages.alternate = UI_LANGUAGE_NONE;
    // Audio stops here, because the string cache, the URLs and the frames depend only on the text
    // language.
    if (use == UI_LANGUAGE_AUDIO) {
        s_languageHost.setMissionAudio(language);
        s_languageHost.setPrefValue(PREF_VALUE_LANGUAGE_AUDIO, language);
        return;
    }
    s_languageHost.setPrefValue(PREF_VALUE_LANGUAGE, language);
    // The string cache switches before the frames are told, the same order as in ShowText.
    s_languageHost.setTextLanguage(language);
    s_languageHost.setNetLanguage(language);
    s_languageHost.setUrlLanguage(language <= UI_LANGUAGE_NET_MAX ? int(language) : 0);
    s_languageHost.setMissionText(language);
    s_languageHost.setFrameLanguage(language, 0);
}

// No host function is called. With the primary back at UI_LANGUAGE_NONE, the next store of a valid
// language is not taken for a repeat and reaches all its followers again.
void UiLanguageReset() {
    for (Languages& languages : s_languages)
        languages = Languages{};
}

bool UiLanguageIsRestricted(uint32_t language) {
    return language == UI_LANGUAGE_RESTRICTED;
}

bool UiLanguageCanUse(uint32_t language, uint32_t use, uint32_t* reason) {
    const uint32_t refusal = Rules(language, use);
    if (reason)
        *reason = refusal;
    return refusal == UI_LANGUAGE_ALLOWED;
}

bool UiLanguageSet(uint32_t language, uint32_t use, uint32_t* reason) {
    if (!UiLanguageCanUse(language, use, reason))
        return false;
    UiLanguageStore(language, use);
    return true;
}

// When nothing is allowed, the system's language comes back although Rules refused it, and it may
// even lie outside the known range. Callers must therefore test the result before they use it.
uint32_t UiLanguageGetPreferred() {
    const uint32_t system = s_languageHost.getUserLanguage();
    if (Allowed(system, UI_LANGUAGE_TEXT))
        return system;
    // The search ends at 10, so languages 11 to 17 are preferred only when the system itself uses
    // them.
    for (uint32_t language = 0; language <= UI_LANGUAGE_NET_MAX; ++language) {
        if (Allowed(language, UI_LANGUAGE_TEXT))
            return language;
    }
    return system;
}

void UiLanguageApplyPreferred() {
    const uint32_t text = UiLanguageGetPreferred();
    // UiLanguageStore asserts a valid language, while the system's may be 7 or above 17, so it is
    // tested first.
    if (UiLanguageIsValid(text, UI_LANGUAGE_TEXT))
        UiLanguageStore(text, UI_LANGUAGE_TEXT);
    else  // the territories allow no text language at all
        LogMsg(LOG_ERROR, "Languages: no text language is allowed here; %u kept",
               UiLanguageGetPrimary(UI_LANGUAGE_TEXT));
    const uint32_t system = s_languageHost.getUserLanguage();
    uint32_t audio = UiLanguageGetPrimary(UI_LANGUAGE_AUDIO);
    // A primary of UI_LANGUAGE_NONE is not valid for audio, so before the first store this also
    // leads to the fallbacks.
    if (!Allowed(audio, UI_LANGUAGE_AUDIO)) {
        // Text language 9 is valid as text but not as audio, so the system's language is tried
        // next. With system language 7 and account territory 5, audio becomes 7. The last resort 0
        // needs no test, since Rules allows audio 0 in every state and territory.
        if (Allowed(text, UI_LANGUAGE_AUDIO))
            audio = text;
        else if (Allowed(system, UI_LANGUAGE_AUDIO))
            audio = system;
        else
            audio = 0;
    }
    // When the old audio language was kept, this store finds the same primary and does nothing.
    UiLanguageStore(audio, UI_LANGUAGE_AUDIO);
}

// Rules gives UI_LANGUAGE_REFUSED_RESTRICTED only after login, and only for audio, since 7 is no
// valid text language. A true result therefore means that audio 7 was refused.
bool UiLanguageCheckAccount(uint32_t* refused) {
    bool replace = false;
    bool notice = false;
    for (uint32_t use = 0; use < UI_LANGUAGE_USES; ++use) {
        const uint32_t language = UiLanguageGetPrimary(use);
        uint32_t reason = UI_LANGUAGE_ALLOWED;
        // Nothing chosen yet: start-up has not run.
        if (language == UI_LANGUAGE_NONE || UiLanguageCanUse(language, use, &reason))
            continue;
        replace = true;
        // Only language 7 outside its territories is worth a word to the
        // player; the others change as the territory asks.
        if (reason == UI_LANGUAGE_REFUSED_RESTRICTED && !notice) {
            notice = true;
            if (refused)
                *refused = language;
        }
    }
    // The replacement waits until both uses are checked, because it stores both primaries and
    // would otherwise change what the second pass reads.
    if (replace)
        UiLanguageApplyPreferred();
    return notice;
}

void UiLanguageToggle(uint32_t first, uint32_t second, uint32_t use) {
    ASSERT_TEXT(first < UI_LANGUAGES, "ValidateLanguage(primaryLanguage)");
    ASSERT_TEXT(second < UI_LANGUAGES, "ValidateLanguage(alternateLanguage)");
    ASSERT_TEXT(use < UI_LANGUAGE_USES, "(unsigned)use < LANGUAGE_USES");
    const uint32_t current = UiLanguageGet(use);
    // With first 3 and second 0, a current 3 leads to 0, and any other current language leads to
    // 3.
    const uint32_t target = current == first ? second : first;
    if (target == current || !Allowed(target, use))
        return;
    // Going back to the primary also sets it as the alternate; the alternate is cleared only by a
    // key release, a new primary or a reset.
    s_languages[use].alternate = target;
    if (use == UI_LANGUAGE_TEXT)
        ShowText(target, AlternateFlags(target));
}

void UiLanguageSetAlternatePreferred() {
    const uint32_t preferred = UiLanguageGetPreferred();
    // UiLanguageToggle asserts its arguments are below UI_LANGUAGES, which a system language need
    // not be.
    if (!UiLanguageIsValid(preferred, UI_LANGUAGE_TEXT))
        return;  // no text language is allowed (the rules refuse it too)
    // Equal arguments turn the toggle into a one-way switch: it moves to the preferred language,
    // or does nothing when that is already in effect.
    UiLanguageToggle(preferred, preferred, UI_LANGUAGE_TEXT);
}

void UiLanguageAltDown() {
    const uint32_t current = UiLanguageGet(UI_LANGUAGE_TEXT);
    uint32_t candidate = UiLanguageGetPreferred();
    // Current 3 gives 0; current 0 with preferred 3 gives 3; 0 for both leaves nothing to switch.
    // The candidate thus always differs from the current language, and no equality test is needed
    // as in UiLanguageToggle.
    if (current != 0)
        candidate = 0;
    else if (candidate == 0)
        return;
    if (!Allowed(candidate, UI_LANGUAGE_TEXT))
        return;
    s_languages[UI_LANGUAGE_TEXT].alternate = candidate;
    ShowText(candidate, AlternateFlags(candidate));
}

void UiLanguageAltUp() {
    Languages& text = s_languages[UI_LANGUAGE_TEXT];
    // Both comparisons also rule out UI_LANGUAGE_NONE, so a release without an alternate does
    // nothing. If the primary is no longer allowed, the alternate stays in effect.
    if (text.alternate < UI_LANGUAGES && text.primary < UI_LANGUAGES &&
        Allowed(text.primary, UI_LANGUAGE_TEXT)) {
        text.alternate = UI_LANGUAGE_NONE;
        // FRAME_LANGUAGE_KEEP_FONTS is left out even when the primary is English, unlike in
        // AlternateFlags.
        ShowText(text.primary, FRAME_LANGUAGE_NOTICE);
    }
    // The language key never sets an audio alternate, only UiLanguageToggle does, but a release
    // ends that one too.
    Languages& audio = s_languages[UI_LANGUAGE_AUDIO];
    if (audio.alternate != UI_LANGUAGE_NONE && Allowed(audio.primary, UI_LANGUAGE_AUDIO))
        audio.alternate = UI_LANGUAGE_NONE;
}

// ---------------------------------------------------------------------------
// The string files

namespace {

// A string file the archive lacks is asked of the download at once.
constexpr uint32_t STRING_FILE_DOWNLOAD_FLAGS = DOWNLOAD_FLAG_HIGH_PRIORITY;

// Filled once at registration: every thread's string cache reads them.
uint32_t s_fileIds[CONST_TEXT_LANGUAGES][CONST_STRING_FILES];
// Tells a filled row of s_fileIds from one that still holds its initial zeros.
bool s_registered[CONST_TEXT_LANGUAGES];

// *count is written only on success, so the caller must look at the returned pointer first; null
// means that no files are registered for the language.
const uint32_t* GetFileIds(void*, uint32_t language, uint32_t* count) {
    if (language >= CONST_TEXT_LANGUAGES || !s_registered[language])
        return nullptr;
    *count = CONST_STRING_FILES;
    return s_fileIds[language];
}

void RequestFile(void*, uint32_t fileId) {
    DownloadRequest(1, &fileId, STRING_FILE_DOWNLOAD_FLAGS);
}

// Has static storage because TextSetStringHost is given its address.
const TextStringHost s_stringHost{nullptr, GetFileIds, RequestFile, nullptr};

}  // namespace

void UiLanguageRegisterFiles() {
    uint32_t registered = 0;
    const uint32_t* languages = ConstTextGetRegisteredLanguages(&registered);
    for (uint32_t i = 0; i < registered; ++i) {
        const uint32_t language = languages[i];
        // An id beyond the tables is skipped, as it would index past both arrays.
        if (language >= CONST_TEXT_LANGUAGES)
            continue;
        const ConstArchiveName* names = ConstTextGetFileIds(language);
        for (uint32_t f = 0; f < CONST_STRING_FILES; ++f)
            s_fileIds[language][f] = ConstArchiveNameFileId(names[f].chars);
        s_registered[language] = true;
    }
    // The host is installed last, when the tables are complete. They are read without a lock, so
    // they must not change after this call.
    TextSetStringHost(&s_stringHost);
}
