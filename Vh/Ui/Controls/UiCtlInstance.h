// The per-window object base of the game's windows: a class derived from
// CUiCtlInstance keeps a window's state and receives the framework's
// messages as virtual calls. UiCtlInstanceProc<T> is the frame procedure
// of such a class: it makes the object on FRAME_MSG_CREATE (m_frameId is set
// before the first handler runs), hands every message to Dispatch and
// deletes the object after FRAME_MSG_DESTROY. A class that must answer a
// message itself (its control messages, a class-create answer) handles it
// in its own procedure before calling UiCtlInstanceProc<T>.
//
// Dispatch calls the one operation that belongs to the message (on
// FRAME_MSG_CREATE OnFrameCreate, then OnFrameCreateEx with the class
// flags) and then always returns what FrameDefProc returns: a handler never
// stops a message from reaching the classes below.
//
// Invariants: the object lives in its class entry's param word from
// FRAME_MSG_CREATE to FRAME_MSG_DESTROY and nowhere else; no operation runs
// before the object exists or after it is gone.
#pragma once

#include "Base/Rtl/Assert.h"
#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

class CUiCtlInstance {
public:
    CUiCtlInstance() = default;
    virtual ~CUiCtlInstance() = default;
    CUiCtlInstance(const CUiCtlInstance&) = delete;
    CUiCtlInstance& operator=(const CUiCtlInstance&) = delete;

    // The object of the class entry that receives the message.
    template <class T = CUiCtlInstance>
    static T* Ptr(const FrameMsgHdr& hdr) {
        ASSERT_TEXT(hdr.param, "hdr.param");
        ASSERT_TEXT(*hdr.param, "ptr");
        return static_cast<T*>(reinterpret_cast<CUiCtlInstance*>(*hdr.param));
    }

    uint32_t Dispatch(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

    // Every operation has an empty body; p1 and p2 are the message's.
    virtual void OnFrameUpdate(uintptr_t /*p1*/) {}
    virtual void OnFrameTick(uintptr_t /*p1*/) {}
    virtual void OnFrameDrawElement(uintptr_t /*p1*/) {}
    virtual void OnFrameChar(uintptr_t /*p1*/) {}
    virtual void OnFrameClose(uintptr_t /*p2*/) {}
    virtual void OnFrameDraw(uintptr_t /*p1*/) {}
    virtual void OnFrameCreateEx(uintptr_t /*p1*/, uint32_t /*classFlags*/) {}
    virtual void OnFrameCreate(uintptr_t /*p1*/) {}
    virtual void OnFrameDestroy() {}
    virtual void OnFrameEnable(uintptr_t /*p1*/) {}
    virtual void OnFrameGetMargins(uintptr_t /*p2*/) {}
    virtual void OnFrameKeyDown(uintptr_t /*p1*/) {}
    virtual void OnFrameKeyBindings() {}
    virtual void OnFrameLanguage(uintptr_t /*p1*/) {}
    virtual void OnFrameMouseDown(uintptr_t /*p1*/) {}
    virtual void OnFrameMouseFocus(uintptr_t /*p1*/) {}
    virtual void OnFrameMouseMove(uintptr_t /*p1*/) {}
    virtual void OnFrameMouseUp(uintptr_t /*p1*/) {}
    virtual void OnFrameMouseWheel(uintptr_t /*p1*/) {}
    virtual void OnFrameNet(uintptr_t /*p1*/) {}
    virtual void OnFrameNotify(uintptr_t /*p1*/) {}
    virtual void OnFrameNotifySelf(uintptr_t /*p1*/, uintptr_t /*p2*/) {}
    virtual void OnFrameRectChanged(uintptr_t /*p1*/) {}
    virtual void OnFramePrepare(uintptr_t /*p1*/) {}
    virtual void OnFrameRender3d(uintptr_t /*p1*/) {}
    virtual void OnFrameShow(uintptr_t /*p1*/) {}
    virtual void OnFrameLayout(uintptr_t /*p1*/) {}
    virtual void OnFrameCalcSize(uintptr_t /*p1*/) {}
    virtual void OnFrameTextDecoded(uintptr_t /*p1*/) {}
    virtual void OnFrameTimer(uintptr_t /*p1*/) {}

    FrameId m_frameId = 0;
};

// The frame procedure of window class T (derived from CUiCtlInstance,
// default-constructible).
template <class T>
uint32_t UiCtlInstanceProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERT_TEXT(!*hdr->param, "!*hdr.param");
        T* object = new T;
        *hdr->param = reinterpret_cast<uintptr_t>(static_cast<CUiCtlInstance*>(object));
        ASSERT_TEXT(CUiCtlInstance::Ptr<T>(*hdr) == object, "ptr");
        object->m_frameId = hdr->frameId;
    }
    if (!hdr->param || !*hdr->param)
        return 0;
    CUiCtlInstance* object = CUiCtlInstance::Ptr(*hdr);
    const uint32_t result = object->Dispatch(hdr, p1, p2);
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        ASSERT_TEXT(*hdr->param, "ptr");
        delete object;
        *hdr->param = 0;
    }
    return result;
}
