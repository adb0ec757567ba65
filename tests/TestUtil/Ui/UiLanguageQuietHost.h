// Test helper: a language host that tells no one of a change (preferences,
// network, URLs, mission client, text and frames keep what they have) and
// answers the language rules with a fixed interface state, no game master,
// account territory 0, no installed territory and the given user language.
#pragma once

#include "Vh/Ui/UiLanguage.h"

#include <cstdint>

template <uint32_t State, uint32_t UserLanguage>
const UiLanguageHost* UiLanguageQuietHost() {
    static constexpr UiLanguageHost host = {
        [](uint32_t, uint32_t) {},
        [](uint32_t) {},
        [](int) {},
        [](uint32_t) {},
        [](uint32_t) {},
        [](uint32_t) {},
        [](uint32_t, uint32_t) {},
        [] { return State; },
        [] { return false; },
        [] { return 0u; },
        [] { return int32_t(-1); },
        [] { return UserLanguage; },
    };
    return &host;
}
