// libFuzzer target: the account client's message handlers (receives 15-29)
// with records as the message layer hands them over, on a clock the input
// moves. After every message the live unlock list must be sorted and unique
// and agree with its bit set, every entry's words must lie in the data
// words, feature counts must stay sorted and timers unique by type.
//
// Input: steps of [message u8][clock step u8][fields...], the fields as
// GameRecordFuzz.h reads them.
#include "fuzz/GameRecordFuzz.h"

#include "Vh/Account/AccountCli.h"
#include "Vh/Account/AcctCliInt.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Const/ConstItem.h"
#include "tests/TestUtil/TestClock.h"

#include <vector>

namespace {

using namespace AccountClient;

// The program's clock for the whole run (never taken out again).
CTestClock* s_clock;

void CheckInvariants() {
    const AccountCliContext* context = Context();
    const UnlockCopy& live = context->unlocks.live;
    unsigned bits = 0;
    for (uint32_t bit = 0; bit < 32 * live.set.Count(); ++bit)
        bits += live.set.BitTest(bit);
    FUZZ_CHECK(bits == live.entries.Count());
    for (unsigned i = 0; i < live.entries.Count(); ++i) {
        const UnlockEntry& entry = live.entries[i];
        FUZZ_CHECK(entry.unlockIndex < ITEM_PVP_UNLOCK_COUNT);
        FUZZ_CHECK(live.set.BitTest(entry.unlockIndex));
        FUZZ_CHECK(!i || live.entries[i - 1].unlockIndex < entry.unlockIndex);
        FUZZ_CHECK(uint64_t(entry.dataOffset) + entry.count <= live.data.Count());
    }
    for (unsigned i = 1; i < context->features.Count(); ++i)
        FUZZ_CHECK(context->features[i - 1].feature < context->features[i].feature);
    for (unsigned i = 0; i < context->timers.Count(); ++i)
        for (unsigned j = i + 1; j < context->timers.Count(); ++j)
            FUZZ_CHECK(context->timers[i].type != context->timers[j].type);
}

void Reset() {
    AccountCliReset();
    UnlockStore& unlocks = Context()->unlocks;
    UnlockCopyClear(&unlocks.live);
    unlocks.flagSet.SetCount(0);
    unlocks.skillSet.SetCount(0);
    unlocks.flags = 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    s_clock = new CTestClock;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUtil::CInput in(data, size);
    std::vector<uint8_t> record(MSG_MAX_BUFFER_SIZE);
    s_clock->SetSeconds(0xffff0000);  // near the end of the clock, where sums would wrap
    for (int steps = 0; in.Left() && steps < 512; ++steps) {
        const uint32_t id = 15 + in.U8() % 15;
        s_clock->Advance(in.U8() * 1000u);
        const MsgRecvDef* def = CharMsgFindRecvDef(id);
        FUZZ_CHECK(def);
        GameRecordFuzz::Make(in, *def, record);
        FUZZ_CHECK(AccountCliRecv(record.data(), nullptr) == 1);
        CheckInvariants();
    }
    Reset();
    FuzzUtil::DrainLog();
    return 0;
}
