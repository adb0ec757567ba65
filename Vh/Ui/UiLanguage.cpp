// The interface's text and audio languages and their store. See
// Vh/Ui/UiLanguage.h.
#include "Vh/Ui/UiLanguage.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Url.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Pref/Pref.h"

namespace {

struct Languages {
    uint32_t primary = UI_LANGUAGE_NONE;
    uint32_t alternate = UI_LANGUAGE_NONE;
};
Languages s_languages[UI_LANGUAGE_USES];

void HostSetPrefValue(uint32_t pref, uint32_t value) {
    if (PrefIsInitialized())
        PrefSetValue(pref, value);
}

constexpr UiLanguageHost s_programHost = {HostSetPrefValue, GcApiSetLanguage, UrlSetLanguage,
                                          MissionCliSetTextLanguage, MissionCliSetAudioLanguage};
UiLanguageHost s_host = s_programHost;

}  // namespace

void UiLanguageSetHost(const UiLanguageHost* host) {
    s_host = s_programHost;
    if (!host)
        return;
    if (host->setPrefValue)
        s_host.setPrefValue = host->setPrefValue;
    if (host->setNetLanguage)
        s_host.setNetLanguage = host->setNetLanguage;
    if (host->setUrlLanguage)
        s_host.setUrlLanguage = host->setUrlLanguage;
    if (host->setMissionText)
        s_host.setMissionText = host->setMissionText;
    if (host->setMissionAudio)
        s_host.setMissionAudio = host->setMissionAudio;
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
    return languages.alternate != UI_LANGUAGE_NONE ? languages.alternate : languages.primary;
}

uint32_t UiLanguageGetPrimary(uint32_t use) {
    ASSERT_TEXT(use < UI_LANGUAGE_USES, "(unsigned)use < LANGUAGE_USES");
    return s_languages[use].primary;
}

void UiLanguageStore(uint32_t language, uint32_t use) {
    ASSERT_TEXT(UiLanguageIsValid(language, use), "ValidateLanguage(language)");
    Languages& languages = s_languages[use];
    if (languages.primary == language)
        return;
    languages.primary = language;
    languages.alternate = UI_LANGUAGE_NONE;
    if (use == UI_LANGUAGE_AUDIO) {
        s_host.setMissionAudio(language);
        s_host.setPrefValue(PREF_VALUE_LANGUAGE_AUDIO, language);
        return;
    }
    s_host.setPrefValue(PREF_VALUE_LANGUAGE, language);
    s_host.setNetLanguage(language);
    s_host.setUrlLanguage(language <= UI_LANGUAGE_NET_MAX ? int(language) : 0);
    s_host.setMissionText(language);
}

void UiLanguageReset() {
    for (Languages& languages : s_languages)
        languages = Languages{};
}
