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

uint32_t CommCliGetCodeTextId(uint32_t code) {
    switch (code) {
        case 2:
        case 118:
            return 1646;
        case 21:
        case 23:
            return 501;
        case 28:
            return 715;
        case 31:
            return 1275;
        case 36:
            return 499;
        case 37:
            return 500;
        case 44:
            return 1268;
        case 52:
            return 1922;
        case 53:
            return 1920;
        case 54:
            return 1921;
        case 55:
            return 1918;
        case 65:
            return 1924;
        case 91:
            return 502;
        case 117:
            return 1919;
        case 123:
            return 1294;
        case 231:
            return 83574;
        default:
            return 1272;
    }
}
