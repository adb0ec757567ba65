// The account client's context, its receive handler, the feature counts, the
// account timers and the flag and skill sets. See Vh/Account/AccountCli.h.
#include "Vh/Account/AccountCli.h"
#include "Vh/Account/AcctCliInt.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/FrameMsg.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Const/Const.h"

using namespace AccountClient;

namespace {

// Keeps the client's picture of the account: feature counts, timers, and the sets of account flags
// and unlocked skills, all in one context that Context creates on first use. AccountCliInstall
// points the message ids at AccountCliRecv, which updates the context or hands the record on, and
// tells the frames by broadcast. The query functions at the end read the same context. The
// features array stays sorted by id, while the order of the timers array carries meaning: index 0
// is the current timer and the others wait.
void* ContextCreate() {
    return PropObjectCreate<AccountCliContext>();
}
void ContextDestroy(void* object) {
    if (!object)
        return;
    auto* context = static_cast<AccountCliContext*>(object);
    // The template store is cleared while the context that holds it still exists.
    TemplateStoreClear(&context->templates);
    PropObjectDestroy<AccountCliContext>(object);
}
const TPropModule<PROP_SLOT_ACCOUNT, ContextCreate, ContextDestroy> s_propModule;

// The timers' clock: seconds since 2001.
uint32_t Now() {
    return TimeGetSeconds();
}

// Install and uninstall both walk this list. An id added here also needs a case in AccountCliRecv,
// whose default is fatal.
constexpr uint32_t s_recvIds[] = {15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29};

// Receive record layouts (u32 slots after the id word).
constexpr unsigned NOTICE_UNITS = 122;
constexpr unsigned FLAG_WORDS = ACCOUNT_FLAG_BITS / 32;
constexpr unsigned SKILL_WORDS = ACCOUNT_SKILL_BITS / 32;

// ---------------------------------------------------------------------------
// Feature counts

unsigned FeatureSearch(const TArray<FeatureCount>& features, uint32_t feature) {
    // Gives the index of the first entry not below the id, which is Count() when there is none.
    // Callers must check both the bound and the id before they treat it as a match.
    return LowerBound(features, &FeatureCount::feature, feature);
}

const FeatureCount* FeatureFind(uint32_t feature) {
    const TArray<FeatureCount>& features = Context()->features;
    unsigned at = FeatureSearch(features, feature);
    return at < features.Count() && features[at].feature == feature ? &features[at] : nullptr;
}

void RecvFeature(const void* record) {
    const FeatureCount count{CharMsgRecU32(record, 1), CharMsgRecU32(record, 2),
                             CharMsgRecU32(record, 3)};
    TArray<FeatureCount>& features = Context()->features;
    unsigned at = FeatureSearch(features, count.feature);
    // A known feature is overwritten in place; a new one goes in at the lower bound, which keeps
    // the array sorted for the next search.
    if (at < features.Count() && features[at].feature == count.feature)
        features[at] = count;
    else
        features.Insert(at, count);
    FrameBroadcastWords(ACCOUNT_UI_FEATURE, {count.feature, count.total, count.used});
}

// ---------------------------------------------------------------------------
// Timers

uint32_t Saturate(uint64_t value) {
    // Sums are made in 64 bits and capped. At a time of 800,000,000, a duration of UINT32_MAX
    // would wrap in 32 bits to 799,999,999, an end already past.
    return value > UINT32_MAX ? UINT32_MAX : uint32_t(value);
}
uint32_t Until(uint32_t end, uint32_t now) {
    // An end already past gives 0; plain subtraction would wrap to a huge time left.
    return end > now ? end - now : 0;
}

// The time left: for the current timer to the earlier of its end and its
// limit, for another the lesser of its time to the limit and its duration.
uint32_t Remaining(const TArray<Timer>& timers, unsigned index, uint32_t now) {
    const Timer& timer = timers[index];
    if (!index)
        return Until(timer.end < timer.limitEnd ? timer.end : timer.limitEnd, now);
    // The end of a waiting timer plays no part here. With 500 seconds to the limit and a duration
    // of 600, the result is 500.
    uint32_t toLimit = Until(timer.limitEnd, now);
    return toLimit < timer.duration ? toLimit : timer.duration;
}

int TimerFind(const TArray<Timer>& timers, uint32_t type) {
    for (unsigned i = 0; i < timers.Count(); ++i)
        if (timers[i].type == type)
            return int(i);
    return -1;
}

void RecvTimerStart(const void* record) {
    const uint32_t type = CharMsgRecU32(record, 1);
    const uint32_t duration = CharMsgRecU32(record, 2);
    const uint32_t limit = CharMsgRecU32(record, 3);
    const uint32_t now = Now();
    TArray<Timer>& timers = Context()->timers;
    int found = TimerFind(timers, type);
    // A known type keeps its place in the array and a new one goes last, so a new timer is current
    // only when the array was empty.
    unsigned index = found >= 0 ? unsigned(found) : timers.Add(Timer{});
    Timer& timer = timers[index];
    timer = {type, duration, Saturate(uint64_t(now) + duration), Saturate(uint64_t(now) + limit),
             0};
    uint32_t remaining = Remaining(timers, index, now);
    // Marks the thresholds already passed at the start, so that no late warnings follow. The loop
    // needs the table in descending order: with thresholds of, say, 900, 300 and 60 and 200
    // seconds left, it marks the first two and stops.
    for (unsigned j = 0; j < ACCOUNT_TIMER_THRESHOLDS && remaining < ACCOUNT_TIMER_THRESHOLD[j];
         ++j)
        timer.warned |= 1u << j;
    if (!index)
        FrameBroadcastWords(ACCOUNT_UI_TIMER_CURRENT, {type, remaining, limit, timer.limitEnd});
}

void RecvTimerUpdate(const void* record) {
    const uint32_t type = CharMsgRecU32(record, 1);
    const uint32_t duration = CharMsgRecU32(record, 2);
    const uint32_t now = Now();
    TArray<Timer>& timers = Context()->timers;
    int found = TimerFind(timers, type);
    if (found < 0) {
        Refuse(21, "no timer of the type", type);
        return;
    }
    Timer& timer = timers[unsigned(found)];
    const uint32_t end = Saturate(uint64_t(now) + duration);
    // An update can only bring the end forward. With an end of 1000 at time 700, a duration of 200
    // moves it to 900, while 400 would mean 1100 and is ignored. The warnings below are checked
    // either way.
    if (end < timer.end) {
        timer.duration = duration;
        timer.end = end;
    }
    uint32_t remaining = Remaining(timers, unsigned(found), now);
    for (unsigned j = 0; j < ACCOUNT_TIMER_THRESHOLDS; ++j) {
        if (timer.warned & (1u << j))
            continue;
        // Thresholds descend, so the first one not yet reached ends the search. An update that
        // jumps past two of them sends two warnings with the same time left.
        if (remaining >= ACCOUNT_TIMER_THRESHOLD[j])
            break;
        timer.warned |= 1u << j;
        FrameBroadcastWords(ACCOUNT_UI_TIMER_WARNING, {type, remaining, 0});
    }
}

void RecvTimerRemove(const void* record) {
    const uint32_t type = CharMsgRecU32(record, 1);
    TArray<Timer>& timers = Context()->timers;
    int found = TimerFind(timers, type);
    if (found < 0) {
        Refuse(19, "no timer of the type", type);
        return;
    }
    timers.Delete(unsigned(found));
    FrameBroadcastWords(ACCOUNT_UI_TIMER_REMOVED, {type});
    // With no timer left there is no new current one to announce, and timers[0] would not exist.
    if (!timers.Count())
        return;
    const uint32_t now = Now();
    Timer& first = timers[0];
    // A waiting timer's end was set on arrival and ran on unused, so the timer that moves to index
    // 0 needs a new one. With a duration of 600 and arrival at 1000, the end was 1600; moved up at
    // 1500, it becomes 2100.
    first.end = Saturate(uint64_t(now) + first.duration);
    FrameBroadcastWords(ACCOUNT_UI_TIMER_CURRENT,
                        {first.type, first.duration, Until(first.limitEnd, now), first.limitEnd});
}

// ---------------------------------------------------------------------------
// Flag and skill sets

void ReplaceSet(CBitArray* set, const void* record, unsigned maxWords) {
    uint32_t count = CharMsgRecU32(record, 1);
    // Slot 1 holds the number of 32-bit words and the words follow from slot 2. The new set
    // replaces the old one entirely.
    ASSERT_TEXT(count <= maxWords, "the message layer bounds the word count");
    set->SetCount(count);
    for (uint32_t i = 0; i < count; ++i)
        (*set)[i] = CharMsgRecU32(record, 2 + i);
    set->Trim();
}

bool SkillAccepted(uint32_t msgId, uint32_t skill) {
    if (skill < SKILLS)
        return true;
    Refuse(msgId, "skill id outside the skill table", skill);
    return false;
}

void RecvNotice(const void* record) {
    char16_t text[NOTICE_UNITS];
    // Copies 244 bytes from just after the id word, so that the last unit can be forced to 0. At
    // most 121 characters remain, and the pointer that is broadcast is good only until this
    // function returns.
    memcpy(text, static_cast<const uint8_t*>(record) + 4, sizeof text);
    text[NOTICE_UNITS - 1] = 0;
    FrameBroadcastMsg(FRAME_MSG_GAME + ACCOUNT_UI_NOTICE, reinterpret_cast<uintptr_t>(text), 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared

AccountCliContext* AccountClient::Context() {
    auto* context = static_cast<AccountCliContext*>(PropGet(PROP_SLOT_ACCOUNT));
    if (!context) {
        // The default context has no objects until a module asks.
        context = static_cast<AccountCliContext*>(ContextCreate());
        // Stored at once, so that later calls find this context instead of creating another.
        PropSet(PROP_SLOT_ACCOUNT, context);
    }
    return context;
}

void AccountClient::Refuse(uint32_t msgId, const char* reason, uint32_t value) {
    // Only logs; the caller has to drop the message itself.
    LogMsg(LOG_ERROR, "Account message %u refused: %s (%u)", msgId, reason, value);
}

// ---------------------------------------------------------------------------
// Context

uint32_t AccountCliRecv(const void* record, void* /*param*/) {
    ASSERT_TEXT(record, "record");
    const uint32_t msgId = CharMsgRecU32(record, 0);
    UnlockStore& unlocks = Context()->unlocks;
    switch (msgId) {
        case 15:
            RecvFeature(record);
            break;
        case 16: {
            uint32_t flag = CharMsgRecU32(record, 1);
            // A flag outside the set or already clear changes nothing, but the broadcast below
            // still goes out.
            if (flag < ACCOUNT_FLAG_BITS && unlocks.flagSet.BitTest(flag))
                unlocks.flagSet.SetBit(flag, false);
            FrameBroadcastWords(ACCOUNT_UI_FLAG_CLEARED, {flag});
            break;
        }
        case 18: {
            uint32_t skill = CharMsgRecU32(record, 1);
            if (!SkillAccepted(msgId, skill))
                break;
            if (unlocks.skillSet.BitTest(skill))
                unlocks.skillSet.SetBit(skill, false);
            FrameBroadcastWords(ACCOUNT_UI_SKILL_LOCKED, {skill});
            break;
        }
        case 19:
            RecvTimerRemove(record);
            break;
        case 20:
            RecvTimerStart(record);
            break;
        case 21:
            RecvTimerUpdate(record);
            break;
        case 22:
            RecvNotice(record);
            break;
        case 23: {
            uint32_t flag = CharMsgRecU32(record, 1);
            ASSERT_TEXT(flag < ACCOUNT_FLAG_BITS, "a byte field");
            unlocks.flagSet.SetBit(flag, true);
            // A nonzero slot 5 holds back the broadcast only; the flag is set in either case. Case
            // 28 treats slot 2 the same way.
            if (!CharMsgRecU32(record, 5))
                FrameBroadcastWords(ACCOUNT_UI_FLAG_SET,
                                    {flag, CharMsgRecU32(record, 2), CharMsgRecU32(record, 3),
                                     CharMsgRecU32(record, 4)});
            break;
        }
        case 24:
            ReplaceSet(&unlocks.flagSet, record, FLAG_WORDS);
            // Carries no words, so listeners have to read the new contents through
            // AccountCliGetFlagSet.
            FrameBroadcastWords(ACCOUNT_UI_FLAGS_REPLACED, nullptr, 0);
            break;
        case 28: {
            uint32_t skill = CharMsgRecU32(record, 1);
            if (!SkillAccepted(msgId, skill))
                break;
            unlocks.skillSet.SetBit(skill, true);
            if (!CharMsgRecU32(record, 2))
                FrameBroadcastWords(ACCOUNT_UI_SKILL_UNLOCKED, {skill});
            break;
        }
        case 29:
            ReplaceSet(&unlocks.skillSet, record, SKILL_WORDS);
            FrameBroadcastWords(ACCOUNT_UI_SKILLS_REPLACED, nullptr, 0);
            break;
        case 17:
        case 25:
        case 26:
        case 27:
            // The remaining unlock messages are handled by UnlockRecv, and its result is returned
            // in place of the 1 below.
            return UnlockRecv(record);
        default:
            FATAL("an account message id");
    }
    return 1;
}

void AccountCliInstall() {
    for (uint32_t id : s_recvIds)
        CharMsgSetRecvHandler(id, AccountCliRecv);
}

void AccountCliUninstall() {
    for (uint32_t id : s_recvIds)
        CharMsgSetRecvHandler(id, nullptr);
}

void AccountCliReset() {
    AccountCliContext* context = Context();
    // Features, timers and the pending unlock copy are reset; the flag set, the skill set and the
    // templates are left as they are.
    context->features.Trim(0);
    context->timers.Trim(0);
    UnlockCopyClear(&context->unlocks.pending);
}

// ---------------------------------------------------------------------------
// Queries

uint32_t AccountCliGetFeatureAvailable(uint32_t feature) {
    const FeatureCount* count = FeatureFind(feature);
    // A used count at or above the total gives 0. With a total of 5 and 7 used, unsigned
    // subtraction would wrap.
    return count && count->used < count->total ? count->total - count->used : 0;
}

uint32_t AccountCliGetFeatureTotal(uint32_t feature) {
    const FeatureCount* count = FeatureFind(feature);
    return count ? count->total : 0;
}

uint32_t AccountCliGetUpgradeCount(uint32_t counter) {
    return AccountCliGetFeatureTotal(counter);
}

uint32_t AccountCliGetTimerType() {
    const TArray<Timer>& timers = Context()->timers;
    return timers.Count() ? timers[0].type : ACCOUNT_TIMER_NONE;
}

const CBitArray* AccountCliGetSkillUnlockSet() {
    // Points at the live set in the context, so later messages change what the caller sees.
    return &Context()->unlocks.skillSet;
}

const CBitArray* AccountCliGetFlagSet() {
    return &Context()->unlocks.flagSet;
}
