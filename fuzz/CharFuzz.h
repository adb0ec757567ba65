// What the character client's fuzz targets share: the interactive property
// context of a target's whole run, destroyed at exit so that what the
// modules made for it (the event context among them) is gone before the I/O
// layer's shutdown checks; and one character message made from the input
// and handed to the character stub.
#pragma once

#include "fuzz/GameRecordFuzz.h"

#include "Base/Rtl/Prop.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Char/CharMsgInt.h"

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

}  // namespace CharFuzz
