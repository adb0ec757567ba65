// A hint: a boxed tip of the HUD's "Hint" queue, its text beside a picture
// or the skill of a skill bar slot, shown for the time the hint names or,
// without one, for as long as the text takes to read.
//
// The item copies what it needs of its CharUiHint while it is made (the
// code, the duration, the picture; the text child keeps its own copy of the
// text): a hint record is often a sender's local, gone before the item's
// turn comes.
//
// Invariants:
// - The duration is 0 until known (from the record, or once the text child
//   reported its decoded text); the item shows only with a duration.
// - At most one of the picture (child 1) and the skill icon (child 2)
//   exists; the icon stands on the side of the hint that faces the nearer
//   screen edge.
// - A picture file the server names that does not load leaves the hint
//   without picture (logged once per hint), never an assertion.
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharSkill.h"
#include "Vh/Char/Cli/CharText.h"
#include "Vh/Net/Cli/GcPlatform.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/Controls/GmCtlSkImage.h"
#include "Vh/Ui/Game/GmApi.h"
#include "Vh/Ui/Game/GmHud.h"
#include "Vh/Ui/Game/GmNotice.h"
#include "Vh/Ui/Game/GmSkSlot.h"
#include "Vh/Ui/UiFrameQueue.h"

#include <algorithm>

namespace {

constexpr uint32_t GM_HINT_CHILD_TEXT = 0;
constexpr uint32_t GM_HINT_CHILD_PICTURE = 1;
constexpr uint32_t GM_HINT_CHILD_SKILL = 2;
constexpr uint32_t GM_HINT_TEXT_STYLES = 0x300;
constexpr uint32_t GM_HINT_PICTURE_STYLES = 0x8000;
constexpr int32_t GM_HINT_TEXT_STYLE = 7;
constexpr uint32_t GM_HINT_CODE_NONE = 18;
constexpr uint32_t GM_HINT_CODE_SKILL_FIRST = 6;  // ..13: the skill bar's slots 0..7
constexpr uint32_t GM_HINT_CODE_SKILL_LAST = 13;
constexpr uint32_t GM_HINT_TIMER_SHOWN = 0;
constexpr float GM_HINT_FADE_SECONDS = 1.0f;
constexpr uint32_t GM_HINT_FADE_DESTROY = 1;
constexpr float GM_HINT_PICTURE_SIZE = 96.0f;
constexpr float GM_HINT_SKILL_SIZE = 64.0f;
constexpr float GM_HINT_GAP = 4.0f;
constexpr uint32_t GM_HINT_READ_CHARS = 128;
constexpr uint32_t GM_HINT_TEXTURE_FLAGS = 16;
constexpr uint32_t GM_HINT_TEX_OP = 7;
constexpr uint32_t GM_HINT_LAYER_FLAGS = 0x112;
constexpr uint32_t GM_HINT_MATERIAL_FLAGS = 0x20003e0;
constexpr uint32_t GM_HINT_MARGINS_ICON_LEFT =
    FRAME_MARGINS_TAKE_WIDTH | FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT;
constexpr uint32_t GM_HINT_MARGINS_ICON_RIGHT =
    FRAME_MARGINS_TAKE_WIDTH | FRAME_MARGINS_TOP | FRAME_MARGINS_RIGHT;
constexpr uint32_t GM_HINT_MARGINS_TEXT = FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_TOP;
constexpr uint32_t GM_HINT_MARGINS_TEXT_MEASURE =
    FRAME_MARGINS_TAKE_HEIGHT | FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT;

bool GmHintHasText(const char16_t* text) {
    return text && text[0];
}

// The picture's material, or null (logged) when its file does not load.
HGrMaterial GmHintPicture(uint32_t fileId, uint32_t hintId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    HGrTexture texture = GrTextureLoad(path, GM_HINT_TEXTURE_FLAGS);
    HGrMaterial material = nullptr;
    if (texture) {
        const uint32_t op = GM_HINT_TEX_OP;
        const uint32_t layerFlags = GM_HINT_LAYER_FLAGS;
        material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr,
                                    GM_HINT_MATERIAL_FLAGS, GR_SORT_DEFAULT);
        HandleClose(HandleFrom(texture));
    }
    if (!material)
        LogMsg(LOG_ERROR, "Hint %u: picture file %u does not load; shown without it", hintId,
               fileId);
    return material;
}

class CGmHint : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;
    void OnFrameRectChanged(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
    void OnFrameCalcSize(uintptr_t p1) override;
    void OnFrameTimer(uintptr_t p1) override;

private:
    friend bool ::GmNoticeOnQueueMessage<CGmHint>(const FrameMsgHdr*, uintptr_t, uint32_t*);

    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    // The picture or the skill icon with its size; 0 without either.
    FrameId Icon(float* size) const {
        if (const FrameId picture = Child(GM_HINT_CHILD_PICTURE)) {
            *size = GM_HINT_PICTURE_SIZE;
            return picture;
        }
        *size = GM_HINT_SKILL_SIZE;
        return Child(GM_HINT_CHILD_SKILL);
    }
    void Show();
    void FadeOut() {
        FrameKillTimer(m_frameId, GM_HINT_TIMER_SHOWN);
        FrameFadeOpacity(m_frameId, 1.0f, 0.0f, GM_HINT_FADE_SECONDS, GM_HINT_FADE_DESTROY);
    }

    float m_duration = 0;
    uint32_t m_code = GM_HINT_CODE_NONE;
    bool m_leftSide = true;
};

void CGmHint::OnFrameCreate(uintptr_t p1) {
    const uintptr_t param = p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
    ASSERT_TEXT(param, "msg.createParam");
    const auto& hint = *reinterpret_cast<const CharUiHint*>(param);
    m_code = hint.fifth;
    m_duration = float(hint.firstMs) / 1000.0f;
    FrameSetTextStyle(m_frameId, GM_HINT_TEXT_STYLE);

    const char16_t* text = hint.texts[0];
    uint32_t picture = hint.second;
    if (GcPlatformIsSteamDeck()) {
        if (hint.third)
            picture = hint.third;
        if (GmHintHasText(hint.texts[1]))
            text = hint.texts[1];
    }
    if (FrameGamepadIsActive()) {
        if (hint.fourth)
            picture = hint.fourth;
        if (GmHintHasText(hint.texts[2]))
            text = hint.texts[2];
    }

    if (m_code >= GM_HINT_CODE_SKILL_FIRST && m_code <= GM_HINT_CODE_SKILL_LAST) {
        uint32_t skill = 0, copy = 0;
        // Without a controlled character (between maps) there is no bar.
        if (const uint32_t agent = CharCliAgentGetControlled())
            CharCliSkillBarGetSkill(agent, m_code - GM_HINT_CODE_SKILL_FIRST, &skill, &copy);
        if (skill) {
            const FrameId icon =
                FrameCreate(m_frameId, 0, GM_HINT_CHILD_SKILL, GmCtlSkImageProc, 0, nullptr);
            FrameSendMsg(icon, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, skill, 0);
            FrameSetMouseFlags(icon, 0, ~0u);
        }
    } else if (picture) {
        if (HGrMaterial material = GmHintPicture(picture, hint.hint)) {
            const FrameId image = FrameCreate(m_frameId, GM_HINT_PICTURE_STYLES,
                                              GM_HINT_CHILD_PICTURE, CtlImgProc, 0, nullptr);
            const CtlImgImage image96{
                material, {1.0f, 1.0f}, {0.0f, 0.0f}, {GM_HINT_PICTURE_SIZE, GM_HINT_PICTURE_SIZE}};
            FrameSendMsg(image, CTLIMG_MSG_SET_IMAGE, reinterpret_cast<uintptr_t>(&image96), 0);
            FrameSetMouseFlags(image, 0, ~0u);
            HandleClose(HandleFrom(material));
        }
    }
    if (GmHintHasText(text)) {
        const FrameId child = FrameCreate(m_frameId, GM_HINT_TEXT_STYLES, GM_HINT_CHILD_TEXT,
                                          CtlTextMlProc, 0, nullptr);
        CtlTextMlSetText(child, text);
        FrameSetMouseFlags(child, 0, ~0u);
    }
    // Nothing to read and no time given: the shortest reading time, so the
    // queue moves on.
    if (m_duration == 0 && !Child(GM_HINT_CHILD_TEXT))
        m_duration = GmTextReadSeconds(u"");
    FrameSetOpacity(m_frameId, 0.0f);
}

void CGmHint::Show() {
    FrameKillTimer(m_frameId, GM_HINT_TIMER_SHOWN);
    FrameFadeOpacity(m_frameId, 0.0f, 1.0f, GM_HINT_FADE_SECONDS, 0);
    FrameSetTimer(m_frameId, GM_HINT_TIMER_SHOWN, m_duration + 1.0f);
    // The skill bar's slots flash for the code of their slot.
    const uint32_t code = m_code;
    FrameBroadcastMsg(SKILL_SLOT_UI_ACTION_FLASH, reinterpret_cast<uintptr_t>(&code), 0);
    FrameActivate(m_frameId);
}

void CGmHint::OnFrameNotify(uintptr_t p1) {
    const auto& notify = *reinterpret_cast<const FrameMsgNotify*>(p1);
    if (notify.childCode != GM_HINT_CHILD_TEXT || notify.notifyId != CTLML_NOTIFY_DECODED ||
        m_duration != 0)
        return;
    TArray<char16_t> decoded;
    CtlTextMlGetDecodedText(Child(GM_HINT_CHILD_TEXT), &decoded);
    if (decoded.Count() > GM_HINT_READ_CHARS)
        decoded.Trim(GM_HINT_READ_CHARS);
    decoded.Add(0);
    m_duration = GmTextReadSeconds(decoded.Ptr());
    uint32_t active = 0;
    FrameNotifyParent(m_frameId, UI_FRAME_QUEUE_NOTIFY_IS_ACTIVE, 0,
                      reinterpret_cast<uintptr_t>(&active));
    if (active)
        Show();
}

void CGmHint::OnFrameRectChanged(uintptr_t p1) {
    const auto& placed = *reinterpret_cast<const FrameMsgPlaced*>(p1);
    float centre[2] = {placed.x + placed.width / 2, placed.y + placed.height / 2};
    if (const FrameId parent = FrameGetParent(m_frameId))
        FrameMapPoint(parent, centre, 0);
    float screen[2] = {};
    FrameGetPlacement(0, nullptr, screen, nullptr, nullptr);
    const bool leftSide = centre[0] < screen[0] / 2;
    if (leftSide != m_leftSide) {
        m_leftSide = leftSide;
        FrameInvalidateLayout(m_frameId);
    }
}

void CGmHint::OnFrameLayout(uintptr_t p1) {
    const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
    float margins[4] = {0, 0, layout->clientWidth, layout->clientHeight};
    float size = 0;
    if (const FrameId icon = Icon(&size)) {
        FrameMarginsParams params{};
        params.inputMask =
            FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT;
        params.width = size;
        params.height = size;
        FrameMarginsPlace(icon, m_leftSide ? GM_HINT_MARGINS_ICON_LEFT : GM_HINT_MARGINS_ICON_RIGHT,
                          margins, &params);
        FrameMarginsInset(GM_HINT_GAP, m_leftSide ? FRAME_MARGINS_LEFT : FRAME_MARGINS_RIGHT,
                          margins);
    }
    if (const FrameId text = Child(GM_HINT_CHILD_TEXT)) {
        FrameMarginsParams params{};
        FrameMarginsPlace(text, GM_HINT_MARGINS_TEXT, margins, &params);
    }
}

void CGmHint::OnFrameCalcSize(uintptr_t p1) {
    const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
    float margins[4] = {0, -10000.0f, calc->availableWidth, calc->availableHeight};
    float iconPart[2] = {};
    float size = 0;
    if (const FrameId icon = Icon(&size)) {
        FrameMarginsParams params{};
        params.inputMask =
            FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT;
        params.width = size;
        params.height = size;
        FrameMarginsMeasure(icon,
                            m_leftSide ? GM_HINT_MARGINS_ICON_LEFT : GM_HINT_MARGINS_ICON_RIGHT,
                            margins, iconPart, &params);
        FrameMarginsReserve(margins, iconPart, GM_HINT_GAP,
                            m_leftSide ? FRAME_MARGINS_LEFT : FRAME_MARGINS_RIGHT);
    }
    float textPart[2] = {};
    if (const FrameId text = Child(GM_HINT_CHILD_TEXT)) {
        FrameMarginsParams params{};
        FrameMarginsMeasure(text, GM_HINT_MARGINS_TEXT_MEASURE, margins, textPart, &params);
    }
    calc->outSize[0] = iconPart[0] + textPart[0];
    calc->outSize[1] = std::max(iconPart[1], textPart[1]);
}

void CGmHint::OnFrameTimer(uintptr_t p1) {
    if (reinterpret_cast<const FrameMsgTimer*>(p1)->code != GM_HINT_TIMER_SHOWN)
        return;
    FadeOut();
    FrameNotifyParent(m_frameId, UI_FRAME_QUEUE_NOTIFY_STEP_BACK, 0, 0);
}

bool CGmHint::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t /*p2*/,
                           uint32_t* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        const auto* create = reinterpret_cast<const FrameClassCreate*>(p1);
        *create->styles |= FRAME_STYLE_POPUP;
        *create->baseProc = UiCtlHintProc;
        *create->baseFlags = UI_CTL_HINT_CLOSE;
        *result = 0;
        return true;
    }
    return GmNoticeOnQueueMessage<CGmHint>(hdr, p1, result);
}

}  // namespace

uint32_t GmHintProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CGmHint>(hdr, p1, p2);
}
