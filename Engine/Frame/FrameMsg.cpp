// The receivers of game UI messages. See Engine/Frame/FrameMsg.h.
#include "Engine/Frame/FrameMsg.h"

#include <cstring>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"

namespace {

struct Receiver {
    FrameBroadcastProc proc;
    void* user;
};

TArray<Receiver> s_receivers;
bool s_broadcasting;

int Find(FrameBroadcastProc proc, void* user) {
    for (unsigned i = 0; i < s_receivers.Count(); ++i)
        if (s_receivers[i].proc == proc && s_receivers[i].user == user)
            return int(i);
    return -1;
}

}  // namespace

void FrameBroadcastMsg(uint32_t msgId, uintptr_t p1, uintptr_t p2) {
    ASSERT_TEXT(msgId >= FRAME_MSG_EX, "msgId >= FRAME_MSG_EX");
    s_broadcasting = true;
    for (unsigned i = 0; i < s_receivers.Count(); ++i)
        s_receivers[i].proc(s_receivers[i].user, msgId, p1, p2);
    s_broadcasting = false;
}

void FrameBroadcastWords(uint32_t n, const uint32_t* words, unsigned count) {
    uint32_t payload[FRAME_MSG_PAYLOAD_WORDS] = {};
    ASSERT_TEXT(count <= FRAME_MSG_PAYLOAD_WORDS, "count <= FRAME_MSG_PAYLOAD_WORDS");
    if (count)
        memcpy(payload, words, 4 * count);
    FrameBroadcastMsg(FRAME_MSG_EX + n, count ? reinterpret_cast<uintptr_t>(payload) : 0, 0);
}

void FrameBroadcastRegister(FrameBroadcastProc proc, void* user) {
    ASSERT_TEXT(proc, "proc");
    ASSERT_TEXT(!s_broadcasting, "no registration during a broadcast");
    ASSERT_TEXT(Find(proc, user) < 0, "a receiver is registered once");
    s_receivers.Add({proc, user});
}

void FrameBroadcastUnregister(FrameBroadcastProc proc, void* user) {
    ASSERT_TEXT(!s_broadcasting, "no registration during a broadcast");
    const int index = Find(proc, user);
    if (index >= 0)
        s_receivers.Delete(unsigned(index));
    if (!s_receivers.Count())
        s_receivers.Destroy();
}
