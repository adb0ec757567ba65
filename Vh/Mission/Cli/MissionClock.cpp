// The mission clock and the progress bars. See Vh/Mission/Cli/MissionState.h.
//
// A clock's `start` is a point on the millisecond clock while it runs and a
// count of milliseconds while it is stopped. A synchronisation only ever
// moves the shown elapsed time back: the new start is taken when it is later
// than the old one by their signed difference, which stays right across the
// millisecond clock's wrap.
#include "Vh/Mission/Cli/MissionState.h"
#include "Vh/Mission/Cli/MissionStateInt.h"

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/FrameMsg.h"

#include <cmath>

using namespace MissionState;

namespace {

// Applies clock records 382 to 386 and bar records 416 to 419 to state the caller passes in, and
// tells the UI by frame broadcasts. MsnClockRecv and MsnBarsRecv pick the work by record id and
// return false for an id that is not theirs; true means handled, even if the record was refused.
// Texts and bar values are checked before the old state is touched. Between records the clock is
// worked out on demand from its start, while bar fills move only when MsnBarsTick runs.
constexpr unsigned CLOCK_TEXT_UNITS = 122;
constexpr unsigned BAR_TEXT_UNITS = 122;
// A synchronisation names an elapsed time; more than this is no time a
// mission runs and would point past the clock's wrap.
constexpr uint32_t CLOCK_MAX_ELAPSED_MS = 0x7fffffff;

// The message carries the address of a local, so a receiver has to take what it needs during the
// broadcast. The text still belongs to the clock.
void BroadcastClock(const MsnClock* clock) {
    const MissionUiClock ui{clock->flags & 1, (clock->flags >> 1) & 1, clock->text};
    FrameBroadcastMsg(MISSION_UI_CLOCK_CHANGED, uintptr_t(&ui), 0);
}

void ClockStart(MsnClock** slot, const void* record) {
    CMsnRecord rec(record);
    const char16_t* text = rec.Str(CLOCK_TEXT_UNITS);
    const uint32_t flags = rec.U32();
    const uint32_t elapsed = rec.U32();
    const uint32_t duration = rec.U32();
    char16_t* copy;
    if (!CopyShownText(384, text, false, &copy))
        return;
    // Reached only once the new text has passed, so a refused record leaves the old clock running.
    // The UI hears a removal first, then the new clock.
    if (*slot) {
        FrameBroadcastMsg(MISSION_UI_CLOCK_REMOVED, 0, 0);
        MsnClockFree(slot);
    }
    auto* clock = static_cast<MsnClock*>(MEM_ALLOC(sizeof(MsnClock), MEM_FLAG_ZERO));
    clock->duration = duration;
    clock->flags = flags | MSN_CLOCK_RUNNING;
    // Back-dates the start: at 10000 with 4000 already elapsed it becomes 6000, so at 12000 the
    // clock has run 6000. Unsigned wrap keeps this right when elapsed exceeds the current time.
    clock->start = TimeGetMs() - elapsed;
    clock->text = copy;
    *slot = clock;
    BroadcastClock(clock);
}

void ClockSync(MsnClock* clock, uint32_t value) {
    if (!clock)
        return;
    if (clock->flags & MSN_CLOCK_RUNNING) {
        if (value > CLOCK_MAX_ELAPSED_MS) {
            Refuse(383, "elapsed time out of range");
            return;
        }
        // At 10000 with start 4000, a value of 5000 gives candidate 5000, which is 1000 later and
        // is taken. A value of 7000 gives 3000, which is earlier and is ignored.
        const uint32_t candidate = TimeGetMs() - value;
        if (int32_t(candidate - clock->start) <= 0)
            return;
        clock->start = candidate;
    } else {
        // A stopped clock holds a plain count, so the value is taken in either direction; an equal
        // one causes no broadcast.
        if (value == clock->start)
            return;
        clock->start = value;
    }
    BroadcastClock(clock);
}

void ClockText(MsnClock* clock, const void* record) {
    if (!clock)
        return;
    CMsnRecord rec(record);
    const char16_t* text = rec.Str(CLOCK_TEXT_UNITS);
    const uint32_t flag = rec.U32();
    char16_t* copy;
    if (!CopyShownText(386, text, false, &copy))
        return;
    // Only bit 0 follows the record; the running bit has to survive a change of text.
    clock->flags = flag ? clock->flags | 1 : clock->flags & ~1u;
    MemFree(clock->text);
    clock->text = copy;
    BroadcastClock(clock);
}

}  // namespace

uint32_t MsnClockShown(const MsnClock* clock, uint32_t now) {
    return ShownMs(clock->flags & MSN_CLOCK_RUNNING, clock->start, clock->duration, now);
}

// Takes the slot's address so that it can be nulled, which makes a second call harmless.
void MsnClockFree(MsnClock** slot) {
    if (!*slot)
        return;
    MemFree((*slot)->text);
    MemFree(*slot);
    *slot = nullptr;
}

bool MsnClockRecv(MsnClock** slot, const void* record) {
    switch (RecordId(record)) {
        case 382:
            if (*slot) {
                MsnClockFree(slot);
                FrameBroadcastMsg(MISSION_UI_CLOCK_REMOVED, 0, 0);
            }
            return true;
        case 383:
            ClockSync(*slot, CMsnRecord(record).U32());
            return true;
        case 384:
            ClockStart(slot, record);
            return true;
        case 385:
            // The running bit decides how start is read, so clearing it and storing the record's
            // count belong together.
            if (*slot) {
                (*slot)->flags &= ~MSN_CLOCK_RUNNING;
                (*slot)->start = CMsnRecord(record).U32();
            }
            return true;
        case 386:
            ClockText(*slot, record);
            return true;
        default:
            return false;
    }
}

// ---------------------------------------------------------------------------
// Progress bars

namespace {

// The texts come from the Mem allocator and the bar from new, hence the two ways of freeing. The
// slot in the id array is not cleared here; that is left to the caller.
void BarFree(MsnBar* bar) {
    MemFree(bar->text);
    MemFree(bar->secondText);
    delete bar;
}

// The id is the array index. Null covers both an id past the end and a slot whose bar was removed.
MsnBar* BarFind(const MsnBars* bars, uint32_t id) {
    return id < bars->bars.Count() ? bars->bars[id] : nullptr;
}

// The shared tail of 416 and 418: style, rate, fill and the two words.
struct BarValues {
    int32_t style;
    float rate;
    float fill;
    uint32_t wordA;
    uint32_t wordB;
};
bool ReadBarValues(uint32_t msgId, CMsnRecord& rec, BarValues* out) {
    // NOLINTNEXTLINE(bugprone-signed-char-misuse): the style is a signed byte
    out->style = int32_t(int8_t(uint8_t(rec.U32())));
    out->rate = rec.F32();
    out->fill = rec.F32();
    out->wordA = rec.U32();
    out->wordB = rec.U32();
    // Must come before the clamp: a NaN fails both comparisons there and would be stored as the
    // fill.
    if (!std::isfinite(out->rate) || !std::isfinite(out->fill)) {
        Refuse(msgId, "bar rate or fill is no number");
        return false;
    }
    out->fill = out->fill < 0.0f ? 0.0f : out->fill > 1.0f ? 1.0f : out->fill;
    return true;
}
void SetBarValues(MsnBar* bar, const BarValues& values) {
    bar->style = values.style;
    bar->rate = values.rate;
    bar->fill = values.fill;
    bar->wordA = values.wordA;
    bar->wordB = values.wordB;
}

// Both texts of 416 and 419, checked; false leaves nothing allocated.
bool ReadBarTexts(uint32_t msgId, CMsnRecord& rec, char16_t** text, char16_t** secondText) {
    const char16_t* first = rec.Str(BAR_TEXT_UNITS);
    const char16_t* second = rec.Str(BAR_TEXT_UNITS);
    if (!CopyShownText(msgId, first, true, text))
        return false;
    if (!CopyShownText(msgId, second, true, secondText)) {
        MemFree(*text);
        return false;
    }
    return true;
}

void BarAdd(MsnBars* bars, const void* record) {
    CMsnRecord rec(record);
    const uint32_t id = rec.U32();
    // The range check bounds how far SlotAt can grow the array. A shown id is refused, not
    // replaced; it needs a 417 first.
    if (id >= MSN_BARS || BarFind(bars, id)) {
        Refuse(416, id >= MSN_BARS ? "bar id out of range" : "bar already shown");
        return;
    }
    char16_t* text;
    char16_t* secondText;
    if (!ReadBarTexts(416, rec, &text, &secondText))
        return;
    BarValues values;
    // The texts precede the values in the record, so both copies already exist and must be freed
    // on refusal.
    if (!ReadBarValues(416, rec, &values)) {
        MemFree(text);
        MemFree(secondText);
        return;
    }
    auto* bar = new MsnBar{};
    bar->id = id;
    bar->text = text;
    bar->secondText = secondText;
    SetBarValues(bar, values);
    // The array serves lookup by id and the list serves the tick and the clearing, so a bar has to
    // be in both.
    SlotAt(&bars->bars, id) = bar;
    bars->list.LinkTail(bar);
    FrameBroadcastWords(MISSION_UI_BAR_ADDED - FRAME_MSG_GAME, {id});
}

}  // namespace

MsnBars::MsnBars() {
    list.SetLinkOffset(ListMemberOffset(&MsnBar::link));
}

MsnBars::~MsnBars() {
    MsnBarsClear(this);
}

void MsnBarsClear(MsnBars* bars) {
    // Ends only because deleting a bar also takes it off the list. The array holds stale pointers
    // until the Trim below.
    while (MsnBar* bar = bars->list.Head())
        BarFree(bar);
    bars->bars.Trim(0);
}

bool MsnBarsRecv(MsnBars* bars, const void* record) {
    const uint32_t msgId = RecordId(record);
    if (msgId == 416) {
        BarAdd(bars, record);
        return true;
    }
    if (msgId < 417 || msgId > 419)
        return false;
    CMsnRecord rec(record);
    const uint32_t id = rec.U32();
    MsnBar* bar = BarFind(bars, id);
    if (!bar) {
        Refuse(msgId, "no such bar");
        return true;
    }
    if (msgId == 417) {
        // Announced while the bar can still be looked up; the slot is then nulled before the free
        // so that BarFind cannot return a dead bar.
        FrameBroadcastWords(MISSION_UI_BAR_REMOVED - FRAME_MSG_GAME, {id});
        bars->bars[id] = nullptr;
        BarFree(bar);
        return true;
    }
    if (msgId == 418) {
        BarValues values;
        if (!ReadBarValues(418, rec, &values))
            return true;
        SetBarValues(bar, values);
    } else {
        char16_t* text;
        char16_t* secondText;
        if (!ReadBarTexts(419, rec, &text, &secondText))
            return true;
        // The old texts go only after both new ones have passed, so a refused 419 leaves the bar
        // as it was.
        MemFree(bar->text);
        MemFree(bar->secondText);
        bar->text = text;
        bar->secondText = secondText;
    }
    FrameBroadcastWords(MISSION_UI_BAR_CHANGED - FRAME_MSG_GAME, {id});
    return true;
}

void MsnBarsTick(MsnBars* bars, float seconds) {
    for (MsnBar* bar : bars->list) {
        // The rate is fill per second and may be negative. From 0.9 at rate 0.25, one second gives
        // 1.15, held to 1.
        const float fill = bar->fill + seconds * bar->rate;
        bar->fill = fill < 0.0f ? 0.0f : fill > 1.0f ? 1.0f : fill;
    }
}

bool MsnBarsGet(const MsnBars* bars, uint32_t id, MissionCliProgress* out) {
    const MsnBar* bar = BarFind(bars, id);
    if (!bar) {
        *out = {};
        return false;
    }
    *out = {bar->id,   bar->text, bar->secondText, bar->style,
            bar->rate, bar->fill, bar->wordA,      bar->wordB};
    return true;
}
