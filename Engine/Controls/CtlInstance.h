// The per-frame object base of windows laid out by layout nodes: a
// CCtlInstance owns one Ui::CLayout that its class fills in OnLayout, and
// CtlInstanceProc<T> (a class's frame procedure) makes the object on
// FRAME_MSG_CREATE, feeds the layout FRAME_MSG_LAYOUT and
// FRAME_MSG_CALC_SIZE, hands every other message to OnMessage and deletes
// the object on FRAME_MSG_DESTROY. The object lives in the class entry's
// param word from create to destroy.
#pragma once

#include "Base/Rtl/Assert.h"
#include "Engine/Controls/CtlLayout.h"
#include "Engine/Frame/FrameMsg.h"

class CCtlInstance {
public:
    CCtlInstance() = default;
    virtual ~CCtlInstance() = default;
    CCtlInstance(const CCtlInstance&) = delete;
    CCtlInstance& operator=(const CCtlInstance&) = delete;

    // Fills the layout with the builders; called once after creation.
    virtual void OnLayout(Ui::CLayout* /*layout*/) {}
    // Any message the procedure does not take itself; true with *result set
    // when handled (FrameDefProc is not called then).
    virtual bool OnMessage(const FrameMsgHdr* /*hdr*/, uintptr_t /*p1*/, uintptr_t /*p2*/,
                           uint32_t* /*result*/) {
        return false;
    }

    FrameId m_frameId = 0;
    Ui::CLayout m_layout;
};

namespace CtlInstance {

template <class T>
T* Ptr(const FrameMsgHdr& hdr) {
    ASSERT_TEXT(hdr.param, "hdr.param");
    ASSERT_TEXT(*hdr.param, "*hdr.param");
    return reinterpret_cast<T*>(*hdr.param);
}

// The four messages of the layout's life; the layout answers the size only
// when it needs more than 0 x 0.
uint32_t HandleLayout(CCtlInstance* instance, const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

}  // namespace CtlInstance

// T derives from CCtlInstance and is default-constructible.
template <class T>
uint32_t CtlInstanceProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERT_TEXT(!*hdr->param, "!*hdr.param");
        T* object = new T;
        *hdr->param = reinterpret_cast<uintptr_t>(object);
        ASSERT_TEXT(CtlInstance::Ptr<T>(*hdr) == object, "Ptr(hdr) == ptr");
        object->m_frameId = hdr->frameId;
        object->m_layout.SetFrame(hdr->frameId);
        object->OnLayout(&object->m_layout);
        return FrameDefProc(hdr, p1, p2);
    }
    if (!hdr->param || !*hdr->param)
        return FrameDefProc(hdr, p1, p2);
    T* object = CtlInstance::Ptr<T>(*hdr);
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        delete object;
        *hdr->param = 0;
        return FrameDefProc(hdr, p1, p2);
    }
    if (hdr->msgId == FRAME_MSG_LAYOUT || hdr->msgId == FRAME_MSG_CALC_SIZE)
        return CtlInstance::HandleLayout(object, hdr, p1, p2);
    uint32_t result = 0;
    if (object->OnMessage(hdr, p1, p2, &result))
        return result;
    return FrameDefProc(hdr, p1, p2);
}
