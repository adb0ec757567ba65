// Whether a message table is registered on a channel now. Suites that
// register protocol 0 themselves take it away again when they end, so the
// shared "register once" helpers look for their tables on every call rather
// than keeping a flag for the process.
#pragma once

#include "Net/Msg/Msg.h"
#include "Vh/Char/CharMsg.h"

#include <cstdint>

inline bool MsgChannelHasRecv(uint32_t protocolId, uint32_t owner, uint32_t messageId) {
    CMsgChannel* channel = MsgChannelAcquire(protocolId, owner, nullptr);
    if (!channel)
        return false;
    const bool found = MsgChannelFindRecvDef(channel, messageId) != nullptr;
    MsgChannelRelease(channel);
    return found;
}

// The game protocol's own tables, registered unless they are already.
inline void CharMsgRegisterOnce() {
    if (!MsgChannelHasRecv(CHAR_MSG_PROTOCOL, 0, CHAR_MSG_MODULE_TABLES[0].recv[0].words[0]))
        CharMsgRegister();
}
