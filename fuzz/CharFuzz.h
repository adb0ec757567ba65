// What the character client's fuzz targets share: the interactive property
// context of a target's whole run, destroyed at exit so that what the
// modules made for it (the event context among them) is gone before the I/O
// layer's shutdown checks; one character message made from the input and
// handed to the character stub; and the step loop: an input is up to 512
// steps of [pick u8][fields...], a pick below the message count feeds that
// message, any other pick goes to the target's own step, the target's checks
// run after every step, and the character client is reset after the input.
#pragma once

#include "fuzz/GameRecordFuzz.h"

#include "Base/Rtl/Prop.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Char/CharMsgInt.h"
#include "Vh/Char/Cli/CharCli.h"

#include <cstdlib>
#include <vector>

namespace CharFuzz {

inline PropContext* CreateRunContext() {
    static PropContext* s_context = nullptr;
    s_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    std::atexit([] {
        PropContextSet(nullptr);
        PropContextDestroy(s_context);
    });
    return s_context;
}

// `record` has room for MSG_MAX_BUFFER_SIZE bytes.
inline void Deliver(FuzzUtil::CInput& in, uint32_t msgId, std::vector<uint8_t>& record) {
    const MsgRecvDef* def = CharMsgFindRecvDef(msgId);
    FUZZ_CHECK(def);
    GameRecordFuzz::Make(in, *def, record);
    FUZZ_CHECK(CharMsgCharacterStub(record.data(), nullptr) == 1);
}

template <class OtherStep, class Check>
void Run(PropContext* context, const uint8_t* data, size_t size, const uint32_t* ids,
         uint32_t idCount, OtherStep other, Check check) {
    PropContextSet(context);
    FuzzUtil::CInput in(data, size);
    std::vector<uint8_t> record(MSG_MAX_BUFFER_SIZE);
    for (int steps = 0; in.Left() && steps < 512; ++steps) {
        const uint32_t pick = in.U8();
        if (pick < idCount)
            Deliver(in, ids[pick], record);
        else
            other(in, pick - idCount);
        check();
    }
    CharCliContextReset();
    FuzzUtil::DrainLog();
    PropContextSet(nullptr);
}

}  // namespace CharFuzz
