// The download status control's first form (see StStatus.h).
#include "Vh/Ui/Game/StStatus.h"

#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameMsg.h"
#include "Vh/Download/DnText.h"
#include "Vh/Download/Download.h"

#include <cstdio>

namespace {

DnStatPollProc s_poll = nullptr;

// The download's states as DownloadPollProgress gives them.
constexpr uint32_t STATE_CONNECTING = 0;
constexpr uint32_t STATE_RECEIVING = 2;
constexpr uint32_t STATE_UNPACKING = 3;
constexpr uint32_t STATE_FAILED = 5;

struct DnStat {
    float sincePoll;
    uint32_t key;
    bool shown;  // a poll has set the text once
};

// The line for a state; empty when there is nothing to show.
void Describe(uint32_t state, uint32_t percent, uint32_t bytes, uint32_t rate, char* out,
              size_t outBytes) {
    out[0] = 0;
    switch (state) {
        case STATE_CONNECTING:
            if (percent < 100)
                std::snprintf(out, outBytes, "%s", DnTextGet(DN_TEXT_CONNECTING_DOTS));
            break;
        case STATE_RECEIVING: {
            const uint32_t kb = bytes / 1024;
            char amount[96];
            if (kb >= 1024)
                std::snprintf(amount, sizeof(amount), DnTextGet(DN_TEXT_DOWNLOADING_MB), kb / 1024,
                              (kb % 1024) * 10 / 1024, rate / 1024);
            else
                std::snprintf(amount, sizeof(amount), DnTextGet(DN_TEXT_DOWNLOADING_KB), kb,
                              rate / 1024);
            std::snprintf(out, outBytes, "%u%% %s", percent > 100 ? 100 : percent, amount);
            break;
        }
        case STATE_UNPACKING:
            std::snprintf(out, outBytes, "%s", DnTextGet(DN_TEXT_DECOMPRESSING));
            break;
        case STATE_FAILED:
            std::snprintf(out, outBytes, "%s", DnTextGet(DN_TEXT_FAILED));
            break;
        default:
            break;
    }
}

void Poll(FrameId frame, DnStat* stat) {
    uint32_t key = 0;
    uint32_t percent = 0;
    uint32_t state = 0;
    uint32_t bytes = 0;
    uint32_t rate = 0;
    int32_t files = -1;
    (s_poll ? s_poll : DownloadPollProgress)(&key, &percent, &state, &bytes, &rate, &files);
    if (stat->shown && key == stat->key)
        return;
    stat->key = key;
    stat->shown = true;
    char line[160];
    Describe(state, percent, bytes, rate, line, sizeof(line));
    char16_t text[160];
    unsigned i = 0;
    for (; line[i] && i + 1 < sizeof(text) / sizeof(text[0]); ++i)
        text[i] = char16_t(uint8_t(line[i]));
    text[i] = 0;
    CtlTextSetDecodedText(frame, text);
}

}  // namespace

uint32_t DnStatProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlTextProc;
            break;
        case FRAME_MSG_CREATE:
            *hdr->param = reinterpret_cast<uintptr_t>(new DnStat{0, 0, false});
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_FRAME);
            return 0;
        case FRAME_MSG_DESTROY:
            delete reinterpret_cast<DnStat*>(*hdr->param);
            *hdr->param = 0;
            break;
        case FRAME_MSG_FRAME: {
            auto* stat = reinterpret_cast<DnStat*>(*hdr->param);
            if (!stat)
                break;
            stat->sincePoll += reinterpret_cast<const FrameMsgFrame*>(p1)->elapsed;
            if (stat->shown && stat->sincePoll < DNSTAT_POLL_SECONDS)
                return 0;
            stat->sincePoll = 0;
            Poll(hdr->frameId, stat);
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

void DnStatSetPollProc(DnStatPollProc proc) {
    s_poll = proc;
}
