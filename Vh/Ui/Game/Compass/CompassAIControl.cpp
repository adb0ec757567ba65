/*
 * Runs the row of command buttons along the upper arc of the compass, with a clear button at its
 * right end. SetSize fixes the side of the square that everything is measured in; until it is
 * positive, HitTest finds nothing and Draw adds nothing. Hover turns a pointer position into the
 * hovered button or clear state through HitTest, and ButtonImage, OnRing and UpdateTip then read
 * that state. Which buttons can be used comes from a replaceable table of source functions, asked
 * afresh on each query. Which flags are armed or placed is passed in by the caller and not kept
 * here.
 */
#include "Vh/Ui/Game/Compass/CompassAIControl.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharHero.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Party/PartyCli.h"
#include "Vh/Ui/Game/Compass/CompassSources.h"
#include "Vh/Ui/UiTip.h"

#include <cmath>

namespace {

// Radii are fractions of the square's side, kept squared so that the ring test needs no square
// root. With a side of 256 the ring runs from 92 to 124 units from the centre.
constexpr float CAI_RING_INNER_SQ = 0.129150390625f;  // 0.359375 squared
constexpr float CAI_RING_OUTER_SQ = 0.234619140625f;  // 0.484375 squared
// Sine bounds of the sectors from straight up: buttons 0..3, then clear.
constexpr float kCaiSectors[COMPASS_AI_BUTTONS + 2] = {-0.520667f, -0.251113f, 0.0528229f,
                                                       0.337979f,  0.619561f,  0.887481f};

bool CaiDefaultHasMap() {
    return MissionCliGetMap() != 0;
}

// Counts by stepping the enumerator until it runs out, and stops at 7, the highest flag number.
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

bool CaiDefaultHenchmenOption() {
    return PartyCliIsFlag7Set();
}

// nth counts from 1: the loop steps the enumerator nth times and keeps the last hero. With nth 0,
// or fewer than nth active heroes, the result is null.
const char16_t* CaiDefaultHeroName(unsigned nth) {
    unsigned index = 0;
    const CharHeroActive* hero = nullptr;
    for (unsigned i = 0; i < nth; ++i)
        if (!(hero = CharCliHeroEnumActive(&index)))
            return nullptr;
    return hero ? CharCliAgentGetName(hero->agent) : nullptr;
}

const CompassAISources kCaiDefaultSources = {CaiDefaultHasMap, CaiDefaultActiveHeroes,
                                             CaiDefaultHenchmen, CaiDefaultHenchmenOption,
                                             CaiDefaultHeroName};
// Not null at any time, since the setter turns null into the defaults; callers here use it
// unchecked.
const CompassAISources* s_caiSources = &kCaiDefaultSources;

}  // namespace

// Null restores the defaults. Only the pointer is kept, so the table must outlive its use; the
// returned old pointer lets a caller put the former table back.
const CompassAISources* CompassAISetSources(const CompassAISources* sources) {
    const CompassAISources* old = s_caiSources;
    s_caiSources = sources ? sources : &kCaiDefaultSources;
    return old;
}

CCompassAIControl::~CCompassAIControl() {
    if (m_model)
        HandleClose(HandleFrom(m_model));
}

// Does nothing once a model exists. After a failed build m_model stays null, so a later call tries
// again.
void CCompassAIControl::CreateModel() {
    if (m_model)
        return;
    m_ringArt = CompassArtPresent(COMPASS_AI_RING_ART);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(COMPASS_AI_RING_ART, path);
    HGrTexture texture = GrTextureLoad(path, 0);
    const uint32_t op = 7, flags = 2432, transform = 0;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &op, &flags, nullptr, &transform, COMPASS_MATERIAL_FLAGS, 15);
    m_model = GrBuildRectModel(GrBuildRectDesc{0, 0, 1, 1}, 0, GR_BUILD_RECT_TEXTURE, material);
    // The texture and material handles belong to this function and are closed before the model is
    // checked, so a failed build does not leak them.
    if (texture)
        HandleClose(HandleFrom(texture));
    if (material)
        HandleClose(HandleFrom(material));
    if (!m_model)
        return;
    GrModelSetSortGroup(m_model, COMPASS_SORT_GROUP);
    CompassFlipTextureUpright(m_model, 0);
    // SetSize may have run before there was a model and only stored the sizes, so they are applied
    // here.
    PlaceModel();
}

void CCompassAIControl::SetSize(float side, float frameHeight) {
    m_side = side;
    m_frameHeight = frameHeight;
    if (m_model)
        PlaceModel();
}

void CCompassAIControl::PlaceModel() {
    // The buttons' square (a, a) measured from the frame's top: in frame
    // coordinates (upwards) it ends at the frame's top edge.
    GrTransformPush(GR_TRANSFORM_WORLD);
    // Starting from identity keeps the caller's world transform out of the placement, and the push
    // and pop leave that transform as it was.
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrTransformScaleTranslate(GR_TRANSFORM_WORLD, Coord3f{m_side, m_side, m_side},
                              Coord3f{0, m_frameHeight - m_side, 0});
    GrModelSetTransform(m_model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// Button 0 commands the whole party and needs one hero or commandable henchmen; button n needs at
// least n active heroes. With two heroes, buttons 0, 1 and 2 are available and 3 is not.
bool CCompassAIControl::IsAvailable(uint32_t button) {
    if (button >= COMPASS_AI_BUTTONS || !s_caiSources->hasMap())
        return false;
    const unsigned heroes = s_caiSources->activeHeroes();
    if (button)
        return heroes >= button;
    return heroes >= 1 || s_caiSources->henchmenCommandable();
}

// Flags 4..7 have no button but follow the same rule: flag 5 needs five active heroes.
bool CCompassAIControl::IsFlagAvailable(uint32_t flag) {
    if (flag < COMPASS_AI_BUTTONS)
        return IsAvailable(flag);
    return flag < 8 && s_caiSources->hasMap() && s_caiSources->activeHeroes() >= flag;
}

bool CCompassAIControl::AnyCommandable() {
    return s_caiSources->hasMap() &&
           (s_caiSources->activeHeroes() || s_caiSources->henchmenCommandable());
}

// point is measured from the top-left corner downwards, so v < 0 is the upper half. With a side of
// 256, point (85, 31) gives u = -0.168, v = -0.379 and a radius of 0.414, which is on the ring; q
// = -0.405 lies in the first sector, so button 0 is returned. The clear button is reported through
// onClear, with COMPASS_AI_NONE as the result.
uint32_t CCompassAIControl::HitTest(CompassVec point, bool anyPlaced, bool* onClear,
                                    bool* notAvailable) const {
    *onClear = false;
    if (notAvailable)
        *notAvailable = false;
    // Written as a negation so that NaN is turned away along with zero and negative sides, before
    // the divisions.
    if (!(m_side > 0))
        return COMPASS_AI_NONE;
    const float u = point.x / m_side - 0.5f, v = point.y / m_side - 0.5f;
    const float r2 = u * u + v * v;
    if (!(r2 > CAI_RING_INNER_SQ && r2 < CAI_RING_OUTER_SQ && v < 0))
        return COMPASS_AI_NONE;
    // The sine of the angle from straight up. r2 is above the inner bound here, so the divisor
    // cannot be zero.
    const float q = u / std::sqrt(r2);
    for (uint32_t b = 0; b < COMPASS_AI_BUTTONS; ++b) {
        if (q > kCaiSectors[b] && q < kCaiSectors[b + 1]) {
            if (notAvailable)
                *notAvailable = !IsAvailable(b);
            return b;
        }
    }
    // The clear sector answers only while some flag is placed, as there is nothing to clear
    // otherwise.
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

// Returns true only when the hover state changed. Over an unavailable button the earlier state is
// kept.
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

// Images come in blocks of four, one per button: 0 plain, 4 hovered, 8 placed, 12 hovered while
// placed or armed, 16 armed, 20 unavailable. Button 2, hovered with its flag placed, gives 14.
// Hover is tested first, then armed, then placed.
uint32_t CCompassAIControl::ButtonImage(uint32_t button, uint32_t armedFlag,
                                        const bool placed[8]) const {
    if (button >= COMPASS_AI_BUTTONS) {
        bool any = false;
        // All eight flags count, so a placed flag 4..7, which has no button, still lights the
        // clear button.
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
    // The rect is left, bottom, right, top with y upwards, hence the subtraction from frameHeight.
    // With a side of 256 and a frame height of 300, button 0 gets 53, 237, 117, 301.
    rect[0] = x0;
    rect[1] = frameHeight - top - 64 * s;
    rect[2] = x0 + 64 * s;
    rect[3] = frameHeight - top;
}

void CCompassAIControl::Draw(FrameId frameId, float frameHeight, HFrameImageList images,
                             uint32_t armedFlag, const bool placed[8]) const {
    if (!images || !(m_side > 0))
        return;
    if (m_model && m_ringArt && FrameContentIsRebuilding(frameId, COMPASS_AI_RING_LAYER))
        FrameContentAddModels(frameId, 1, &m_model, COMPASS_AI_RING_LAYER);
    float rect[4];
    // Each layer is refilled only while it is being rebuilt, so a change in one does not redraw
    // the others.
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

bool CCompassAIControl::TipText(uint32_t state, TextBuffer* out) {
    out->SetCount(0);
    if (state >= COMPASS_AI_TIP_NONE)
        return false;
    if (state < COMPASS_AI_TIP_HERO_1) {
        TextEncodeIdBuf(out, COMPASS_AI_TIP_TEXT[state]);
        return true;
    }
    // The first hero state maps to hero 1, matching the nth of the name source. Hovering button 2
    // gives COMPASS_AI_TIP_HERO_1 + 1 and so asks for hero 2.
    const char16_t* name = s_caiSources->heroName(state - COMPASS_AI_TIP_HERO_1 + 1);
    if (!name)
        return false;
    TextEncodeFormatBuf(out, COMPASS_AI_TIP_TEXT[state], {TextCoded(TEXT_PARAM_CODED1, name)});
    return true;
}

void CCompassAIControl::UpdateTip(FrameId frameId, const bool placed[8]) {
    uint32_t state = COMPASS_AI_TIP_NONE;
    // The order matters: a placed flag's tip comes before the party and hero tips, so it also
    // covers button 0.
    if (m_hoverClear)
        state = COMPASS_AI_TIP_CLEAR;
    else if (m_hoverButton < COMPASS_AI_BUTTONS && placed[m_hoverButton])
        state = COMPASS_AI_TIP_PLACED;
    else if (m_hoverButton == 0)
        state = s_caiSources->henchmenOption() ? COMPASS_AI_TIP_PARTY : COMPASS_AI_TIP_HENCHMEN;
    else if (m_hoverButton < COMPASS_AI_BUTTONS)
        state = COMPASS_AI_TIP_HERO_1 + m_hoverButton - 1;
    if (state == COMPASS_AI_TIP_NONE) {
        if (FrameHasTip(frameId))
            FrameClearTip(frameId);
        return;
    }
    // An unchanged state with its tip still up needs no new text or placement.
    if (state == m_tipState && FrameHasTip(frameId))
        return;
    // Towards the screen's middle: left of the compass when it stands right
    // of the first quarter of the screen, else right of it.
    float frame[4] = {0, 0, 0, 0}, client[4], clip[4], screen[2] = {0, 0};
    FrameGetRects(frameId, frame, client, clip);
    FrameGetScreenExtent(screen);
    const float w = frame[2] - frame[0], h = frame[3] - frame[1];
    // For a frame 180 wide and 198 high whose left edge is at 1732 on a screen 1920 wide, 1732 >
    // 480 picks this branch, with an offset of 45 and 19.8.
    if (frame[0] > screen[0] / 4) {
        const float offset[2] = {w / 4, h / 10};
        FrameSetTipPlacement(frameId, 3, 12, offset);
    } else {
        const float offset[2] = {-w / 4, h / 10};
        FrameSetTipPlacement(frameId, 5, 10, offset);
    }
    m_tipState = state;
    if (!TipText(state, &m_tipText)) {
        // The hovered hero left the party since the hover began.
        FrameClearTip(frameId);
        return;
    }
    FrameSetTip(frameId, 0, UiTipTextProc, m_tipText.Ptr(),
                uint32_t(m_tipText.Count() * sizeof(char16_t)));
}
