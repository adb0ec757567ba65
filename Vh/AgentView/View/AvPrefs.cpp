// The agent view's preferences. See Vh/AgentView/View/AvApi.h.
#include "Base/Rtl/Assert.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/AgentView/View/AvModules.h"

namespace IAgentView {

// Passes the single preference, shadow quality, through to the shadow module, which holds the
// value. Both calls assert the preference number first, and nothing is stored here.
constexpr uint32_t AV_PREF_SHADOW_QUALITY = 0;

uint32_t AvPrefGet(uint32_t pref) {
    ASSERT_TEXT(pref == AV_PREF_SHADOW_QUALITY, "No valid case for switch variable 'pref'");
    return AvShadowGetQuality();
}

void AvPrefSet(uint32_t pref, uint32_t value) {
    ASSERT_TEXT(pref == AV_PREF_SHADOW_QUALITY, "No valid case for switch variable 'pref'");
    AvShadowSetQuality(value);
}

}  // namespace IAgentView
