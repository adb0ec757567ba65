// Frame ids, frame procedures and the delivery of messages to frames; the
// broadcast of game UI messages.
//
// A frame (Engine/Frame/Frame.h) is named by a FrameId and behaves as its
// chain of classes says: entries {proc, param, flags}, base first, the
// creation procedure on top. A message reaches a frame in four ways: a send
// to the topmost dispatchable class, the pass-down from a class to the
// class below it (FrameDefProc), a notification offered to the child and
// then to its parent, and a broadcast to every frame registered for the id.
//
// Invariants:
// - Everything runs on the thread of the interface's event context; there
//   are no locks. Any send, notification or broadcast may create or destroy
//   frames: callers test their ids again (FrameIsValid) after each.
// - Id 0 names no frame; the root frame takes id 1. A destroyed frame's id
//   stays invalid until the next tick with time in it, then goes on the free
//   list; the last freed id is handed out first.
// - A procedure receives FRAME_MSG_PROC_INITIALIZE once, the first time it
//   enters any chain, and FRAME_MSG_PROC_SHUTDOWN once when the last frame
//   is gone.
// - Delivery allocates nothing: headers live on the stack, chains and
//   registration arrays are walked in place.
// - A broadcast calls frames in the order they registered; a frame that
//   unregisters or is destroyed before its turn is skipped, one that
//   registers during the broadcast is not called by it. A broadcast sent
//   from inside another reaches every frame registered when it starts.
//   FRAME_MSG_CREATE and FRAME_MSG_DESTROY never go out by broadcast.
//
// Game UI messages (FRAME_MSG_GAME + N) go out through FrameBroadcastMsg to
// the plain receivers registered with FrameBroadcastRegister, in their order
// of registration; the frame tree is one of them (registered by
// FrameInitialize) and passes the message on to the frames registered for
// it. Plain receivers may neither register nor unregister during a
// broadcast, and each is registered at most once (same procedure and user).
// Tests record them with CBroadcastRecorder (tests/TestUtil/Frame), which
// keeps a word copy of each payload or, for a message registered with Typed,
// a deep copy as a typed record.
#pragma once

#include "Engine/Frame/FrameMsgDefs.h"

#include <cstdint>
#include <initializer_list>

// The header of every call of a frame procedure. A procedure passes the
// header it was given to FrameDefProc; the last word belongs to the
// framework: while no frame was destroyed and no class chain changed since
// the header was made, the pass-down takes the chain from it instead of
// looking the frame up again (a header made without it is looked up).
struct FrameMsgHdr {
    FrameId frameId;
    uint32_t msgId;
    uintptr_t* param;  // the called class entry's own word (never null; a scratch word
                       // for the messages of no entry: PROC_INITIALIZE, PROC_SHUTDOWN,
                       // CLASS_CREATE)
    uint32_t styles;   // the frame's styles at the time of the call
    uint32_t classFlags;
    uint32_t reserved;   // the entry's index in the chain
    uint32_t epoch = 0;  // the framework's count of chain changes then
};

using FrameProcFn = uint32_t (*)(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

constexpr uint32_t CLASS_FLAG_DISPATCHABLE = 0x80000000;

struct FrameClass {
    FrameProcFn proc;  // null in a slot being replaced
    uintptr_t param;   // owned by the class, typically its per-frame record
    uint32_t flags;    // CLASS_FLAG_DISPATCHABLE and the class's own bits 0-30
};

// p1 of FRAME_MSG_CLASS_CREATE: a class may change the styles, name its
// base procedure and give the base entry's flags and create parameter.
struct FrameClassCreate {
    FrameId parentFrameId;
    uint32_t* styles;
    uintptr_t createParam;
    FrameProcFn* baseProc;
    uint32_t* baseFlags;
    uintptr_t* baseCreateParam;
};

bool FrameIsValid(FrameId frameId);
// A count of what can change a frame's answer to a size question: every
// message delivered but the size questions themselves (FRAME_MSG_GET_MARGINS
// and FRAME_MSG_CALC_SIZE), every state change and every layout request. A
// measure taken while it stays the same may be used again (it wraps: compare
// for equality only).
uint32_t FrameGetChangeCount();
// To the topmost dispatchable class; 0 when there is none. msgId >= FRAME_MSG_EX.
uint32_t FrameSendMsg(FrameId frameId, uint32_t msgId, uintptr_t p1, uintptr_t p2);
// The record a control receives as p1 of FrameSendTextMsg.
struct FrameMsgText {
    const char16_t* text;
    uint32_t textLength;
    float rect[4];
    uint32_t layoutFlags;
    uint32_t textFlags;
    uint32_t value;
    const void* data;  // layout parameters
    void* out;         // model array
};
uint32_t FrameSendTextMsg(FrameId frameId, uint32_t msgId, const char16_t* text,
                          uint32_t textLength, const float rect[4], uint32_t layoutFlags,
                          uint32_t textFlags, uint32_t value, const void* data, void* out);
// Passes the message to the next lower class; 0 when there is none.
uint32_t FrameDefProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// FRAME_MSG_NOTIFY_SELF to the child, then, unless it set the handled word
// or is gone, FRAME_MSG_NOTIFY to its parent (whose result is returned).
// notifyId >= FRAME_NOTIFY_EX.
uint32_t FrameNotifyParent(FrameId childFrameId, uint32_t notifyId, uintptr_t p1, uintptr_t p2);
void FrameRegisterMsg(FrameId frameId, uint32_t msgId);    // once per id
void FrameUnregisterMsg(FrameId frameId, uint32_t msgId);  // nothing when not registered

// Appends a class on top: FRAME_MSG_CLASS_CREATE as in chain creation (the
// styles it chooses are not taken; a base it names goes below it unless the
// chain holds that procedure already), then FRAME_MSG_CREATE to each new
// entry, base first, as FrameSetClass does. The index of the class pushed.
uint32_t FramePushClass(FrameId frameId, FrameProcFn frameProc, uint32_t classFlags);
// Replaces an entry's procedure: FRAME_MSG_DESTROY to the old one (which must
// have cleared its param word), FRAME_MSG_CREATE to the new one (null: none).
void FrameSetClass(FrameId frameId, uint32_t classIndex, FrameProcFn frameProc,
                   uint32_t classFlags);
// Drops the top entry without a message.
void FramePopClass(FrameId frameId, uint32_t classIndex);
// flags = set | (flags & ~clear) in every entry of the procedure.
void FrameSetClassFlags(FrameId frameId, FrameProcFn subclassFrameProc, uint32_t set,
                        uint32_t clear);
bool FrameHasClass(FrameId frameId, FrameProcFn frameProc);
// True when a dispatchable class sits above the entry the message came to
// (a skin or subclass pushed over the class that asks).
bool FrameHasClassAbove(const FrameMsgHdr* hdr);

// ---------------------------------------------------------------------------
// Game UI messages

using FrameBroadcastProc = void (*)(void* user, uint32_t msgId, uintptr_t p1, uintptr_t p2);

// Delivers a message to every plain receiver and so to every frame
// registered for it; asserts msgId >= FRAME_MSG_EX.
void FrameBroadcastMsg(uint32_t msgId, uintptr_t p1, uintptr_t p2);
// Broadcasts FRAME_MSG_GAME + n with a copy of up to 8 payload words as the
// first parameter (0 when there are none) and 0 as the second.
constexpr unsigned FRAME_MSG_PAYLOAD_WORDS = 8;
void FrameBroadcastWords(uint32_t n, const uint32_t* words, unsigned count);
inline void FrameBroadcastWords(uint32_t n, std::initializer_list<uint32_t> words) {
    FrameBroadcastWords(n, words.begin(), unsigned(words.size()));
}
void FrameBroadcastRegister(FrameBroadcastProc proc, void* user);
// Nothing when the receiver is not registered.
void FrameBroadcastUnregister(FrameBroadcastProc proc, void* user);
