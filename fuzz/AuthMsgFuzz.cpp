// libFuzzer target: the authentication protocol's receive handlers on
// records as the message layer hands them over (every server message of
// protocol 3, in any order, on one stand-in active connection). After every
// message the content list must be sorted and within its cap, the server's
// lists within their bounds, and a stored chat filter no larger than the
// filter can need.
//
// Input: steps of [message u8][fields...], the fields as GameRecordFuzz.h
// reads them.
#include "fuzz/GameRecordFuzz.h"

#include "Vh/Net/Cli/GcInt.h"
#include "Vh/Net/Cli/GcSession.h"

#include <vector>

namespace {

TArray<uint8_t> s_file;

bool StoreRead(uint32_t, uint32_t, TArray<uint8_t>* data) {
    data->SetCount(0);
    data->Append(s_file.Ptr(), s_file.Count());
    return true;
}
bool StoreWrite(uint32_t, uint32_t, const void* data, uint32_t bytes) {
    s_file.SetCount(0);
    s_file.Append(static_cast<const uint8_t*>(data), bytes);
    return true;
}
void StoreDelete(uint32_t) {
    s_file.SetCount(0);
}
void TimerAdd(float, EventHandler, uint32_t) {}
void TimerRemove(EventHandler, uint32_t) {}

void CheckInvariants() {
    const GcSessionState& s = GcSession();
    FUZZ_CHECK(s.content.Count() <= GC_CONTENT_MAX);
    for (unsigned i = 1; i < s.content.Count(); ++i)
        FUZZ_CHECK(s.content[i - 1].type <= s.content[i].type);
    FUZZ_CHECK(s_file.Count() <= 0x8000);
    FUZZ_CHECK(s.characters.Count() <= GC_CHARACTERS_MAX);
    FUZZ_CHECK(s.messages.Count() <= GC_ACCOUNT_MESSAGES_MAX);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    GcSeams seams{};
    seams.timerAdd = TimerAdd;
    seams.timerRemove = TimerRemove;
    seams.storeRead = StoreRead;
    seams.storeWrite = StoreWrite;
    seams.storeDelete = StoreDelete;
    GcApiSetSeams(&seams);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUtil::CInput in(data, size);
    std::vector<uint8_t> record(MSG_MAX_BUFFER_SIZE);
    for (int steps = 0; in.Left() && steps < 512; ++steps) {
        const MsgRecvDef& def = GC_AUTH_RECV[in.U8() % GC_AUTH_RECV_COUNT];
        GameRecordFuzz::Make(in, def, record);
        GcAuthFuzzReceive(def, record.data());
        CheckInvariants();
    }
    GcAuthFuzzReset();
    FuzzUtil::DrainLog();
    return 0;
}
