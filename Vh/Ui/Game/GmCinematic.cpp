// The cinematic letterbox. See GmCinematic.h.
#include "Vh/Ui/Game/GmCinematic.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Text/Text.h"
#include "Vh/Cinematic/Cli/CinematicCli.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/GmLabel.h"
#include "Vh/Ui/UiInput.h"

#include <algorithm>
#include <cmath>

namespace {

// Builds and removes the children of the cinematic frame in answer to game UI messages.
// OnFrameCreate registers the frame for the messages, OnOwnMessage passes them to OnUiMessage, and
// that calls a step such as Start, Subtitle or FadeToColour. The steps store no child ids: they
// look a child up by its code, so its presence is itself the state. Placement happens apart from
// creation, in OnFrameLayout, with bar heights from GmCinematicBarSize. The skip button has its
// own procedure, which turns the skip key into a press; the letterbox hears clicks in
// OnFrameNotify and asks the client to skip.
constexpr uint32_t CINE_MSG_SKIP_VOTES = FRAME_MSG_GAME + CINE_UI_SERVER_VALUES;
constexpr uint32_t CINE_MSG_START = FRAME_MSG_GAME + CINE_UI_STARTED;
constexpr uint32_t CINE_MSG_SUBTITLE = FRAME_MSG_GAME + CINE_UI_LINE;
constexpr uint32_t CINE_MSG_CAPTION = FRAME_MSG_GAME + CINE_UI_TEXT_PAIR;
constexpr uint32_t CINE_MSG_BARS = FRAME_MSG_GAME + 0x79;
constexpr uint32_t CINE_MSG_END = FRAME_MSG_GAME + CINE_UI_ENDED;
constexpr uint32_t CINE_MSG_SKIP_DISABLE = FRAME_MSG_GAME + CINE_UI_EMPTY_FLAG;
constexpr uint32_t CINE_MSG_FADE_IN = FRAME_MSG_GAME + CINE_UI_SCREEN_FADE_IN;
constexpr uint32_t CINE_MSG_FADE_OUT = FRAME_MSG_GAME + CINE_UI_SCREEN_FADE_OUT;
constexpr uint32_t CINE_MSG_PLAYER_FLAGS = FRAME_MSG_GAME + MISSION_UI_PLAYER_FLAGS;
// OnFrameCreate registers each of these and OnUiMessage has a case for each; a new message needs
// an entry in both places.
constexpr uint32_t CINE_MSGS[] = {CINE_MSG_SKIP_VOTES,  CINE_MSG_START,   CINE_MSG_SUBTITLE,
                                  CINE_MSG_CAPTION,     CINE_MSG_BARS,    CINE_MSG_SKIP_DISABLE,
                                  CINE_MSG_END,         CINE_MSG_FADE_IN, CINE_MSG_FADE_OUT,
                                  CINE_MSG_PLAYER_FLAGS};

constexpr uint32_t CINE_CHILD_STYLES = FRAME_STYLE_RELAYOUT_PARENT;
// The skip count starts hidden; SkipCount shows it once there is a vote to report.
constexpr uint32_t CINE_SKIP_COUNT_STYLES = FRAME_STYLE_RELAYOUT_PARENT | FRAME_STYLE_HIDDEN;
constexpr uint32_t CINE_FADE_STYLES = FRAME_STYLE_FILL_PARENT;
// The skip button, the skip count and the subtitle share this layer, because OnFrameLayout places
// them inside the bars, which have a layer of their own.
constexpr int32_t CINE_LAYER_BUTTON = 2;
constexpr int32_t CINE_LAYER_BAR = 1;
constexpr int32_t CINE_LAYER_FADE = -1;
constexpr int32_t CINE_LAYER_CAPTION = 0;
constexpr int32_t CINE_SUBTITLE_TEXT_STYLE = 11;
constexpr uint32_t CINE_SUBTITLE_LAYOUT_FLAGS = 16;
constexpr uint32_t CINE_TIMER_SUBTITLE = 0;
constexpr uint32_t CINE_KEY_FLAGS_BARS = 41;
// Start mode 0 adds a black screen and the standard caption. Any other mode gets only the button,
// the count and the bars.
constexpr uint32_t CINE_START_FROM_BLACK = 0;
constexpr uint32_t CINE_BLACK = 0xff000000;
constexpr uint32_t CINE_WHITE = 0xffffffff;
constexpr float CINE_CAPTION_START_HOLD = 5000.0f;
constexpr float CINE_END_FADE_SECONDS = 0.5f;
constexpr float CINE_SUBTITLE_WIDTH = 0.8f;
constexpr float CINE_ASPECT = 1.85f;

constexpr uint32_t SKIP_BUTTON_CLASS_STYLES = 0x442000;
constexpr uint32_t SKIP_BUTTON_STYLE_GLYPH = 0x10;
constexpr uint32_t SKIP_BUTTON_GLYPH_LAYER = 4;
constexpr float SKIP_BUTTON_GLYPH_SCALE = 1.25f;

// A fade's seconds from the server: what is not a finite number >= 0 is 0.
float FadeSeconds(float seconds) {
    // NaN already fails the comparison, but infinity passes it and would give a fade that never
    // ends, hence the finite test.
    return std::isfinite(seconds) && seconds > 0.0f ? seconds : 0.0f;
}

// Makes a material of one layer from a solid texture; texOp decides how it combines with what lies
// behind. Answers null when the texture can't be made, which SetImage accepts. The caller owns the
// result.
HGrMaterial SolidMaterial(uint32_t argb, uint32_t texOp) {
    HGrTexture texture = GrTextureCreateSolid(argb);
    if (!texture)
        return nullptr;
    const uint32_t layerFlags = 0;
    HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &layerFlags, nullptr, nullptr,
                                            FRAME_MATERIAL_FLAGS, GR_SORT_DEFAULT);
    // The local texture handle is closed whether or not the material was made, so neither outcome
    // leaks it.
    HandleClose(HandleFrom(texture));
    return material;
}

// Takes over the caller's material handle and closes it after the send, so callers can pass a
// freshly made one and must not use it again. A null material leaves the image as it was.
void SetImage(FrameId image, HGrMaterial material) {
    if (!material)
        return;
    const CtlImgImage record{material, {1.0f, 1.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}};
    FrameSendMsg(image, CTLIMG_MSG_SET_IMAGE, reinterpret_cast<uintptr_t>(&record), 0);
    HandleClose(HandleFrom(material));
}

// A missing child is no error, which lets Bars, End and RemoveSubtitle run when there is nothing
// to remove.
void DestroyChild(FrameId parent, uint32_t code) {
    if (const FrameId child = FrameGetChild(parent, code))
        FrameDestroy(child);
}

class CGmCinematic : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameKeyDown(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
    void OnFrameCalcSize(uintptr_t p1) override;
    void OnFrameTimer(uintptr_t p1) override;

private:
    void OnUiMessage(uint32_t msgId, uintptr_t p1);
    void RegisterKeys();
    void Start(uint32_t mode);
    void End();
    void Bars(bool on);
    void Caption(const char16_t* text, const char16_t* subText, float hold);
    void Subtitle(const char16_t* text, uint32_t ms);
    void RemoveSubtitle();
    void SkipCount(uint32_t votes, uint32_t total);
    void FadeToColour(uint32_t argb, uint32_t kind, float seconds);
    void FadeAway(float seconds);

    // Starts as a mode other than CINE_START_FROM_BLACK, so an end without a start before it
    // leaves the caption alone.
    uint32_t m_startMode = 1;
};

void CGmCinematic::OnFrameCreate(uintptr_t /*p1*/) {
    FrameSetMouseFlags(m_frameId, 0, ~0u);
    RegisterKeys();
    // Zero seconds makes the frame opaque at once, so a black start doesn't fade in from the
    // picture.
    if (FrameTestStyles(m_frameId, GM_CINEMATIC_STYLE_BLACK))
        FadeToColour(CINE_BLACK, GR_TEXOP_BLEND_ALPHA, 0.0f);
    for (const uint32_t msg : CINE_MSGS)
        FrameRegisterMsg(m_frameId, msg);
}

void CGmCinematic::RegisterKeys() {
    // Privilege can change while the frame lives, so this runs again on CINE_MSG_PLAYER_FLAGS,
    // after the old keys are dropped.
    if (MissionCliIsPrivileged())
        FrameRegisterKey(m_frameId, GM_CINEMATIC_KEY_BARS, CINE_KEY_FLAGS_BARS);
}

void CGmCinematic::OnFrameKeyDown(uintptr_t p1) {
    const auto& key = *reinterpret_cast<const FrameMsgKey*>(p1);
    // The modifiers must match exactly: a further modifier held down refuses the toggle. Privilege
    // is asked again here, as it may have gone since the key was registered. The bottom bar's
    // presence stands for both bars.
    if (key.key == GM_CINEMATIC_KEY_BARS && key.modifiers == GM_CINEMATIC_KEY_BARS_MODIFIERS &&
        MissionCliIsPrivileged())
        Bars(!FrameGetChild(m_frameId, GM_CINEMATIC_CHILD_BAR_BOTTOM));
}

void CGmCinematic::OnFrameNotify(uintptr_t p1) {
    const auto& notify = *reinterpret_cast<const FrameMsgNotify*>(p1);
    if (notify.childCode != GM_CINEMATIC_CHILD_BUTTON_SKIP ||
        notify.notifyId != CTLBTN_NOTIFY_CLICKED)
        return;
    // Disabled before the request goes out, so the button isn't left open to repeated clicks. It
    // is not enabled again; the next Start makes a new button.
    FrameEnable(FrameGetChild(m_frameId, GM_CINEMATIC_CHILD_BUTTON_SKIP), false);
    LogMsg(LOG_DEBUG, "Cinematic letterbox: skip requested");
    CinematicCliRequestSkip();
}

// Places whichever children exist. Frame y grows upward, so the bottom bar is at 0 and the top bar
// at h - bar. The skip button sits at the right end of the bottom bar, the subtitle in its middle,
// and the skip count in the middle of the top bar.
void CGmCinematic::OnFrameLayout(uintptr_t p1) {
    const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
    const float w = layout.clientWidth, h = layout.clientHeight;
    float extent[2] = {};
    FrameGetScreenExtent(extent);
    // The bar height comes from the screen extent, not the client size, so it agrees with
    // GmCinematicGetLetterboxMargins.
    const float bar = GmCinematicBarSize(extent[0], extent[1]);
    const float barSize[2] = {w, bar};
    if (const FrameId bottom = FrameGetChild(m_frameId, GM_CINEMATIC_CHILD_BAR_BOTTOM)) {
        const float at[2] = {0, 0};
        FrameSetRect(bottom, at, barSize);
    }
    if (const FrameId top = FrameGetChild(m_frameId, GM_CINEMATIC_CHILD_BAR_TOP)) {
        const float at[2] = {0, h - bar};
        FrameSetRect(top, at, barSize);
    }
    float size[2] = {};
    if (const FrameId skip = FrameGetChild(m_frameId, GM_CINEMATIC_CHILD_BUTTON_SKIP)) {
        // The bar's size is the space offered, and the size that comes back is needed to align the
        // button to the right edge.
        FrameCalcSize(skip, barSize, size);
        const float at[2] = {w - size[0], 0};
        FrameSetRect(skip, at, size);
    }
    if (const FrameId count = FrameGetChild(m_frameId, GM_CINEMATIC_CHILD_SKIP_COUNT)) {
        FrameCalcSize(count, barSize, size);
        const float at[2] = {(w - size[0]) / 2, h - bar / 2 - size[1] / 2};
        FrameSetRect(count, at, size);
    }
    if (const FrameId subtitle = FrameGetChild(m_frameId, GM_CINEMATIC_CHILD_SUBTITLE)) {
        // Subtitles may use four fifths of the width: on a client 1920 wide they get 1536 and are
        // then centred by their real size.
        const float available[2] = {w * CINE_SUBTITLE_WIDTH, bar};
        FrameCalcSize(subtitle, available, size);
        const float at[2] = {(w - size[0]) / 2, bar / 2 - size[1] / 2};
        FrameSetRect(subtitle, at, size);
    }
}

void CGmCinematic::OnFrameCalcSize(uintptr_t p1) {
    const auto& calc = *reinterpret_cast<const FrameMsgCalcSize*>(p1);
    // The frame claims all the space offered, since its children are placed against the edges of
    // the whole view.
    calc.outSize[0] = calc.availableWidth;
    calc.outSize[1] = calc.availableHeight;
}

void CGmCinematic::OnFrameTimer(uintptr_t p1) {
    if (reinterpret_cast<const FrameMsgTimer*>(p1)->code == CINE_TIMER_SUBTITLE)
        RemoveSubtitle();
}

// The timer goes together with the text. Left running, the timer of an earlier subtitle could
// remove a later one too soon.
void CGmCinematic::RemoveSubtitle() {
    DestroyChild(m_frameId, GM_CINEMATIC_CHILD_SUBTITLE);
    FrameKillTimer(m_frameId, CINE_TIMER_SUBTITLE);
}

void CGmCinematic::Bars(bool on) {
    if (on) {
        // With the bars already up this is a no-op, so a second Start or a repeated message
        // doesn't create children under codes in use.
        if (FrameGetChild(m_frameId, GM_CINEMATIC_CHILD_BAR_BOTTOM))
            return;
        ASSERT_TEXT(!FrameGetChild(m_frameId, GM_CINEMATIC_CHILD_BAR_TOP),
                    "!FrameGetChild(m_frameId, CHILD_IMAGE_BAR_TOP)");
        for (const uint32_t code : {GM_CINEMATIC_CHILD_BAR_BOTTOM, GM_CINEMATIC_CHILD_BAR_TOP}) {
            const FrameId bar =
                FrameCreate(m_frameId, CINE_CHILD_STYLES, code, CtlImgProc, 0, nullptr);
            FrameSetLayer(bar, CINE_LAYER_BAR);
            // Each bar gets a material of its own, because SetImage closes the handle it is given.
            SetImage(bar, GrMaterialCreateSolid(CINE_BLACK, FRAME_MATERIAL_FLAGS, 0));
        }
        // New bars have no rectangle yet; OnFrameLayout gives them one.
        FrameInvalidateLayout(m_frameId);
        return;
    }
    // Whichever bar exists goes (the server may switch them off twice).
    DestroyChild(m_frameId, GM_CINEMATIC_CHILD_BAR_BOTTOM);
    DestroyChild(m_frameId, GM_CINEMATIC_CHILD_BAR_TOP);
}

void CGmCinematic::Caption(const char16_t* text, const char16_t* subText, float hold) {
    const GmLabelRequest request{text, subText, 0, hold, CINE_WHITE};
    if (const FrameId label = GmLabelShow(m_frameId, GM_CINEMATIC_CHILD_CAPTION, &request))
        FrameSetLayer(label, CINE_LAYER_CAPTION);
}

// Replaces the subtitle now showing and restarts its time; there is no queue. The text stays for
// ms milliseconds, so 2500 sets a timer of 2.5 seconds.
void CGmCinematic::Subtitle(const char16_t* text, uint32_t ms) {
    RemoveSubtitle();
    const FrameId subtitle = FrameCreate(m_frameId, CINE_CHILD_STYLES, GM_CINEMATIC_CHILD_SUBTITLE,
                                         CtlTextMlProc, 0, nullptr);
    FrameSetLayer(subtitle, CINE_LAYER_BUTTON);
    FrameSetTextStyle(subtitle, CINE_SUBTITLE_TEXT_STYLE);
    CtlTextMlSetLayoutFlags(subtitle, CINE_SUBTITLE_LAYOUT_FLAGS);
    CtlTextMlSetText(subtitle, text ? text : u"");
    FrameSetMouseFlags(subtitle, 0, ~0u);
    FrameSetTimer(m_frameId, CINE_TIMER_SUBTITLE, float(ms) / 1000.0f);
}

void CGmCinematic::SkipCount(uint32_t votes, uint32_t total) {
    const FrameId count = FrameGetChild(m_frameId, GM_CINEMATIC_CHILD_SKIP_COUNT);
    // Votes can arrive with no cinematic running, when there is no count to fill. Zero votes
    // change nothing, so the count stays hidden until the first vote.
    if (!count || !votes)
        return;
    CtlTextSetText(count, TextEncodeFormat(GM_CINEMATIC_TEXT_SKIP_COUNT,
                                           {TextNum(TEXT_PARAM_NUM1, votes),
                                            TextNum(TEXT_PARAM_NUM1 + 1, total)}));
    FrameShow(count, true);
}

// Creates the button and count first, then the bars, and leaves all placement to the layout
// requested at the end.
void CGmCinematic::Start(uint32_t mode) {
    // A second start (the server began another cinematic before ending the
    // first) replaces the first one's skip button and count.
    DestroyChild(m_frameId, GM_CINEMATIC_CHILD_BUTTON_SKIP);
    DestroyChild(m_frameId, GM_CINEMATIC_CHILD_SKIP_COUNT);
    const FrameId skip = FrameCreate(m_frameId, CINE_CHILD_STYLES, GM_CINEMATIC_CHILD_BUTTON_SKIP,
                                     GmCinematicSkipButtonProc, 0, u"CinematicSkip");
    FrameSetLayer(skip, CINE_LAYER_BUTTON);
    // The text is sent as a message because the skip button is built on the game's button control.
    FrameSendMsg(skip, CTLBTN_MSG_SET_TEXT,
                 reinterpret_cast<uintptr_t>(TextEncodeId(GM_CINEMATIC_TEXT_SKIP)), 0);
    const FrameId count = FrameCreate(m_frameId, CINE_SKIP_COUNT_STYLES,
                                      GM_CINEMATIC_CHILD_SKIP_COUNT, CtlTextProc, 0, nullptr);
    FrameSetLayer(count, CINE_LAYER_BUTTON);
    // The count is only for display, so its mouse flags are cleared.
    FrameSetMouseFlags(count, 0, ~0u);
    Bars(true);
    if (mode == CINE_START_FROM_BLACK) {
        FadeToColour(CINE_BLACK, GR_TEXOP_BLEND_ALPHA, 0.0f);
        TextBuffer text, subText;
        TextEncodeIdBuf(&text, GM_CINEMATIC_TEXT_CAPTION);
        TextEncodeIdBuf(&subText, GM_CINEMATIC_TEXT_CAPTION_SUB);
        Caption(text.Ptr(), subText.Ptr(), CINE_CAPTION_START_HOLD);
    }
    // End reads this to decide whether the caption goes too.
    m_startMode = mode;
    FrameInvalidateLayout(m_frameId);
    LogMsg(LOG_DEBUG, "Cinematic letterbox: started (mode %u)", mode);
}

// Undoes Start and also clears a subtitle or fade that messages left behind. Each step copes with
// a missing child, so a second end does no harm.
void CGmCinematic::End() {
    DestroyChild(m_frameId, GM_CINEMATIC_CHILD_BUTTON_SKIP);
    DestroyChild(m_frameId, GM_CINEMATIC_CHILD_SKIP_COUNT);
    Bars(false);
    RemoveSubtitle();
    FadeAway(CINE_END_FADE_SECONDS);
    // After a start from black the caption is taken down with the rest; after any other mode a
    // caption is left to its own hold time.
    if (m_startMode == CINE_START_FROM_BLACK)
        DestroyChild(m_frameId, GM_CINEMATIC_CHILD_CAPTION);
    LogMsg(LOG_DEBUG, "Cinematic letterbox: ended");
}

// Reveals the picture again by fading the colour out. Without a fade frame there is nothing to
// reveal and the call does nothing.
void CGmCinematic::FadeAway(float seconds) {
    if (const FrameId fade = FrameGetChild(m_frameId, GM_CINEMATIC_CHILD_FADE))
        FrameFadeOpacity(fade, 1.0f, 0.0f, FadeSeconds(seconds), FRAME_FADE_DESTROY);
}

// Covers the view with one colour. There is a single fade frame, reused with a new image if it
// exists, so a second colour replaces the first instead of stacking on it.
void CGmCinematic::FadeToColour(uint32_t argb, uint32_t kind, float seconds) {
    // The operation can come straight from a server message, so it is checked before it reaches
    // the material. The effect operations begin at this bound and are replaced by plain blending.
    if (kind >= GR_TEXOP_FIRST_EFFECT) {
        LogMsg(LOG_ERROR, "GmCinematic: fade of texture operation %u refused, blended", kind);
        kind = GR_TEXOP_BLEND_ALPHA;
    }
    FrameId fade = FrameGetChild(m_frameId, GM_CINEMATIC_CHILD_FADE);
    if (!fade) {
        fade = FrameCreate(m_frameId, CINE_FADE_STYLES, GM_CINEMATIC_CHILD_FADE, CtlImgProc, 0,
                           nullptr);
        FrameSetLayer(fade, CINE_LAYER_FADE);
        // A new frame starts invisible, so that a timed fade climbs from 0.
        FrameSetOpacity(fade, 0.0f);
    }
    SetImage(fade, SolidMaterial(argb, kind));
    seconds = FadeSeconds(seconds);
    if (seconds > 0.0f) {
        // Starting from the current opacity avoids a jump: a frame at 0.4 with 2 seconds to go
        // climbs from 0.4 to 1 in that time.
        FrameFadeOpacity(fade, FrameGetOpacity(fade), 1.0f, seconds, 0);
    } else {
        FrameSetOpacity(fade, 1.0f);
        FrameFadeOpacity(fade, 1.0f, 1.0f, 0.0f, FRAME_FADE_FROM_SOURCE);
    }
}

void CGmCinematic::OnUiMessage(uint32_t msgId, uintptr_t p1) {
    switch (msgId) {
        case CINE_MSG_SKIP_VOTES:
            // For this message p1 is a pointer and may be null, while CINE_MSG_START and
            // CINE_MSG_BARS carry a plain number in it.
            if (const auto* votes = reinterpret_cast<const CineUiServerValues*>(p1))
                SkipCount(votes->first, votes->second);
            break;
        case CINE_MSG_START:
            Start(uint32_t(p1));
            break;
        case CINE_MSG_SUBTITLE:
            if (const auto* line = reinterpret_cast<const CineUiLine*>(p1))
                Subtitle(line->text, line->ms);
            break;
        case CINE_MSG_CAPTION:
            if (const auto* pair = reinterpret_cast<const CineUiTextPair*>(p1)) {
                // Whole seconds: the label keeps its times in whole seconds.
                const uint32_t seconds = pair->value / 1000;
                // The division drops the remainder: 3999 gives 3 seconds and anything under 1000
                // gives 0.
                Caption(pair->first, pair->second, float(seconds));
            }
            break;
        case CINE_MSG_BARS:
            Bars(p1 != 0);
            break;
        case CINE_MSG_END:
            End();
            break;
        case CINE_MSG_SKIP_DISABLE:
            if (const FrameId skip = FrameGetChild(m_frameId, GM_CINEMATIC_CHILD_BUTTON_SKIP))
                FrameEnable(skip, false);
            break;
        case CINE_MSG_FADE_IN:
            if (const auto* fade = reinterpret_cast<const CineUiFadeIn*>(p1))
                FadeAway(fade->seconds);
            break;
        case CINE_MSG_FADE_OUT:
            if (const auto* fade = reinterpret_cast<const CineUiFadeOut*>(p1))
                FadeToColour(fade->argb, fade->mode, fade->seconds);
            break;
        case CINE_MSG_PLAYER_FLAGS:
            // The bar toggle is the only key this frame registers; the skip key belongs to the
            // button's own frame and isn't affected.
            FrameUnregisterAllKeys(m_frameId);
            RegisterKeys();
            break;
        default:
            break;
    }
}

// Claims every message from FRAME_MSG_GAME upward while the param slot is set, even those
// OnUiMessage ignores. With an empty slot there is no object to call, so the answer is false.
bool CGmCinematic::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t /*p2*/,
                                uint32_t* result) {
    if (hdr->msgId < FRAME_MSG_GAME || !*hdr->param)
        return false;
    Ptr<CGmCinematic>(*hdr)->OnUiMessage(hdr->msgId, p1);
    *result = 0;
    return true;
}

// Where the skip button shows, in window pixels, whenever that changes (the
// log tells a tester where to click). One skip button exists at a time.
int32_t s_skipAt[2] = {-1, -1};
void LogSkipPlace(FrameId skip) {
    float rect[4] = {}, client[4] = {}, clip[4] = {}, extent[2] = {1, 1};
    uint32_t width = 0, height = 0;
    FrameGetRects(skip, rect, client, clip);
    FrameGetScreenSize(&width, &height);
    FrameGetScreenExtent(extent);
    // A button without a real rectangle has no place to log, and an extent of 0 would be divided
    // by below.
    if (rect[2] <= rect[0] || rect[3] <= rect[1] || extent[0] <= 0 || extent[1] <= 0)
        return;
    const auto x = int32_t((rect[0] + rect[2]) / 2 * float(width) / extent[0]);
    // Scales the button's centre from frame units to pixels and turns y over, since window y grows
    // downward. With a 960 x 540 extent on 1920 x 1080 pixels, a button from (800, 0) to (900, 40)
    // gives 1700,1040.
    const auto y = int32_t(float(height) - (rect[1] + rect[3]) / 2 * float(height) / extent[1]);
    if (x == s_skipAt[0] && y == s_skipAt[1])
        return;
    s_skipAt[0] = x;
    s_skipAt[1] = y;
    LogMsg(LOG_DEBUG, "Cinematic letterbox: skip at %d,%d", x, y);
}

// The skip button: a game button that the skip key presses and that shows
// the key's pad glyph to its left while the pad is in use.
uint32_t SkipButtonDraw(const FrameMsgHdr* hdr, uintptr_t p1) {
    if (!FrameTestStyles(hdr->frameId, SKIP_BUTTON_STYLE_GLYPH) || !FrameGamepadIsActive())
        return 0;
    HFrameImageList list = nullptr;
    uint32_t index = 0, osKey = 0;
    UiInputBinding binding{};
    uint8_t kind = 0;
    // No art for the command simply means no glyph; the button itself is still drawn by its base.
    if (!UiInputGetCommandArt(GM_CINEMATIC_KEY_SKIP, &list, &index, &osKey, &binding, &kind) ||
        !list)
        return 0;
    const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
    const float h = draw->frame[3] - draw->frame[1];
    // The glyph is a quarter taller than the button and shares its centre line: a height of 40
    // gives 50, reaching 5 beyond it above and below.
    const float side = h * SKIP_BUTTON_GLYPH_SCALE;
    const float right = draw->frame[0] - side;
    const float centre = (draw->frame[1] + draw->frame[3]) / 2;
    const float rect[4] = {right - side, centre - side / 2, right, centre + side / 2};
    FrameContentAddImage(hdr->frameId, rect, list, index, SKIP_BUTTON_GLYPH_LAYER, nullptr);
    // The list handle was obtained for this draw alone; without the close each redraw would keep
    // another one.
    HandleClose(HandleFrom(list));
    return 0;
}

}  // namespace

uint32_t GmCinematicEffectsProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CGmCinematic>(hdr, p1, p2);
}

// Only class creation and the skip key end here. Everything else, the draw included, goes on to
// the button base after the work done in the switch.
uint32_t GmCinematicSkipButtonProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            const auto* create = reinterpret_cast<const FrameClassCreate*>(p1);
            *create->baseProc = UiCtlBtnProc;
            *create->styles |= SKIP_BUTTON_CLASS_STYLES;
            return 0;
        }
        case FRAME_MSG_CREATE:
            FrameRegisterKey(hdr->frameId, GM_CINEMATIC_KEY_SKIP, 0);
            // Forgets the last button's place, so a new one is logged even when it lands on the
            // same spot.
            s_skipAt[0] = s_skipAt[1] = -1;
            break;
        case FRAME_MSG_LAYOUT:
        case FRAME_MSG_PLACED:
            LogSkipPlace(hdr->frameId);
            break;
        case FRAME_MSG_KEY_DOWN:
            if (reinterpret_cast<const FrameMsgKey*>(p1)->key == GM_CINEMATIC_KEY_SKIP) {
                FrameSendMsg(hdr->frameId, CTLBTN_MSG_PRESS, 0, 0);
                // Returning 1 without FrameDefProc keeps the base button from handling the same
                // key as well.
                return 1;
            }
            break;
        case FRAME_MSG_DRAW:
            SkipButtonDraw(hdr, p1);
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// The bars fill what a 1.85 wide picture leaves free, held between an eighth and a half of the
// height. For 1920 x 1080 the free part is about 42, so the eighth wins: 135 in total, 67.5 a bar.
// For 1024 x 768 it is about 214, or 107 a bar.
float GmCinematicBarSize(float width, float height) {
    const float total =
        std::max(std::min(height - width / CINE_ASPECT, height * 0.5f), height * 0.125f);
    return total / 2;
}

void GmCinematicGetLetterboxMargins(float margins[4]) {
    float extent[2] = {};
    FrameGetScreenExtent(extent);
    const float bar = GmCinematicBarSize(extent[0], extent[1]);
    margins[0] = 0;
    margins[1] = bar;
    margins[2] = 0;
    margins[3] = bar;
}
