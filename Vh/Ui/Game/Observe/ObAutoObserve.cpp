// Auto-observe's rotation and its switch (see ObAutoObserve.h).
#include "Vh/Ui/Game/Observe/ObAutoObserve.h"

#include "Base/Rtl/Rand.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/UiError.h"

#include <algorithm>
#include <cmath>

namespace {

// Picks the next game to observe and runs the countdown that says when to pick it. The two halves
// do not call each other: the control counts tick messages, notifies its parent when time runs out
// and then stays idle until the restart message, while the rotation only changes through its sync
// and next functions. Sync brings the lists in line with the games on offer and should run before
// a pick, because next relies on the collapsed list being sorted. The rotation is a single static
// object that outlives the control, and the switch's state is kept in a preference flag.
constexpr uint32_t OB_TEXT_AUTO_SWITCH = 50512;
constexpr uint32_t OB_TEXT_AUTO_NEXT = 50511;
constexpr uint32_t OB_TEXT_MINUTES_SECONDS = 1130;
constexpr uint32_t OB_AUTO_CHECK_STYLES = 0x10300;
constexpr uint32_t OB_AUTO_COUNTDOWN_STYLES = 0x24300;
constexpr int32_t OB_AUTO_COUNTDOWN_TEXT_STYLE = 7;
constexpr float OB_AUTO_GAP = 8.0f;

ObRandomFn s_random = RandomGetUnsigned;

bool Contains(const TArray<uint32_t>& keys, uint32_t key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Needs keys in ascending order; a binary search in an unsorted list can miss a key that is there.
bool ContainsSorted(const TArray<uint32_t>& keys, uint32_t key) {
    return std::binary_search(keys.begin(), keys.end(), key);
}

// Walks from the last position to the first and swaps each with a position drawn from the whole
// list. With 3 keys and a first random value of 7, index 2 is swapped with index 7 % 3 = 1. An
// empty list skips the loop, so there is no division by zero.
void Shuffle(TArray<uint32_t>* keys) {
    const uint32_t n = keys->Count();
    for (uint32_t i = 0; i < n; ++i)
        std::swap((*keys)[n - 1 - i], (*keys)[s_random() % n]);
}

// Fills the hole with the last key and shortens the list, so the order changes: removing index 1
// from {A, B, C, D} leaves {A, D, C}. The list must not be empty.
void RemoveAtUnordered(TArray<uint32_t>* keys, uint32_t index) {
    (*keys)[index] = (*keys)[keys->Count() - 1];
    keys->Trim(keys->Count() - 1);
}

}  // namespace

void ObAutoObserveSetRandom(ObRandomFn random) {
    s_random = random ? random : RandomGetUnsigned;
}

ObAutoObserveRotation* ObAutoObserveGet() {
    static ObAutoObserveRotation s_autoObserve;
    return &s_autoObserve;
}

// Replaces the collapsed list on every call, but leaves pending and used as they are when expanded
// is null.
void ObAutoObserveSync(ObAutoObserveRotation* rotation, const TArray<uint32_t>& collapsed,
                       const TArray<uint32_t>* expanded) {
    rotation->collapsed.Trim(0);
    for (const uint32_t key : collapsed)
        rotation->collapsed.Add(key);
    // ContainsSorted searches this list, so it has to be sorted again after each refill.
    std::sort(rotation->collapsed.begin(), rotation->collapsed.end());
    if (!expanded)
        return;
    // Runs from the end because a removal moves the last key into the hole. Going down, that key
    // has already been checked; going up, it would be skipped.
    for (uint32_t i = rotation->pending.Count(); i-- > 0;)
        if (!Contains(*expanded, rotation->pending[i]))
            RemoveAtUnordered(&rotation->pending, i);
    // This list is compacted in place instead, so the kept keys stay in the order in which they
    // were picked or last shuffled.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < rotation->used.Count(); ++i) {
        const uint32_t key = rotation->used[i];
        if (Contains(*expanded, key)) {
            rotation->used[kept++] = key;
            continue;
        }
        if (i < rotation->usedCursor)
            --rotation->usedCursor;
    }
    rotation->used.Trim(kept);
    // Checking both lists keeps a key from being in two places, and also stops a key listed twice
    // in expanded from being added twice.
    for (const uint32_t key : *expanded)
        if (!Contains(rotation->pending, key) && !Contains(rotation->used, key))
            rotation->pending.Add(key);
    Shuffle(&rotation->pending);
}

// Takes from pending first. Once pending offers nothing, it replays used from the cursor
// downwards, shuffling used whenever it has to start again from the top.
uint32_t ObAutoObserveNext(ObAutoObserveRotation* rotation) {
    for (uint32_t i = 0; i < rotation->pending.Count(); ++i) {
        const uint32_t key = rotation->pending[i];
        // A collapsed game is passed over but stays in pending, so it can still be picked once its
        // category is no longer in the collapsed list.
        if (ContainsSorted(rotation->collapsed, key))
            continue;
        RemoveAtUnordered(&rotation->pending, i);
        rotation->used.Add(key);
        rotation->last = key;
        return key;
    }
    const uint32_t count = rotation->used.Count();
    if (!count)
        return 0;
    // The list may have shrunk since the last call, so the cursor is brought back into range
    // before it is used as an index.
    rotation->usedCursor = std::min(rotation->usedCursor, count - 1);
    // Allows one restart from the top per call, and only if there are keys above the cursor that
    // the walk down would not reach. With used {A, B, C} and cursor 0, the walk restarts at index
    // 2 after a shuffle; with cursor 2 it just goes on to 1 and 0.
    bool reshuffle = count > 1 && rotation->usedCursor < count - 1;
    for (;;) {
        if (rotation->usedCursor) {
            --rotation->usedCursor;
        } else if (reshuffle) {
            rotation->usedCursor = count - 1;
            Shuffle(&rotation->used);
            reshuffle = false;
        }
        const uint32_t key = rotation->used[rotation->usedCursor];
        if (key != rotation->last && !ContainsSorted(rotation->collapsed, key)) {
            rotation->last = key;
            return key;
        }
        // At index 0 with no restart left, every candidate was either the last pick or collapsed.
        // This also ends the loop for a single key that was picked last.
        if (!reshuffle && !rotation->usedCursor)
            return 0;
    }
}

namespace {

// ---------------------------------------------------------------------------
// The switch and its countdown

class CObAutoObserve : public CUiCtlInstance {
public:
    // Handles the restart and tick messages for an existing control and answers 0. False means the
    // message was not dealt with here, which includes the time when the param word holds no
    // object.
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) {
        if (!hdr->param || !*hdr->param)
            return false;
        auto* control = Ptr<CObAutoObserve>(*hdr);
        switch (hdr->msgId) {
            case OB_AUTO_MSG_RESTART:
                control->Restart();
                break;
            case FRAME_MSG_TICK:
                if (p1)
                    control->Tick(reinterpret_cast<const FrameMsgTick*>(p1)->elapsed);
                break;
            default:
                return false;
        }
        *result = 0;
        return true;
    }

    void OnFrameCreate(uintptr_t) override {
        if (const FrameId check = FrameCreate(m_frameId, OB_AUTO_CHECK_STYLES, OB_AUTO_CHILD_CHECK,
                                              UiCtlBtnProc, 0, nullptr)) {
            CtlBtnSetText(check, TextEncodeId(OB_TEXT_AUTO_SWITCH));
            if (PrefGetFlag(OB_PREF_FLAG_AUTO_OBSERVE)) {
                CtlBtnSetChecked(check, true);
                // Starts the countdown directly instead of counting on a notification from the
                // check box. Should one arrive as well, Switch ignores a state it already has.
                Switch(true);
            }
        }
    }
    void OnFrameNotify(uintptr_t p1) override {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (!notify || notify->childCode != OB_AUTO_CHILD_CHECK)
            return;
        if (notify->notifyId == CTLBTN_NOTIFY_CHECKED)
            Switch(true);
        else if (notify->notifyId == CTLBTN_NOTIFY_UNCHECKED)
            Switch(false);
    }
    // Places the children from the full client height towards 0, check box first. With height 44,
    // a check box of 20 and a countdown of 16, they go to 24 and to 44 - 28 - 16 = 0, which uses
    // exactly the height OnFrameCalcSize asks for.
    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        float y = layout->clientHeight;
        for (const uint32_t code : {OB_AUTO_CHILD_CHECK, OB_AUTO_CHILD_COUNTDOWN}) {
            const FrameId child = FrameGetChild(m_frameId, code);
            if (!child)
                continue;
            float size[2] = {layout->clientWidth, 0};
            FrameCalcNaturalSize(child, size);
            const float at[2] = {0, y - size[1]};
            const float extent[2] = {layout->clientWidth, size[1]};
            FrameSetRect(child, at, extent);
            y -= size[1] + OB_AUTO_GAP;
        }
    }
    void OnFrameCalcSize(uintptr_t p1) override {
        const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
        float total = 0;
        for (const uint32_t code : {OB_AUTO_CHILD_CHECK, OB_AUTO_CHILD_COUNTDOWN}) {
            const FrameId child = FrameGetChild(m_frameId, code);
            if (!child)
                continue;
            float size[2] = {calc->availableWidth, 0};
            FrameCalcNaturalSize(child, size);
            // The gap is added only once something is above 0 in the total: 20 alone stays 20, and
            // 20 with 16 gives 44.
            total += size[1] + (total ? OB_AUTO_GAP : 0);
        }
        calc->outSize[0] = calc->availableWidth;
        calc->outSize[1] = total;
    }

private:
    // Does nothing when the state is unchanged, so the countdown child and the tick registration
    // are made and removed in pairs.
    void Switch(bool on) {
        if (on == m_on)
            return;
        m_on = on;
        if (on) {
            // The countdown is stored as negative seconds and rises towards 0.
            m_countdown = -OB_AUTO_COUNTDOWN_SECONDS;
            FrameRegisterMsg(m_frameId, FRAME_MSG_TICK);
            if (const FrameId text = FrameCreate(m_frameId, OB_AUTO_COUNTDOWN_STYLES,
                                                 OB_AUTO_CHILD_COUNTDOWN, CtlTextProc, 0, nullptr))
                FrameSetTextStyle(text, OB_AUTO_COUNTDOWN_TEXT_STYLE);
            // Fills the new text at once; Tick would not write it until the next whole second.
            WriteCountdown();
        } else {
            if (const FrameId text = FrameGetChild(m_frameId, OB_AUTO_CHILD_COUNTDOWN))
                FrameDestroy(text);
            FrameUnregisterMsg(m_frameId, FRAME_MSG_TICK);
        }
        PrefSetFlag(OB_PREF_FLAG_AUTO_OBSERVE, on ? 1 : 0);
        FrameRequestLayout(m_frameId);
        // The control's height changes as the countdown child comes and goes, so the parent has to
        // lay out again too.
        FrameRequestLayout(FrameGetParent(m_frameId));
    }
    void Restart() {
        if (!m_on)
            return;
        m_countdown = -OB_AUTO_COUNTDOWN_SECONDS;
        // Tick drops its registration when time runs out, so a restart has to ask for ticks again.
        FrameRegisterMsg(m_frameId, FRAME_MSG_TICK);
        WriteCountdown();
    }
    void Tick(float elapsed) {
        // A NaN added to the countdown would stay there, and the comparison with 0 below would
        // never be true again.
        if (!m_on || !std::isfinite(elapsed))
            return;
        const float before = std::floor(m_countdown);
        m_countdown += elapsed;
        // The text is rewritten only when the whole second changes: from -14.2 to -14.1 the floor
        // stays -15, while going on to -13.9 makes it -14.
        if (std::floor(m_countdown) != before)
            WriteCountdown();
        if (std::floor(m_countdown) >= 0) {
            // Unregistering comes before the notification because the parent may send the restart
            // from its handler. In the other order, the ticks that restart had just registered
            // would be removed again.
            FrameUnregisterMsg(m_frameId, FRAME_MSG_TICK);
            FrameNotifyParent(m_frameId, OB_AUTO_NOTIFY_ELAPSED, 0, 0);
        }
    }
    void WriteCountdown() {
        const FrameId text = FrameGetChild(m_frameId, OB_AUTO_CHILD_COUNTDOWN);
        if (!text)
            return;
        // Rounding down before dropping the sign shows a started second in full: -14.2 becomes 15,
        // split into "00" and "15".
        const auto seconds = uint32_t(std::fabs(std::floor(m_countdown)));
        char16_t minutes[8];
        char16_t rest[8];
        StrPrintf(minutes, 8, u"%02u", seconds / 60);
        StrPrintf(rest, 8, u"%02u", seconds % 60);
        TextBuffer buffer;
        TextEncodeIdBuf(&buffer, OB_TEXT_AUTO_NEXT);
        TextAppendFormatBuf(&buffer, UI_TEXT_LITERAL, {TextStr(TEXT_PARAM_STR1, u" ")});
        TextAppendFormatBuf(
            &buffer, OB_TEXT_MINUTES_SECONDS,
            {TextStr(TEXT_PARAM_STR1, minutes), TextStr(TEXT_PARAM_STR1 + 1, rest)});
        CtlTextSetText(text, buffer.Ptr());
    }

    bool m_on = false;
    float m_countdown = -OB_AUTO_COUNTDOWN_SECONDS;
};

}  // namespace

uint32_t ObAutoObserveProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CObAutoObserve>(hdr, p1, p2);
}
