// A dialogue bubble of the game view's "NpcDialogue" queues. See
// GmAgentDialogue.h.
#include "Vh/Ui/Game/GmAgentDialogue.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharText.h"
#include "Vh/Composite/Composite.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/GmAgentInfo.h"
#include "Vh/Ui/Game/GmApi.h"
#include "Vh/Ui/Game/GmDoll.h"
#include "Vh/Ui/Game/GmNotice.h"
#include "Vh/Ui/UiApi.h"
#include "Vh/Ui/UiFrameQueue.h"

#include <algorithm>
#include <string>

namespace {

// Shows one spoken line as a bubble with a portrait, a name and a text, on turns handed out by its
// parent queue. Creation copies the line and builds the children at opacity 0; Show fades the
// bubble in, starts its timer, plays a sound and broadcasts the line. The timer, or another line
// waiting, ends it through Leave, which fades out and tells the queue. A line that comes without a
// duration must first have its text decoded, as its reading time is taken from that. Ticks retry a
// missing portrait and later keep its opacity equal to the bubble's.
constexpr uint32_t BUBBLE_TEXT_STYLES = 0x300;
constexpr int32_t BUBBLE_NAME_STYLE = 8;
constexpr int32_t BUBBLE_TEXT_STYLE = 7;
constexpr uint32_t BUBBLE_PORTRAIT_STYLES = DOLL_STYLE_OPAQUE;
constexpr uint32_t BUBBLE_PORTRAIT_BACKGROUND = 1;
constexpr uint32_t BUBBLE_PORTRAIT_PRESET = 3;
constexpr float BUBBLE_PORTRAIT_SIZE = 70;
constexpr uint32_t BUBBLE_COMPONENTS = 5;
constexpr uint32_t BUBBLE_TIMER = 0;
constexpr float BUBBLE_FADE_SECONDS = 1.0f;
constexpr uint32_t BUBBLE_FADE_DESTROY = 1;
constexpr uint32_t BUBBLE_CLICK_BUTTON = 0;  // the left button
constexpr uint32_t BUBBLE_CHAT_CHANNEL = 11;
constexpr uint32_t BUBBLE_CHAT_FROM_BUBBLE = 1;  // the view shows no monologue for it
constexpr uint32_t BUBBLE_UI_SPEECH_AGENT = FRAME_MSG_GAME + CHAR_UI_SPEECH_AGENT;
constexpr uint32_t BUBBLE_MSG_GET_STATE = FRAME_MSG_EX + 0x40;  // p2 GmAgentDialogueState*

// Two fields steer the life of a bubble: m_duration is 0 while the reading time is unknown, and
// m_started stays false until Show has run, which makes Hurry do nothing before then.
class CGmAgentDialogue : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameTick(uintptr_t p1) override;
    void OnFrameMouseDown(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;
    void OnFrameTimer(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
    void OnFrameCalcSize(uintptr_t p1) override;

private:
    // The queue message template gets access to the private members, such as Show, through this.
    friend bool ::GmNoticeOnQueueMessage<CGmAgentDialogue>(const FrameMsgHdr*, uintptr_t,
                                                           uint32_t*);

    // The parent answers through the pointer; a parent that writes nothing counts as a no.
    bool AskQueue(uint32_t notify) const {
        uint32_t answer = 0;
        FrameNotifyParent(m_frameId, notify, 0, reinterpret_cast<uintptr_t>(&answer));
        return answer != 0;
    }
    void Show();  // the queue's turn: start
    // The timer is killed first, since one firing during the fade would call Leave again and step
    // the queue back twice.
    void FadeOut() {
        FrameKillTimer(m_frameId, BUBBLE_TIMER);
        FrameFadeOpacity(m_frameId, 1.0f, 0.0f, BUBBLE_FADE_SECONDS, BUBBLE_FADE_DESTROY);
    }
    void Leave() {
        FadeOut();
        FrameNotifyParent(m_frameId, UI_FRAME_QUEUE_NOTIFY_STEP_BACK, 0, 0);
    }
    void Hurry();
    void MakePortrait();
    // Called from several paths, so m_tick keeps the registration to a single one.
    void RegisterTick() {
        if (!m_tick) {
            m_tick = true;
            FrameRegisterMsg(m_frameId, FRAME_MSG_TICK);
        }
    }
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }

    uint32_t m_start = 0;
    uint32_t m_agent = 0;
    // In seconds. Show and Hurry overwrite it with the time they actually set on the timer.
    float m_duration = 0;
    bool m_started = false;
    bool m_tick = false;
    uint32_t m_triedModel = 0;  // the figure class a portrait failed for
    // Own copies, because the line is broadcast only in Show, long after the caller's create
    // record has been used.
    std::u16string m_name;
    std::u16string m_text;
};

void CGmAgentDialogue::OnFrameCreate(uintptr_t p1) {
    // p1 points at a word that in turn holds the address of the CharUiAgentSays record.
    const uintptr_t param = p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
    ASSERT_TEXT(param, "msg.createParam");
    const auto& says = *reinterpret_cast<const CharUiAgentSays*>(param);
    m_agent = says.agent;
    // The field holds milliseconds despite its name: 4500 becomes 4.5 s, and 0 leaves the time to
    // OnFrameNotify.
    m_duration = float(says.zero) / 1000.0f;
    m_name = says.name ? says.name : u"";
    m_text = says.text ? says.text : u"";
    const struct {
        uint32_t code;
        int32_t style;
        const std::u16string& text;
    } lines[] = {{GM_AGENT_DIALOGUE_CHILD_NAME, BUBBLE_NAME_STYLE, m_name},
                 {GM_AGENT_DIALOGUE_CHILD_TEXT, BUBBLE_TEXT_STYLE, m_text}};
    for (const auto& line : lines) {
        const FrameId child =
            FrameCreate(m_frameId, BUBBLE_TEXT_STYLES, line.code, CtlTextMlProc, 0, nullptr);
        FrameSetTextStyle(child, line.style);
        FrameSetMouseFlags(child, 0, ~0u);
        if (!line.text.empty())
            CtlTextMlSetText(child, line.text.c_str());
    }
    // Invisible until the queue gives the bubble its turn. Set before the portrait is made, since
    // MakePortrait copies this opacity to the doll.
    FrameSetOpacity(m_frameId, 0.0f);
    MakePortrait();
}

// Makes the portrait once, in one of two ways: an agent with a composite is rebuilt in the doll
// from its appearance and components, any other gets a monster figure made from its model. If
// neither is known it returns and leaves the retry to the tick, so it may be called at any time.
void CGmAgentDialogue::MakePortrait() {
    if (Child(GM_AGENT_DIALOGUE_CHILD_PORTRAIT))
        return;
    const uint32_t composite = CharCliAgentGetComposite(m_agent);
    uint32_t model = 0, second = 0;
    const GmAgentInfoSources& info = GmAgentInfo();
    if (!composite && info.models)
        info.models(m_agent, &model, &second);
    // A model that has already failed is treated like an unknown one; only a different model leads
    // to a new attempt.
    if (!composite && (!model || model == m_triedModel)) {
        // Not known yet: the tick tries again.
        RegisterTick();
        return;
    }
    HComposite figure = nullptr;
    if (!composite) {
        figure = CompositeCreateAgentMonster(m_agent, model, Coord3f{0, 0, 0}, nullptr, nullptr);
        if (!figure) {
            // Remembered so that the ticks do not try to build the same figure over and over.
            m_triedModel = model;
            RegisterTick();
            return;
        }
    }
    const FrameId doll = FrameCreate(m_frameId, BUBBLE_PORTRAIT_STYLES,
                                     GM_AGENT_DIALOGUE_CHILD_PORTRAIT, GmDollProc, 0, nullptr);
    FramePushClass(doll, UiCtlBackgroundProc, BUBBLE_PORTRAIT_BACKGROUND);
    FrameSetMouseFlags(doll, 0, ~0u);
    const GmDollCamera camera{0, 0, DOLL_PRESET_NONE};
    FrameSendMsg(doll, DOLL_MSG_SET_CAMERA, reinterpret_cast<uintptr_t>(&camera), 0);
    if (composite) {
        FrameSendMsg(doll, DOLL_MSG_SET_COMPOSITE, 0, 0);
        FrameSendMsg(doll, DOLL_MSG_SET_APPEARANCE, composite, 0);
        for (uint32_t i = 0; i < BUBBLE_COMPONENTS; ++i) {
            const uint32_t file = CharCliAgentGetComponentFileId(m_agent, i);
            if (!file)
                continue;
            // The file id travels as two 16-bit halves, low first: 0x00123456 goes out as 0x3456
            // and 0x12, followed by the colour.
            const uint32_t words[3] = {file & 0xffff, file >> 16,
                                       CharCliAgentGetComponentColor(m_agent, i)};
            FrameSendMsg(doll, DOLL_MSG_SET_COMPONENT, reinterpret_cast<uintptr_t>(words), 0);
        }
    } else {
        FrameSendMsg(doll, DOLL_MSG_SET_COMPOSITE, reinterpret_cast<uintptr_t>(figure), 0);
        // The bubble gives up its own handle once the doll has been handed the figure.
        HandleClose(HandleFrom(figure));
    }
    FrameSendMsg(doll, DOLL_MSG_SET_FRAMING, BUBBLE_PORTRAIT_PRESET, 1);
    // The doll has an opacity of its own; it is given the bubble's at once and does not wait for
    // the next tick.
    const float opacity = FrameGetOpacity(m_frameId);
    FrameSendMsg(doll, DOLL_MSG_SET_OPACITY, reinterpret_cast<uintptr_t>(&opacity), 0);
    // Ticks are needed after success too, so that the portrait follows the fades.
    RegisterTick();
    // The portrait takes width from the name and the text, so they have to be placed again.
    FrameRequestLayout(m_frameId);
}

// Needs a known m_duration, because the timer is set from it.
void CGmAgentDialogue::Show() {
    MakePortrait();
    FrameFadeOpacity(m_frameId, 0.0f, 1.0f, BUBBLE_FADE_SECONDS, 0);
    // With another line waiting, a longer time is cut to the hurry limit. Otherwise one second is
    // added, as long as the fade-in takes, so 4.5 s becomes 5.5 s.
    if (AskQueue(UI_FRAME_QUEUE_NOTIFY_IS_OTHER_WAITING) &&
        m_duration > GM_AGENT_DIALOGUE_HURRY_SECONDS)
        m_duration = GM_AGENT_DIALOGUE_HURRY_SECONDS;
    else
        m_duration += 1.0f;
    FrameKillTimer(m_frameId, BUBBLE_TIMER);
    FrameSetTimer(m_frameId, BUBBLE_TIMER, m_duration);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(GM_AGENT_DIALOGUE_SOUND, path);
    UiPlaySound(path, 0);
    // The record and its strings belong to this bubble, so a listener must copy what it wants to
    // keep.
    const CharUiSpeechAgent line{m_name.c_str(), m_text.c_str(), BUBBLE_CHAT_CHANNEL, m_agent,
                                 BUBBLE_CHAT_FROM_BUBBLE};
    FrameBroadcastMsg(BUBBLE_UI_SPEECH_AGENT, reinterpret_cast<uintptr_t>(&line), 0);
    m_start = TimeGetMs();
    m_started = true;
    LogMsg(LOG_DEBUG, "Dialogue bubble: started (agent %u, %.1f s%s)", m_agent, double(m_duration),
           Child(GM_AGENT_DIALOGUE_CHILD_PORTRAIT) ? ", portrait" : "");
}

// Shortens a bubble already on show when another line waits. One that has not started, or is not
// the queue's active item, is left alone.
void CGmAgentDialogue::Hurry() {
    if (!m_started || !AskQueue(UI_FRAME_QUEUE_NOTIFY_IS_ACTIVE))
        return;
    const float elapsed = float(TimeGetMs() - m_start) / 1000.0f;
    // It has already been up for the hurry time, so it goes at once.
    if (elapsed >= GM_AGENT_DIALOGUE_HURRY_SECONDS) {
        Leave();
        return;
    }
    if (m_duration > GM_AGENT_DIALOGUE_HURRY_SECONDS) {
        // Only the rest of the hurry time is set: after 1 s on show, the limit less 1 s. As the
        // result is never above the limit, a second call does not restart the timer.
        m_duration = GM_AGENT_DIALOGUE_HURRY_SECONDS - elapsed;
        FrameKillTimer(m_frameId, BUBBLE_TIMER);
        FrameSetTimer(m_frameId, BUBBLE_TIMER, m_duration);
    }
}

void CGmAgentDialogue::OnFrameTick(uintptr_t /*p1*/) {
    const FrameId portrait = Child(GM_AGENT_DIALOGUE_CHILD_PORTRAIT);
    if (!portrait) {
        MakePortrait();
        return;
    }
    const float opacity = FrameGetOpacity(m_frameId);
    FrameSendMsg(portrait, DOLL_MSG_SET_OPACITY, reinterpret_cast<uintptr_t>(&opacity), 0);
}

void CGmAgentDialogue::OnFrameMouseDown(uintptr_t p1) {
    const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
    // A single click does nothing; only a double click of the left button dismisses the bubble.
    if (!mouse || mouse->button != BUBBLE_CLICK_BUTTON || !(mouse->flags & FRAME_MOUSE_DOUBLE))
        return;
    // The queue waits for this bubble: it is told first, so that the next
    // line starts.
    FrameNotifyParent(m_frameId, UI_FRAME_QUEUE_NOTIFY_DONE, 0, 0);
    if (FrameIsValid(m_frameId))
        FrameDestroy(m_frameId);
}

void CGmAgentDialogue::OnFrameNotify(uintptr_t p1) {
    const auto& notify = *reinterpret_cast<const FrameMsgNotify*>(p1);
    // The test for 0 lets a duration given at creation stand, and keeps a later decode from
    // starting the bubble again.
    if (notify.childCode != GM_AGENT_DIALOGUE_CHILD_TEXT ||
        notify.notifyId != CTLML_NOTIFY_DECODED || m_duration != 0)
        return;
    TArray<char16_t> decoded;
    CtlTextMlGetDecodedText(Child(GM_AGENT_DIALOGUE_CHILD_TEXT), &decoded);
    // GmTextReadSeconds gets no length, so the text must end in a zero.
    decoded.Add(u'\0');
    m_duration = GmTextReadSeconds(decoded.Ptr());
    // The turn may have come while the time was still unknown; the bubble then starts here.
    // Otherwise it keeps waiting, now with its time known.
    if (AskQueue(UI_FRAME_QUEUE_NOTIFY_IS_ACTIVE))
        Show();
}

void CGmAgentDialogue::OnFrameTimer(uintptr_t p1) {
    if (reinterpret_cast<const FrameMsgTimer*>(p1)->code != BUBBLE_TIMER)
        return;
    Leave();
}

// Each placement takes its share out of margins, so the order matters: the portrait takes width at
// the left, the name takes height at the top, and the text fills what remains.
void CGmAgentDialogue::OnFrameLayout(uintptr_t p1) {
    const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
    float margins[4] = {0, 0, layout->clientWidth, layout->clientHeight};
    if (const FrameId portrait = Child(GM_AGENT_DIALOGUE_CHILD_PORTRAIT)) {
        FrameMarginsParams params{
            FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT,
            BUBBLE_PORTRAIT_SIZE,
            BUBBLE_PORTRAIT_SIZE,
            0,
            0,
            0,
            0};
        FrameMarginsPlace(portrait,
                          FRAME_MARGINS_TAKE_WIDTH | FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT,
                          margins, &params);
    }
    if (!Child(GM_AGENT_DIALOGUE_CHILD_NAME) || !Child(GM_AGENT_DIALOGUE_CHILD_TEXT))
        return;  // going
    FrameMarginsParams params{};
    FrameMarginsPlace(Child(GM_AGENT_DIALOGUE_CHILD_NAME),
                      FRAME_MARGINS_TAKE_HEIGHT | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_TOP,
                      margins, &params);
    FrameMarginsPlace(Child(GM_AGENT_DIALOGUE_CHILD_TEXT),
                      FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_TOP, margins, &params);
}

// Must agree with the layout: the portrait stands beside the name and text, which are stacked.
// With 300 available the texts get 230; a name of 80 by 14 and a text of 200 by 40 then give 70 +
// 200 = 270 wide and max(70, 54) = 70 high.
void CGmAgentDialogue::OnFrameCalcSize(uintptr_t p1) {
    const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
    if (!Child(GM_AGENT_DIALOGUE_CHILD_NAME) || !Child(GM_AGENT_DIALOGUE_CHILD_TEXT))
        return;  // going
    const float portrait = Child(GM_AGENT_DIALOGUE_CHILD_PORTRAIT) ? BUBBLE_PORTRAIT_SIZE : 0;
    // Kept at 1 or more, so a space narrower than the portrait does not give a negative width.
    const float available[2] = {std::max(calc->availableWidth - portrait, 1.0f), 0};
    float name[2] = {0, 0}, text[2] = {0, 0};
    FrameCalcSize(Child(GM_AGENT_DIALOGUE_CHILD_NAME), available, name);
    FrameCalcSize(Child(GM_AGENT_DIALOGUE_CHILD_TEXT), available, text);
    calc->outSize[0] = portrait + std::max(name[0], text[0]);
    calc->outSize[1] = std::max(portrait, name[1] + text[1]);
}

// Returns true with *result set for a message answered here, and false for one left to others.
bool CGmAgentDialogue::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                                    uint32_t* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            const auto* create = reinterpret_cast<const FrameClassCreate*>(p1);
            *create->baseProc = UiCtlTipProc;
            *create->baseFlags = UI_CTL_TIP_CLOSE;
            *result = 0;
            return true;
        }
        case UI_FRAME_QUEUE_ITEM_WAITING:
            // The message can arrive while the frame has no instance, and there is nothing to
            // hurry then.
            if (!hdr->param || !*hdr->param)
                return false;
            CUiCtlInstance::Ptr<CGmAgentDialogue>(*hdr)->Hurry();
            *result = 0;
            return true;
        // The result 1 tells GmAgentDialogueGetState that a bubble really filled in the state.
        case BUBBLE_MSG_GET_STATE: {
            if (!hdr->param || !*hdr->param || !p2)
                return false;
            const auto* self = CUiCtlInstance::Ptr<CGmAgentDialogue>(*hdr);
            *reinterpret_cast<GmAgentDialogueState*>(p2) = {self->m_agent, self->m_start,
                                                            self->m_duration, self->m_started};
            *result = 1;
            return true;
        }
        default:
            return GmNoticeOnQueueMessage<CGmAgentDialogue>(hdr, p1, result);
    }
}

}  // namespace

// The state is reset first, so after a false return it holds defaults and nothing left over from
// the caller.
bool GmAgentDialogueGetState(FrameId bubble, GmAgentDialogueState* state) {
    *state = {};
    return bubble && FrameIsValid(bubble) &&
           FrameSendMsg(bubble, BUBBLE_MSG_GET_STATE, 0, reinterpret_cast<uintptr_t>(state)) == 1;
}

uint32_t GmAgentDialogueProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CGmAgentDialogue>(hdr, p1, p2);
}
