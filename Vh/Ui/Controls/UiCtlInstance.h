// The per-window object base of the game's windows: a class derived from
// CUiCtlInstance keeps a window's state and receives the framework's
// messages as virtual calls. UiCtlInstanceProc<T> is the frame procedure
// of such a class, in this order:
// 1. T::OnOwnMessage (a static member; the base's answers "not handled")
//    gets every message first: the class-create answer, the class's control
//    messages and the game messages it registered for. When it answers
//    handled, its result is returned and nothing below runs.
// 2. FRAME_MSG_CREATE makes the object (from the program's heap, charged to
//    this header) and sets m_frameId before the first handler runs.
// 3. When the class entry holds an object, Dispatch calls the one operation
//    that belongs to the message (on FRAME_MSG_CREATE OnFrameCreate, then
//    OnFrameCreateEx with the class flags) and then always returns what
//    FrameDefProc returns, also for messages without an operation: a
//    handler never stops a message from reaching the classes below. Without
//    an object (the once-per-procedure messages of frame id 0) nothing is
//    called, not even FrameDefProc.
// 4. After FRAME_MSG_DESTROY (so after OnFrameDestroy) the object is
//    deleted through the virtual destructor and the param word cleared.
//
// Message 48 reaches OnFrameMouseMoveRaw (the engine names it
// FRAME_MSG_SCROLL_X: the horizontal scroll of the wheel or the gamepad),
// 15 OnFrameGamepadButton (FRAME_MSG_GAMEPAD_ACTION) and 19
// OnFrameGamepadNavigate (FRAME_MSG_GAMEPAD_TARGET).
//
// Invariants (each an assertion): FRAME_MSG_CREATE finds no object in the
// param word ("!*hdr.param"); the object lives in its class entry's param
// word from FRAME_MSG_CREATE to FRAME_MSG_DESTROY and nowhere else; Ptr
// and the deletion find the word and an object in it ("hdr.param", "ptr").
#pragma once

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

class CUiCtlInstance {
public:
    CUiCtlInstance() = default;
    virtual ~CUiCtlInstance() = default;
    CUiCtlInstance(const CUiCtlInstance&) = delete;
    CUiCtlInstance& operator=(const CUiCtlInstance&) = delete;

    // Window objects come from the program's heap, charged to this header.
    static void* operator new(size_t bytes) {
        return MemAlloc(bytes, 0, __FILE__, __LINE__);
    }
    static void operator delete(void* block) {
        MemFree(block);
    }

    // A class's own messages, before anything else; true with *result set
    // when handled. A class declares its own static OnOwnMessage to take
    // some.
    static bool OnOwnMessage(const FrameMsgHdr* /*hdr*/, uintptr_t /*p1*/, uintptr_t /*p2*/,
                             uint32_t* /*result*/) {
        return false;
    }

    // The object of the class entry that receives the message.
    template <class T = CUiCtlInstance>
    static T* Ptr(const FrameMsgHdr& hdr) {
        ASSERT_TEXT(hdr.param, "hdr.param");
        ASSERT_TEXT(*hdr.param, "ptr");
        return static_cast<T*>(reinterpret_cast<CUiCtlInstance*>(*hdr.param));
    }

    uint32_t Dispatch(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

    // Every operation has an empty body; p1 and p2 are the message's. The
    // order is the dispatch table's.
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
    virtual void OnFrameGamepadButton(uintptr_t /*p1*/, uintptr_t /*p2*/) {}
    virtual void OnFrameGamepadNavigate(uintptr_t /*p1*/, uintptr_t /*p2*/) {}
    virtual void OnFrameGetMargins(uintptr_t /*p2*/) {}
    virtual void OnFrameKeyDown(uintptr_t /*p1*/) {}
    virtual void OnFrameKeyBindings() {}
    virtual void OnFrameLanguage(uintptr_t /*p1*/) {}
    virtual void OnFrameMouseDown(uintptr_t /*p1*/) {}
    virtual void OnFrameMouseFocus(uintptr_t /*p1*/) {}
    virtual void OnFrameMouseMove(uintptr_t /*p1*/) {}
    virtual void OnFrameMouseUp(uintptr_t /*p1*/) {}
    virtual void OnFrameMouseWheel(uintptr_t /*p1*/) {}
    virtual void OnFrameMouseMoveRaw(uintptr_t /*p1*/) {}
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
    uint32_t result = 0;
    if (T::OnOwnMessage(hdr, p1, p2, &result))
        return result;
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
    result = object->Dispatch(hdr, p1, p2);
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        delete CUiCtlInstance::Ptr(*hdr);
        *hdr->param = 0;
    }
    return result;
}

// The object life of a dialog whose plain frame procedure keeps a struct T
// (default-constructible, with a FrameId member frameId) in its class
// entry's param word: for procedures that answer some messages without the
// class below, which UiCtlInstanceProc never does. On FRAME_MSG_CREATE it
// makes the object, stores it, sets frameId and calls create(object, word)
// with the create parameter word (0 without one); on FRAME_MSG_DESTROY it
// deletes the object and clears the word. For any other message it returns
// the object, or null without one; it returns null for create and destroy
// too, so a null answer means "return FrameDefProc's answer".
template <class T, class Create>
T* UiCtlDialogLife(const FrameMsgHdr* hdr, uintptr_t p1, Create&& create) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            T* object = new T;
            *hdr->param = reinterpret_cast<uintptr_t>(object);
            object->frameId = hdr->frameId;
            create(object, p1 ? *reinterpret_cast<const uintptr_t*>(p1) : uintptr_t(0));
            return nullptr;
        }
        case FRAME_MSG_DESTROY:
            if (hdr->param) {
                delete reinterpret_cast<T*>(*hdr->param);
                *hdr->param = 0;
            }
            return nullptr;
        default:
            return hdr->param && *hdr->param ? reinterpret_cast<T*>(*hdr->param) : nullptr;
    }
}
