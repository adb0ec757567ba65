#include "Vh/Ui/Game/Compass/CompassAIControl.h"

#include "Engine/Frame/FrameDraw.h"
#include "Vh/Char/Cli/CharHero.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Party/PartyCli.h"

#include <cmath>

namespace {

constexpr float CAI_RING_INNER_SQ = 0.129150390625f;  // 0.359375 squared
constexpr float CAI_RING_OUTER_SQ = 0.234619140625f;  // 0.484375 squared
// Sine bounds of the sectors from straight up: buttons 0..3, then clear.
constexpr float kCaiSectors[COMPASS_AI_BUTTONS + 2] = {-0.520667f, -0.251113f, 0.0528229f,
                                                       0.337979f,  0.619561f,  0.887481f};

bool CaiDefaultHasMap() {
    return MissionCliGetMap() != 0;
}

unsigned CaiDefaultActiveHeroes() {
    unsigned index = 0, count = 0;
    while (count < 7 && CharCliHeroEnumActive(&index))
        ++count;
    return count;
}

bool CaiDefaultHenchmen() {
    if (!PartyCliIsFlag7Set())
        return false;
    const uint32_t party = PartyCliGetPlayerPartyId();
    return PartyCliGetHenchmanCount(party) || PartyCliGetHeroCount(party);
}

const CompassAISources kCaiDefaultSources = {CaiDefaultHasMap, CaiDefaultActiveHeroes,
                                             CaiDefaultHenchmen};
const CompassAISources* s_caiSources = &kCaiDefaultSources;

}  // namespace

const CompassAISources* CompassAISetSources(const CompassAISources* sources) {
    const CompassAISources* old = s_caiSources;
    s_caiSources = sources ? sources : &kCaiDefaultSources;
    return old;
}

bool CCompassAIControl::IsAvailable(uint32_t button) {
    if (button >= COMPASS_AI_BUTTONS || !s_caiSources->hasMap())
        return false;
    const unsigned heroes = s_caiSources->activeHeroes();
    if (button)
        return heroes >= button;
    return heroes >= 1 || s_caiSources->henchmenCommandable();
}

bool CCompassAIControl::IsFlagAvailable(uint32_t flag) {
    if (flag < COMPASS_AI_BUTTONS)
        return IsAvailable(flag);
    return flag < 8 && s_caiSources->hasMap() && s_caiSources->activeHeroes() >= flag;
}

bool CCompassAIControl::AnyCommandable() {
    return s_caiSources->hasMap() &&
           (s_caiSources->activeHeroes() || s_caiSources->henchmenCommandable());
}

uint32_t CCompassAIControl::HitTest(CompassVec point, bool anyPlaced, bool* onClear,
                                    bool* notAvailable) const {
    *onClear = false;
    if (notAvailable)
        *notAvailable = false;
    if (!(m_side > 0))
        return COMPASS_AI_NONE;
    const float u = point.x / m_side - 0.5f, v = point.y / m_side - 0.5f;
    const float r2 = u * u + v * v;
    if (!(r2 > CAI_RING_INNER_SQ && r2 < CAI_RING_OUTER_SQ && v < 0))
        return COMPASS_AI_NONE;
    const float q = u / std::sqrt(r2);
    for (uint32_t b = 0; b < COMPASS_AI_BUTTONS; ++b) {
        if (q > kCaiSectors[b] && q < kCaiSectors[b + 1]) {
            if (notAvailable)
                *notAvailable = !IsAvailable(b);
            return b;
        }
    }
    if (anyPlaced && q > kCaiSectors[COMPASS_AI_BUTTONS] && q < kCaiSectors[COMPASS_AI_BUTTONS + 1])
        *onClear = true;
    return COMPASS_AI_NONE;
}

bool CCompassAIControl::OnRing(CompassVec point) const {
    if (m_hoverButton != COMPASS_AI_NONE || m_hoverClear)
        return true;
    if (!(m_side > 0))
        return false;
    const float u = point.x / m_side - 0.5f, v = point.y / m_side - 0.5f;
    const float r2 = u * u + v * v;
    return r2 > CAI_RING_INNER_SQ && r2 < CAI_RING_OUTER_SQ && v < 0;
}

bool CCompassAIControl::Hover(CompassVec point, bool anyPlaced) {
    bool onClear = false, notAvailable = false;
    const uint32_t button = HitTest(point, anyPlaced, &onClear, &notAvailable);
    if (notAvailable)
        return false;
    if (button == m_hoverButton && onClear == m_hoverClear)
        return false;
    m_hoverButton = button;
    m_hoverClear = onClear;
    return true;
}

uint32_t CCompassAIControl::ButtonImage(uint32_t button, uint32_t armedFlag,
                                        const bool placed[8]) const {
    if (button >= COMPASS_AI_BUTTONS) {
        bool any = false;
        for (unsigned f = 0; f < 8; ++f)
            any = any || placed[f];
        if (!any)
            return COMPASS_AI_IMAGE_CLEAR_OFF;
        return m_hoverClear ? 25 : 24;
    }
    if (!IsAvailable(button))
        return button + 20;
    const bool hovered = m_hoverButton == button;
    const bool armed = armedFlag == button;
    if (hovered)
        return button + (placed[button] || armed ? 12 : 4);
    if (armed)
        return button + 16;
    if (placed[button])
        return button + 8;
    return button;
}

void CCompassAIControl::ButtonRect(uint32_t button, float frameHeight, float rect[4]) const {
    // Measured from the frame's top-left corner downwards in units of
    // a / 256: buttons at 32 i + 53 across and -1 down, the clear button at
    // 165 across and 14 down, each 64 square.
    const float s = m_side / 256.0f;
    const bool clear = button >= COMPASS_AI_BUTTONS;
    const float x0 = clear ? 165 * s : (32 * float(button) + 53) * s;
    const float top = clear ? 14 * s : -s;
    rect[0] = x0;
    rect[1] = frameHeight - top - 64 * s;
    rect[2] = x0 + 64 * s;
    rect[3] = frameHeight - top;
}

void CCompassAIControl::Draw(FrameId frameId, float frameHeight, HFrameImageList images,
                             uint32_t armedFlag, const bool placed[8]) const {
    if (!images || !(m_side > 0))
        return;
    float rect[4];
    if (FrameContentIsRebuilding(frameId, COMPASS_AI_BUTTON_LAYER))
        for (uint32_t button = 0; button < COMPASS_AI_BUTTONS; ++button) {
            ButtonRect(button, frameHeight, rect);
            FrameContentAddImage(frameId, rect, images, ButtonImage(button, armedFlag, placed),
                                 COMPASS_AI_BUTTON_LAYER, nullptr);
        }
    if (FrameContentIsRebuilding(frameId, COMPASS_AI_CLEAR_LAYER)) {
        ButtonRect(COMPASS_AI_BUTTONS, frameHeight, rect);
        FrameContentAddImage(frameId, rect, images,
                             ButtonImage(COMPASS_AI_BUTTONS, armedFlag, placed),
                             COMPASS_AI_CLEAR_LAYER, nullptr);
    }
}
