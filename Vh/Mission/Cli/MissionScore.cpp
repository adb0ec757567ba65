// The match window's score timers. See Vh/Mission/Cli/MissionState.h.
//
// A timer's `start` is a point on the millisecond clock while it runs and
// the shown elapsed milliseconds while it is stopped, as for the clock.
#include "Vh/Mission/Cli/MissionState.h"
#include "Vh/Mission/Cli/MissionStateInt.h"

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/FrameMsg.h"

using namespace MissionState;

namespace {

// Keeps the match window's score entries in step with messages 422 to 425 and tells the interface
// of additions and removals. 422 builds an entry that owns its two texts and replaces what its
// index held, 423 frees it, and 424 and 425 switch an existing timer between running and stopped.
// MsnScoreGetTimer works out the shown time on each read, so no tick is needed.
constexpr unsigned SCORE_TEXT_UNITS = 122;

void TimerFree(MsnScoreTimer* timer) {
    if (!timer)
        return;
    MemFree(const_cast<char16_t*>(timer->fields.text));
    MemFree(const_cast<char16_t*>(timer->fields.text2));
    MemFree(timer);
}

MsnScoreTimer* Find(const MsnScore* score, uint32_t index) {
    return index < score->timers.Count() ? score->timers[index] : nullptr;
}

void TimerAdd(MsnScore* score, const void* record) {
    CMsnRecord rec(record);
    const uint32_t index = rec.U32();
    MissionUiScoreFields fields{};
    fields.flags = rec.U32();
    fields.limit = rec.U32();
    const char16_t* text = rec.Str(SCORE_TEXT_UNITS);
    fields.value2 = rec.U32();
    const char16_t* text2 = rec.Str(SCORE_TEXT_UNITS);
    fields.value3 = rec.U32();
    fields.byteA = rec.U32();
    fields.byteB = rec.U32();
    // Both texts are checked and copied before the table is touched, so a refused message leaves
    // the old entry in place. An empty text becomes null.
    char16_t* copy;
    char16_t* copy2;
    if (!CopyShownText(422, text, true, &copy))
        return;
    if (!CopyShownText(422, text2, true, &copy2)) {
        MemFree(copy);
        return;
    }
    fields.text = copy;
    fields.text2 = copy2;
    // Zeroed memory leaves `start` at 0 for an entry without MSN_SCORE_TIMER, which never runs.
    auto* timer = static_cast<MsnScoreTimer*>(MEM_ALLOC(sizeof(MsnScoreTimer), MEM_FLAG_ZERO));
    timer->fields = fields;
    if (fields.flags & MSN_SCORE_TIMER) {
        timer->fields.flags |= MSN_SCORE_RUNNING;
        timer->start = TimeGetMs();
    }
    MsnScoreTimer*& slot = SlotAt(&score->timers, index);
    TimerFree(slot);
    slot = timer;
    // `ui` lives on this stack frame, so its address holds only during the broadcast.
    const MissionUiScoreTimer ui{index, &timer->fields};
    FrameBroadcastMsg(MISSION_UI_SCORE_ADDED, uintptr_t(&ui), 0);
}

}  // namespace

MsnScore::~MsnScore() {
    MsnScoreClear(this);
}

void MsnScoreClear(MsnScore* score) {
    for (MsnScoreTimer* timer : score->timers)
        TimerFree(timer);
    score->timers.Trim(0);
}

bool MsnScoreRecv(MsnScore* score, const void* record) {
    const uint32_t msgId = RecordId(record);
    if (msgId == 422) {
        TimerAdd(score, record);
        return true;
    }
    if (msgId < 423 || msgId > 425)
        return false;
    CMsnRecord rec(record);
    const uint32_t index = rec.U32();
    MsnScoreTimer* timer = Find(score, index);
    if (msgId == 423) {
        if (timer) {
            TimerFree(timer);
            score->timers[index] = nullptr;
        }
        // Sent even when the index held no timer.
        FrameBroadcastWords(MISSION_UI_SCORE_REMOVED - FRAME_MSG_GAME, {index});
        return true;
    }
    if (!timer || !(timer->fields.flags & MSN_SCORE_TIMER))
        return true;
    uint32_t& flags = timer->fields.flags;
    if (msgId == 424 && !(flags & MSN_SCORE_RUNNING)) {
        // Moves the start back by the elapsed time: stopped at 5000 and resumed at 20000 gives
        // 15000, so the count goes on from 5000. A second 424 must not get here, as it would
        // subtract a clock point.
        timer->start = TimeGetMs() - timer->start;
        flags |= MSN_SCORE_RUNNING;
    } else if (msgId == 425 && (flags & MSN_SCORE_RUNNING)) {
        flags &= ~MSN_SCORE_RUNNING;
        // The server's elapsed time replaces the local count.
        timer->start = rec.U32();
    }
    return true;
}

uint32_t MsnScoreGetTimer(const MsnScore* score, uint32_t index) {
    const MsnScoreTimer* timer = Find(score, index);
    if (!timer || !(timer->fields.flags & MSN_SCORE_TIMER))
        return 0;
    return ShownMs(timer->fields.flags & MSN_SCORE_RUNNING, timer->start, timer->fields.limit,
                   TimeGetMs());
}
