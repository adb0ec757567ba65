// A notification text: one line of the mission client's event text, large
// in the middle of the HUD, an item of the "NotifyText" queue. It waits
// until its text is decoded and laid out (the reading time needs it), shows
// for max(reading time + 1, GM_NOTIFY_MIN_SECONDS) seconds, then fades out
// and destroys itself; the queue's next item may start while it fades.
//
// Invariants:
// - The duration is 0 until the text child reported its decoded text; the
//   item shows only with a duration.
// - The record is read during creation only (the text child keeps a copy).
#include "Base/Rtl/Assert.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/GmApi.h"
#include "Vh/Ui/Game/GmHud.h"
#include "Vh/Ui/Game/GmNotice.h"
#include "Vh/Ui/UiFrameQueue.h"

#include <algorithm>
#include <string>

namespace {

constexpr uint32_t GM_NOTIFY_CHILD_TEXT = 0;
constexpr uint32_t GM_NOTIFY_TEXT_STYLES = 0x24300;
constexpr int32_t GM_NOTIFY_TEXT_STYLE = 8;
constexpr uint32_t GM_NOTIFY_LAYOUT_FLAGS = 8;
constexpr uint32_t GM_NOTIFY_COLOR = 0xfff0f0f0;
constexpr uint32_t GM_NOTIFY_TIMER_SHOWN = 0;
constexpr float GM_NOTIFY_FADE_SECONDS = 1.0f;
// Counted from the start of the fade-in, so at the minimum of 4 seconds the text is fully opaque
// for about 3.
constexpr float GM_NOTIFY_MIN_SECONDS = 4.0f;
// Limits only the reading time, in UTF-16 units: a text of 300 units is timed by its first 128 but
// still shown whole.
constexpr size_t GM_NOTIFY_READ_CHARS = 128;
// Passed by the fade-out alone; the fade-in passes 0 so that the frame outlives it.
constexpr uint32_t GM_NOTIFY_FADE_DESTROY = 1;
constexpr uint32_t GM_NOTIFY_MARGINS_FILL = FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT;
constexpr uint32_t GM_NOTIFY_MARGINS_MEASURE = FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT;

class CGmNotifyText : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
    void OnFrameCalcSize(uintptr_t p1) override;
    void OnFrameTimer(uintptr_t p1) override;

private:
    // The queue handler is a global template that uses the private duration, Show and FadeOut.
    friend bool ::GmNoticeOnQueueMessage<CGmNotifyText>(const FrameMsgHdr*, uintptr_t, uint32_t*);

    FrameId Text() const {
        return FrameGetChild(m_frameId, GM_NOTIFY_CHILD_TEXT);
    }
    void Show();
    // Reached from the timer or from the queue's request to hide. Stopping the timer first keeps
    // an early hide from being followed by a second fade and a stray step-back notification.
    void FadeOut() {
        FrameKillTimer(m_frameId, GM_NOTIFY_TIMER_SHOWN);
        FrameFadeOpacity(m_frameId, 1.0f, 0.0f, GM_NOTIFY_FADE_SECONDS, GM_NOTIFY_FADE_DESTROY);
    }

    // Seconds. Holds 0 until the text is decoded, then the bare reading time, and from Show on the
    // full time on screen.
    float m_duration = 0;
};

// The create message carries a pointer to the parameter, which in turn is the address of the
// mission client's record; a null record or an empty text trips an assertion.
void CGmNotifyText::OnFrameCreate(uintptr_t p1) {
    const uintptr_t param = p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
    ASSERT_TEXT(param, "msg.createParam");
    const auto& record = *reinterpret_cast<const MissionUiText*>(param);
    ASSERT_TEXT(record.text && record.text[0], "notifyText.codedText && notifyText.codedText[0]");
    const FrameId text = FrameCreate(m_frameId, GM_NOTIFY_TEXT_STYLES, GM_NOTIFY_CHILD_TEXT,
                                     CtlTextProc, 0, nullptr);
    FrameSetTextStyle(text, GM_NOTIFY_TEXT_STYLE);
    CtlTextSetLayoutFlags(text, GM_NOTIFY_LAYOUT_FLAGS);
    CtlTextSetColor(text, GM_NOTIFY_COLOR);
    CtlTextSetText(text, record.text);
    FrameSetMouseFlags(text, 0, ~0u);
    FrameSetMouseFlags(m_frameId, 0, ~0u);
    // The frame exists while it waits for its turn, so it stays transparent until Show fades it
    // in.
    FrameSetOpacity(m_frameId, 0.0f);
}

void CGmNotifyText::Show() {
    FrameFadeOpacity(m_frameId, 0.0f, 1.0f, GM_NOTIFY_FADE_SECONDS, 0);
    // A reading time of 2 seconds gives max(3, 4) = 4, one of 5.5 gives 6.5. The result replaces
    // the reading time, so a second call would add another second.
    m_duration = std::max(m_duration + 1.0f, GM_NOTIFY_MIN_SECONDS);
    FrameKillTimer(m_frameId, GM_NOTIFY_TIMER_SHOWN);
    FrameSetTimer(m_frameId, GM_NOTIFY_TIMER_SHOWN, m_duration);
}

// Decoding and the queue's turn can come in either order. If the turn came first, the queue
// handler found a duration of 0 and did nothing, so this method must show the item; otherwise it
// only stores the duration and the later turn shows it. A nonzero duration makes repeated decode
// reports harmless to a running display.
void CGmNotifyText::OnFrameNotify(uintptr_t p1) {
    const auto& notify = *reinterpret_cast<const FrameMsgNotify*>(p1);
    if (notify.childCode != GM_NOTIFY_CHILD_TEXT || notify.notifyId != CTLTEXT_NOTIFY_DECODED ||
        m_duration != 0)
        return;
    std::u16string decoded = CtlTextGetDecodedText(Text());
    if (decoded.size() > GM_NOTIFY_READ_CHARS)
        decoded.resize(GM_NOTIFY_READ_CHARS);
    m_duration = GmTextReadSeconds(decoded.c_str());
    // The parent answers through this pointer; starting at 0 means an unanswered question counts
    // as not active.
    uint32_t active = 0;
    FrameNotifyParent(m_frameId, UI_FRAME_QUEUE_NOTIFY_IS_ACTIVE, 0,
                      reinterpret_cast<uintptr_t>(&active));
    if (active)
        Show();
}

void CGmNotifyText::OnFrameTimer(uintptr_t p1) {
    if (reinterpret_cast<const FrameMsgTimer*>(p1)->code != GM_NOTIFY_TIMER_SHOWN)
        return;
    FadeOut();
    // Lets the queue move on as the fade begins rather than when the frame is destroyed.
    FrameNotifyParent(m_frameId, UI_FRAME_QUEUE_NOTIFY_STEP_BACK, 0, 0);
}

void CGmNotifyText::OnFrameLayout(uintptr_t p1) {
    const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
    float margins[4] = {0, 0, layout->clientWidth, layout->clientHeight};
    FrameMarginsParams params{};
    FrameMarginsPlace(Text(), GM_NOTIFY_MARGINS_FILL, margins, &params);
}

void CGmNotifyText::OnFrameCalcSize(uintptr_t p1) {
    const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
    // The rectangle starts 10000 units below zero, so an available height of 200 gives 10200 to
    // measure in and a long text is not held to the space on offer.
    float margins[4] = {0, -10000.0f, calc->availableWidth, calc->availableHeight};
    FrameMarginsParams params{};
    FrameMarginsMeasure(Text(), GM_NOTIFY_MARGINS_MEASURE, margins, calc->outSize, &params);
}

// Returns true only for the queue's two item messages, with the answer in the result; any other
// message is left to the normal handling.
bool CGmNotifyText::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t /*p2*/,
                                 uint32_t* result) {
    return GmNoticeOnQueueMessage<CGmNotifyText>(hdr, p1, result);
}

}  // namespace

uint32_t GmNotifyTextProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CGmNotifyText>(hdr, p1, p2);
}
