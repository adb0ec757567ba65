// The HUD's queued notices (notification texts, hints, unlock blurbs): how
// one answers its frame queue. Its turn shows it once it knows for how long
// (a duration of 0 waits for its text to be measured, which then shows
// it); asked to hide, it fades out and answers that it does not stay.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrameMsg.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/UiFrameQueue.h"

// Notice: a CUiCtlInstance with `m_duration`, `Show()` and `FadeOut()` that
// names this function its friend. True when the message was the queue's.
template <class Notice>
bool GmNoticeOnQueueMessage(const FrameMsgHdr* hdr, uintptr_t p1, uint32_t* result) {
    if (hdr->msgId != UI_FRAME_QUEUE_ITEM_ACTIVATED && hdr->msgId != UI_FRAME_QUEUE_ITEM_ASK_HIDE)
        return false;
    if (!hdr->param || !*hdr->param)
        return false;
    Notice* self = CUiCtlInstance::Ptr<Notice>(*hdr);
    *result = 0;
    if (hdr->msgId == UI_FRAME_QUEUE_ITEM_ACTIVATED) {
        if (self->m_duration != 0)
            self->Show();
    } else {
        if (p1)
            *reinterpret_cast<uint32_t*>(p1) = 0;
        self->FadeOut();
    }
    return true;
}
