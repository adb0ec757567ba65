// Coded texts shown on chat channels. See Vh/Comm/CommCli.h.
#include "Vh/Comm/CommCli.h"

#include "Base/Rtl/Log.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Text/Text.h"

namespace {

CommNameProc s_name = nullptr;

const char16_t* ResolveName(uint32_t playerId, void*) {
    return s_name(playerId);
}

}  // namespace

void CommCliSetNameProc(CommNameProc proc) {
    s_name = proc;
}

void CommCliShowCodedText(uint32_t channel, const char16_t* coded) {
    if (!TextValidateCoded(coded)) {
        LogMsg(LOG_ERROR, "Comm: coded text for channel %u is not well formed; not shown", channel);
        return;
    }
    const char16_t* text =
        s_name ? TextResolveParamIds(coded, TEXT_PARAM_ID1, TEXT_PARAM_LAST, &ResolveName, nullptr) : coded;
    const CommUiChannelText payload{channel, text};
    FrameBroadcastMsg(FRAME_MSG_EX + COMM_UI_CHANNEL_TEXT, reinterpret_cast<uintptr_t>(&payload), 0);
}
