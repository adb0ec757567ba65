// The settings time-out dialog: the game's message dialog counting down the
// seconds left; the count is the code of its frame timer. See
// Vh/Ui/Dialog/Dlg.h.
#include "Vh/Ui/Dialog/Dlg.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Text/Text.h"
#include "Vh/Ui/UiDlgMsg.h"

namespace {

constexpr uint32_t TIMEOUT_CLASS_STYLES = 0x14000;
constexpr float TIMEOUT_STEP_SECONDS = 1.0f;

struct TimeoutRecord {
    char16_t* text;  // the create parameter's coded text, a private copy
};

// The record is made on first use and its address kept in the frame's parameter slot. It is
// zeroed, so text is null until create copies one. A message without a slot yields null.
TimeoutRecord* Record(const FrameMsgHdr* hdr) {
    if (!hdr->param)
        return nullptr;
    if (!*hdr->param) {
        auto* record = static_cast<TimeoutRecord*>(MEM_ALLOC(sizeof(TimeoutRecord), MEM_FLAG_ZERO));
        *hdr->param = reinterpret_cast<uintptr_t>(record);
    }
    return reinterpret_cast<TimeoutRecord*>(*hdr->param);
}

// The timer's code is the count that was left when it was set, and its time is what has elapsed
// since. A count of 10 with 1 second elapsed shows 9; a late timer with 3 seconds elapsed shows 7,
// so delays do not stretch the countdown.
void TimeoutOnTimer(const FrameMsgHdr* hdr, const TimeoutRecord* record,
                    const FrameMsgTimer& timer) {
    const FrameId dialog = hdr->frameId;
    const uint32_t count = timer.code;
    const float elapsed = timer.time > 0.0f ? timer.time : 0.0f;
    uint32_t passed = MathRoundUnsigned(elapsed);
    // Keeps the unsigned subtraction from wrapping: a count of 2 after 5 seconds gives 0.
    if (passed > count)
        passed = count;
    const uint32_t left = count - passed;
    const char16_t* text =
        record->text
            ? TextEncodeFormat(DLG_TIMEOUT_TEXT, {TextCoded(TEXT_PARAM_CODED1, record->text),
                                                  TextNum(TEXT_PARAM_NUM1, left)})
            : TextEncodeFormat(DLG_TIMEOUT_TEXT, {TextNum(TEXT_PARAM_NUM1, left)});
    FrameSendMsg(dialog, DLG_MSG_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(text), 0);
    if (!FrameIsValid(dialog))
        return;
    if (passed == count) {
        // The parent hears of the expiry while the dialog still exists, and may destroy it in
        // answer, hence the test before FrameDestroy.
        FrameNotifyParent(dialog, DLG_TIMEOUT_NOTIFY_EXPIRED, 0, 0);
        if (FrameIsValid(dialog) && !FrameIsDestroying(dialog))
            FrameDestroy(dialog);
        return;
    }
    // The new count travels as the timer's code, so the record holds no counter.
    FrameSetTimer(dialog, left, TIMEOUT_STEP_SECONDS);
}

}  // namespace

uint32_t DlgTimeoutProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->styles |= TIMEOUT_CLASS_STYLES;
            break;
        case FRAME_MSG_CREATE: {
            TimeoutRecord* record = Record(hdr);
            ASSERT_TEXT(record, "prop");
            const auto* coded =
                reinterpret_cast<const char16_t*>(*reinterpret_cast<const uintptr_t*>(p1));
            // The text is needed again at each tick, long after the create message, so the record
            // owns a copy.
            if (coded && !record->text)
                record->text = StrDup(coded);
            break;
        }
        case FRAME_MSG_TIMER: {
            const TimeoutRecord* record = Record(hdr);
            ASSERT_TEXT(record, "prop");
            TimeoutOnTimer(hdr, record, *reinterpret_cast<const FrameMsgTimer*>(p1));
            return 0;
        }
        case FRAME_MSG_DESTROY: {
            // The base procedure runs while the record still exists; its result is saved and
            // returned after the record is freed.
            const uint32_t result = UiDlgMsgProc(hdr, p1, p2);
            ASSERT_TEXT(hdr->param && *hdr->param, "prop");
            auto* record = reinterpret_cast<TimeoutRecord*>(*hdr->param);
            MemFree(record->text);
            MemFree(record);
            *hdr->param = 0;
            return result;
        }
        default:
            break;
    }
    return UiDlgMsgProc(hdr, p1, p2);
}

// The zero delay makes the first tick show the full count, as no time has passed. Zero seconds
// expires on that tick.
void DlgTimeoutStart(FrameId dialog, uint32_t seconds) {
    FrameSetTimer(dialog, seconds, 0.0f);
}
