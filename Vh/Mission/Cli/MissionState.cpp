// The shared pieces of the mission client's instance state: record reading,
// server text checks, the mission type. See Vh/Mission/Cli/MissionState.h.
#include "Vh/Mission/Cli/MissionState.h"
#include "Vh/Mission/Cli/MissionStateInt.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstWorld.h"

#include <cstring>

uint32_t CMsnRecord::U32() {
    uint32_t v;
    memcpy(&v, m_at, 4);
    m_at += 4;
    return v;
}

float CMsnRecord::F32() {
    float v;
    memcpy(&v, m_at, 4);
    m_at += 4;
    return v;
}

const char16_t* CMsnRecord::Str(unsigned units) {
    // Slots hold an even number of units, so every field stays word aligned;
    // the message layer has terminated the text inside its slot.
    const auto* text = reinterpret_cast<const char16_t*>(m_at);
    m_at += 2 * units;
    return text;
}

uint32_t MsnMissionType(uint32_t mission) {
    if (mission >= MISSIONS)
        return MSN_NO_MISSION_TYPE;
    // The type column is the row's second kind word.
    return ConstMissionGetClientData(mission)->kind[1];
}

namespace MissionState {

bool CheckShownText(uint32_t msgId, const char16_t* text) {
    if (text[0] && !TextValidateCoded(text)) {
        Refuse(msgId, "malformed text");
        return false;
    }
    return true;
}

bool CopyShownText(uint32_t msgId, const char16_t* text, bool emptyIsNull, char16_t** out) {
    if (!CheckShownText(msgId, text))
        return false;
    *out = !text[0] && emptyIsNull ? nullptr : StrDup(text);
    return true;
}

void CopyName(char16_t* dst, const char16_t* src, unsigned chars) {
    StrCopy(dst, src, chars + 1);
}

void Refuse(uint32_t msgId, const char* why) {
    LogMsg(LOG_ERROR, "Mission: message %u refused: %s", msgId, why);
}

}  // namespace MissionState
