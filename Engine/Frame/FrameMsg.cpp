// Frame ids, class chains and message delivery; the receivers of game UI
// messages. See Engine/Frame/FrameMsg.h.
#include "Engine/Frame/FrameMsg.h"

#include <cstddef>
#include <cstring>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/IdMgr.h"
#include "Base/Rtl/List.h"
#include "Engine/Frame/FrameInt.h"

// One registration of a frame, in its frame's list: where its slot is.
struct FrameRegistration {
    struct FrameMsgEntry* entry;
    uint32_t slot;
    Frame* frame;
    TLink<FrameRegistration> frameLink;
};

// A registration's place in its message's slot array, with what a broadcast
// calls: the frame's topmost dispatchable class (NoClass when there is none)
// and the header of a call to it but the message id (the frame's id and
// styles, the entry's parameter word, flags and index, and the epoch they
// were read at). Once the registration is gone, reg is null and the epoch 0.
struct FrameMsgSlot {
    FrameMsgHdr hdr;
    FrameProcFn proc;
    FrameRegistration* reg;
};

// The registrations of one message id, in registration order. Slots of
// removed registrations stay (reg null) while a broadcast walks the array,
// and are squeezed out once none does and they are half of it.
struct FrameMsgEntry : THashKeyVal<uint32_t> {
    explicit FrameMsgEntry(uint32_t id) : THashKeyVal<uint32_t>(id) {}
    ~FrameMsgEntry() {
        ASSERT_TEXT(m_slots.Count() == m_dead, "no registration is left");
    }
    TArray<FrameMsgSlot> m_slots;
    unsigned m_dead = 0;
    unsigned m_walks = 0;  // broadcasts of this id running
    THashLink<FrameMsgEntry> m_hashLink;
};

namespace {

using MsgEntry = FrameMsgEntry;

// A destroyed frame's slot until the next tick releases its id.
Frame* const DEAD = reinterpret_cast<Frame*>(~uintptr_t(0));

TIdMgr<Frame>* s_ids;
TArray<FrameId> s_pendingIds;
TArray<FrameProcFn> s_knownProcs;
uint32_t s_liveFrames;
// Counts every destroyed frame and every change of a class chain or of a
// frame's styles (the epoch of a header and of a broadcast slot's header):
// what a header or a slot took from a chain holds while it stays the same. It
// wraps (compare for equality only) and skips 0, the word of a header made
// without it.
uint32_t s_dispatchEpoch = 1;

void ChainChanged() {
    if (!++s_dispatchEpoch)
        s_dispatchEpoch = 1;
}
THashDeclare<MsgEntry, &MsgEntry::m_hashLink>* s_registry;

TIdMgr<Frame>& Ids() {
    if (!s_ids)
        s_ids = new TIdMgr<Frame>;
    return *s_ids;
}

THashDeclare<MsgEntry, &MsgEntry::m_hashLink>& Registry() {
    if (!s_registry)
        s_registry = new THashDeclare<MsgEntry, &MsgEntry::m_hashLink>;
    return *s_registry;
}

uintptr_t ProcKey(FrameProcFn proc) {
    return reinterpret_cast<uintptr_t>(proc);
}

// Sends FRAME_MSG_PROC_INITIALIZE the first time a procedure enters a chain.
void KnowProc(FrameProcFn proc) {
    unsigned low = 0, high = s_knownProcs.Count();
    while (low < high) {
        unsigned mid = (low + high) / 2;
        if (ProcKey(s_knownProcs[mid]) < ProcKey(proc))
            low = mid + 1;
        else
            high = mid;
    }
    if (low < s_knownProcs.Count() && s_knownProcs[low] == proc)
        return;
    s_knownProcs.Add(proc);
    for (unsigned i = s_knownProcs.Count() - 1; i > low; --i)
        s_knownProcs[i] = s_knownProcs[i - 1];
    s_knownProcs[low] = proc;
    uintptr_t scratch = 0;  // no entry's word yet: never a null param
    FrameMsgHdr hdr{0, FRAME_MSG_PROC_INITIALIZE, &scratch, 0, 0, 0};
    proc(&hdr, 0, 0);
}

uint32_t CallEntry(Frame* frame, uint32_t index, uint32_t msgId, uintptr_t p1, uintptr_t p2) {
    FrameClass& entry = frame->msg.m_classes[index];
    FrameMsgHdr hdr{frame->msg.m_id, msgId, &entry.param, frame->styles, entry.flags, index};
    return entry.proc(&hdr, p1, p2);
}

// The plain receivers of game UI messages.
struct Receiver {
    FrameBroadcastProc proc;
    void* user;
};
TArray<Receiver> s_receivers;
unsigned s_broadcastDepth;

// Squeezes the removed registrations out of the slot array, keeping order.
void Compact(MsgEntry* entry) {
    FrameMsgSlot* slots = entry->m_slots.Ptr();
    const unsigned count = entry->m_slots.Count();
    unsigned kept = 0;
    for (unsigned i = 0; i < count; ++i) {
        FrameRegistration* reg = slots[i].reg;
        if (!reg)
            continue;
        slots[kept] = slots[i];
        reg->slot = kept;
        ++kept;
    }
    entry->m_slots.Trim(kept);
    entry->m_dead = 0;
}

void CompactIfIdle(MsgEntry* entry) {
    if (!entry->m_walks && entry->m_dead * 2 > entry->m_slots.Count())
        Compact(entry);
}

void DropRegistration(FrameRegistration* reg) {
    MsgEntry* entry = reg->entry;
    entry->m_slots[reg->slot].reg = nullptr;
    entry->m_slots[reg->slot].hdr.epoch = 0;
    ++entry->m_dead;
    delete reg;  // its link leaves the frame's list
    CompactIfIdle(entry);
}

// What a broadcast calls for a frame without a dispatchable class.
uint32_t NoClass(const FrameMsgHdr*, uintptr_t, uintptr_t) {
    return 0;
}

// The frame's topmost dispatchable class and styles into the slot.
void FillSlot(FrameMsgSlot& slot) {
    Frame* frame = slot.reg->frame;
    slot.proc = NoClass;
    slot.hdr.epoch = s_dispatchEpoch;
    slot.hdr.styles = frame->styles;
    CFrameClassChain& entries = frame->msg.m_classes;
    for (unsigned i = entries.Count(); i-- > 0;) {
        FrameClass& entry = entries[i];
        if (entry.proc && (entry.flags & CLASS_FLAG_DISPATCHABLE)) {
            slot.proc = entry.proc;
            slot.hdr.param = &entry.param;
            slot.hdr.classFlags = entry.flags;
            slot.hdr.reserved = i;
            return;
        }
    }
}

int FindReceiver(FrameBroadcastProc proc, void* user) {
    for (unsigned i = 0; i < s_receivers.Count(); ++i)
        if (s_receivers[i].proc == proc && s_receivers[i].user == user)
            return int(i);
    return -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Ids

CMsg::CMsg(Frame* frame, uint32_t childCode) : m_childCode(childCode), m_frame(frame) {
    m_registrations.SetLinkOffset(ListMemberOffset(&FrameRegistration::frameLink));
    m_id = Ids().Alloc(frame);
    ++s_liveFrames;
}

CMsg::~CMsg() {
    Ids().Set(m_id, DEAD);
    ChainChanged();
    s_pendingIds.Add(m_id);
    while (FrameRegistration* reg = m_registrations.Head())
        DropRegistration(reg);
    ASSERT_TEXT(s_liveFrames, "a frame is live");
    if (--s_liveFrames)
        return;
    for (unsigned i = s_knownProcs.Count(); i-- > 0;) {
        FrameProcFn proc = s_knownProcs[i];
        ASSERT_TEXT(proc, "proc");
        uintptr_t scratch = 0;  // no entry's word yet: never a null param
        FrameMsgHdr hdr{0, FRAME_MSG_PROC_SHUTDOWN, &scratch, 0, 0, 0};
        proc(&hdr, 0, 0);
    }
    s_knownProcs.Destroy();
}

bool CMsg::Validate(FrameId id) {
    Frame* frame = s_ids ? s_ids->TryGet(id) : nullptr;
    return frame && frame != DEAD;
}

bool FrameIsValid(FrameId frameId) {
    return CMsg::Validate(frameId);
}

// The live frame of an id, or null.
static Frame* Lookup(FrameId id) {
    Frame* frame = s_ids ? s_ids->TryGet(id) : nullptr;
    return frame != DEAD ? frame : nullptr;
}

Frame* FrameGet(FrameId frameId) {
    ASSERT_TEXT(frameId, "frameId");
    Frame* frame = Lookup(frameId);
    ASSERT_TEXT(frame, "Validate(id)");
    return frame;
}

void FrameReleasePendingIds() {
    for (FrameId id : s_pendingIds)
        Ids().Free(id);
    s_pendingIds.Trim(0);
}

void FrameMsgReset() {
    ASSERT_TEXT(!s_liveFrames, "no frame is left");
    delete s_ids;
    s_ids = nullptr;
    s_pendingIds.Destroy();
    s_knownProcs.Destroy();
    if (s_registry) {
        s_registry->DeleteAll();
        delete s_registry;
        s_registry = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Chains

void FrameChainCreate(Frame* frame, FrameProcFn proc, uintptr_t createParam) {
    FrameProcFn baseProc = nullptr;
    uint32_t baseFlags = 0;
    uintptr_t baseCreateParam = 0;
    FrameClassCreate create{frame->relation.m_parent ? frame->relation.m_parent->msg.m_id : 0,
                            &frame->styles,
                            createParam,
                            &baseProc,
                            &baseFlags,
                            &baseCreateParam};
    // The create parameters in the order the classes were named, top first.
    uintptr_t params[32];
    TArray<uintptr_t> moreParams;
    unsigned count = 0;
    uint32_t flags = 0;
    CFrameClassChain& classes = frame->msg.m_classes;
    while (proc) {
        KnowProc(proc);
        classes.Add(FrameClass{proc, 0, flags});
        ChainChanged();
        if (count < 32)
            params[count] = create.createParam;
        else
            moreParams.Add(create.createParam);
        ++count;
        baseFlags = 0;
        baseCreateParam = create.createParam;
        uintptr_t scratch = 0;  // no entry's word yet: never a null param
        FrameMsgHdr hdr{0, FRAME_MSG_CLASS_CREATE, &scratch, 0, 0, 0};
        proc(&hdr, reinterpret_cast<uintptr_t>(&create), 0);
        ASSERT_TEXT(!(baseFlags & CLASS_FLAG_DISPATCHABLE),
                    "!(baseFlags & CLASS_FLAG_DISPATCHABLE)");
        ASSERT_TEXT(baseProc != proc, "baseProc != proc");
        proc = baseProc;
        baseProc = nullptr;
        flags = baseFlags;
        create.createParam = baseCreateParam;
    }
    for (unsigned i = 0, j = classes.Count(); i + 1 < j; ++i, --j) {
        FrameClass swap = classes[i];
        classes[i] = classes[j - 1];
        classes[j - 1] = swap;
    }
    ChainChanged();  // the order and the styles the classes chose
    // Sub-objects that follow the final styles: only the state so far.
    uint32_t set = 0;
    if (frame->styles & FRAME_STYLE_HIDDEN)
        set |= FRAME_STATE_HIDDEN;
    if (frame->styles & FRAME_STYLE_DISABLED)
        set |= FRAME_STATE_DISABLED;
    if (set)
        FrameStateChange(frame, set, 0, 0);
    const FrameId id = frame->msg.m_id;
    FrameTreeRegister(frame);
    for (unsigned i = 0; i < count; ++i) {
        if (!CMsg::Validate(id))
            return;
        FrameClass& entry = classes[i];
        FrameMsgHdr hdr{id, FRAME_MSG_CREATE, &entry.param, frame->styles, entry.flags, 0};
        entry.flags |= CLASS_FLAG_DISPATCHABLE;
        ChainChanged();
        const unsigned top = count - 1 - i;
        uintptr_t param = top < 32 ? params[top] : moreParams[top - 32];
        entry.proc(&hdr, reinterpret_cast<uintptr_t>(&param), 0);
    }
}

void FrameChainDestroy(Frame* frame) {
    CFrameClassChain& classes = frame->msg.m_classes;
    for (unsigned i = classes.Count(); i-- > 0;) {
        if (i >= classes.Count() || !classes[i].proc)
            continue;
        FrameClass& entry = classes[i];
        FrameMsgHdr hdr{frame->msg.m_id, FRAME_MSG_DESTROY, &entry.param,
                        frame->styles,   entry.flags,       0};
        entry.proc(&hdr, 0, 0);
        if (i < classes.Count())
            classes[i].flags &= ~CLASS_FLAG_DISPATCHABLE;
        ChainChanged();
    }
    classes.Destroy();
    ChainChanged();
}

uint32_t FramePushClass(FrameId frameId, FrameProcFn frameProc, uint32_t classFlags) {
    Frame* frame = FrameGet(frameId);
    CFrameClassChain& classes = frame->msg.m_classes;
    if (!frameProc) {
        const uint32_t index =
            classes.Add(FrameClass{nullptr, 0, classFlags | CLASS_FLAG_DISPATCHABLE});
        ChainChanged();
        return index;
    }
    // The class is created as in chain creation: it may name a base, which
    // goes below it unless the chain holds that procedure already, and so
    // on down. The frame exists, so the styles a class would choose are
    // not taken.
    struct Pushed {
        FrameProcFn proc;
        uint32_t flags;
        uintptr_t createParam;
    };
    constexpr unsigned PUSHED_MAX = CFrameClassChain::FRAME_CLASS_BLOCK;
    Pushed pushed[PUSHED_MAX];
    unsigned count = 0;
    uint32_t styles = frame->styles;
    FrameProcFn baseProc = nullptr;
    uint32_t baseFlags = 0;
    uintptr_t baseCreateParam = 0;
    FrameClassCreate create{frame->relation.m_parent ? frame->relation.m_parent->msg.m_id : 0,
                            &styles,
                            0,
                            &baseProc,
                            &baseFlags,
                            &baseCreateParam};
    FrameProcFn proc = frameProc;
    uint32_t flags = classFlags;
    while (proc) {
        ASSERT_TEXT(count < PUSHED_MAX, "count < PUSHED_MAX");
        KnowProc(proc);
        pushed[count++] = Pushed{proc, flags, create.createParam};
        baseProc = nullptr;
        baseFlags = 0;
        baseCreateParam = create.createParam;
        uintptr_t scratch = 0;  // no entry's word yet: never a null param
        FrameMsgHdr hdr{0, FRAME_MSG_CLASS_CREATE, &scratch, 0, 0, 0};
        proc(&hdr, reinterpret_cast<uintptr_t>(&create), 0);
        if (!CMsg::Validate(frameId))
            return classes.Count();
        ASSERT_TEXT(!(baseFlags & CLASS_FLAG_DISPATCHABLE),
                    "!(baseFlags & CLASS_FLAG_DISPATCHABLE)");
        ASSERT_TEXT(baseProc != proc, "baseProc != proc");
        if (baseProc && FrameHasClass(frameId, baseProc))
            break;
        proc = baseProc;
        flags = baseFlags;
        create.createParam = baseCreateParam;
    }
    // Base first; each entry is dispatchable before its FRAME_MSG_CREATE.
    uint32_t index = 0;
    for (unsigned i = count; i-- > 0;) {
        index =
            classes.Add(FrameClass{pushed[i].proc, 0, pushed[i].flags | CLASS_FLAG_DISPATCHABLE});
        ChainChanged();
        uintptr_t param = pushed[i].createParam;
        CallEntry(frame, index, FRAME_MSG_CREATE, reinterpret_cast<uintptr_t>(&param), 0);
        if (!CMsg::Validate(frameId))
            return index + i;
    }
    return index;
}

void FrameSetClass(FrameId frameId, uint32_t classIndex, FrameProcFn frameProc,
                   uint32_t classFlags) {
    Frame* frame = FrameGet(frameId);
    CFrameClassChain& classes = frame->msg.m_classes;
    ASSERT_TEXT(classIndex < classes.Count(), "index < m_classes.Count()");
    ASSERT_TEXT(!classes[classIndex].param, "!m_classes[index].param");
    if (classes[classIndex].proc) {
        CallEntry(frame, classIndex, FRAME_MSG_DESTROY, 0, 0);
        if (!CMsg::Validate(frameId))
            return;
    }
    classes[classIndex].proc = frameProc;
    classes[classIndex].flags = classFlags | CLASS_FLAG_DISPATCHABLE;
    ChainChanged();
    if (!frameProc)
        return;
    KnowProc(frameProc);
    if (!CMsg::Validate(frameId))
        return;
    uintptr_t none = 0;
    CallEntry(frame, classIndex, FRAME_MSG_CREATE, reinterpret_cast<uintptr_t>(&none), 0);
}

void FramePopClass(FrameId frameId, uint32_t classIndex) {
    Frame* frame = FrameGet(frameId);
    ASSERT_TEXT(classIndex + 1 == frame->msg.m_classes.Count(), "index == m_classes.Count() - 1");
    frame->msg.m_classes.Pop();
    ChainChanged();
}

void FrameSetClassFlags(FrameId frameId, FrameProcFn subclassFrameProc, uint32_t set,
                        uint32_t clear) {
    Frame* frame = FrameGet(frameId);
    ASSERT_TEXT(subclassFrameProc, "subclassFrameProc");
    ASSERT_TEXT(!(set & CLASS_FLAG_DISPATCHABLE), "!(set & CLASS_FLAG_DISPATCHABLE)");
    ASSERT_TEXT(!(clear & CLASS_FLAG_DISPATCHABLE), "!(clear & CLASS_FLAG_DISPATCHABLE)");
    CFrameClassChain& classes = frame->msg.m_classes;
    for (unsigned i = 0; i < classes.Count(); ++i)
        if (classes[i].proc == subclassFrameProc)
            classes[i].flags = set | (classes[i].flags & ~clear);
    ChainChanged();
}

bool FrameHasClass(FrameId frameId, FrameProcFn frameProc) {
    Frame* frame = FrameGet(frameId);
    const CFrameClassChain& classes = frame->msg.m_classes;
    for (unsigned i = 0; i < classes.Count(); ++i)
        if (classes[i].proc == frameProc)
            return true;
    return false;
}

bool FrameHasClassAbove(const FrameMsgHdr* hdr) {
    const CFrameClassChain& classes = FrameGet(hdr->frameId)->msg.m_classes;
    for (uint32_t i = hdr->reserved + 1; i < classes.Count(); ++i)
        if (classes[i].proc && (classes[i].flags & CLASS_FLAG_DISPATCHABLE))
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// Delivery

namespace {
uint32_t s_changeCount = 0;
}

void FrameCountChange() {
    ++s_changeCount;
}

void FrameStylesChanged() {
    ChainChanged();
}

uint32_t FrameGetChangeCount() {
    return s_changeCount;
}

uint32_t FrameSendTop(Frame* frame, uint32_t msgId, uintptr_t p1, uintptr_t p2) {
    if (msgId != FRAME_MSG_GET_MARGINS && msgId != FRAME_MSG_CALC_SIZE)
        ++s_changeCount;
    CFrameClassChain& entries = frame->msg.m_classes;
    for (unsigned i = entries.Count(); i-- > 0;) {
        FrameClass& entry = entries[i];
        if (entry.proc && (entry.flags & CLASS_FLAG_DISPATCHABLE)) {
            // A pass-down of a creation or destruction looks the frame up.
            const uint32_t epoch =
                msgId != FRAME_MSG_CREATE && msgId != FRAME_MSG_DESTROY ? s_dispatchEpoch : 0;
            FrameMsgHdr hdr{frame->msg.m_id, msgId, &entry.param, frame->styles,
                            entry.flags,     i,     epoch};
            return entry.proc(&hdr, p1, p2);
        }
    }
    return 0;
}

uint32_t FrameSendMsg(FrameId frameId, uint32_t msgId, uintptr_t p1, uintptr_t p2) {
    ASSERT_TEXT(msgId >= FRAME_MSG_EX, "msgId >= FRAME_MSG_EX");
    return FrameSendTop(FrameGet(frameId), msgId, p1, p2);
}

uint32_t FrameSendTextMsg(FrameId frameId, uint32_t msgId, const char16_t* text,
                          uint32_t textLength, const float rect[4], uint32_t layoutFlags,
                          uint32_t textFlags, uint32_t value, const void* data, void* out) {
    ASSERT_TEXT(msgId >= FRAME_MSG_EX, "msgId >= FRAME_MSG_EX");
    ASSERT_TEXT(text, "text");
    FrameMsgText record{text,        textLength, {rect[0], rect[1], rect[2], rect[3]},
                        layoutFlags, textFlags,  value,
                        data,        out};
    return FrameSendTop(FrameGet(frameId), msgId, reinterpret_cast<uintptr_t>(&record), 0);
}

// The pass-down after a change since the header was made: the frame is
// looked up again (it may be gone) and its chain read afresh.
[[gnu::noinline]] static uint32_t DefProcLookup(const FrameMsgHdr* hdr, uintptr_t p1,
                                                uintptr_t p2) {
    Frame* frame = Lookup(hdr->frameId);
    if (!frame || hdr->msgId == FRAME_MSG_CREATE || hdr->msgId == FRAME_MSG_DESTROY)
        return 0;
    CFrameClassChain& classes = frame->msg.m_classes;
    ASSERT_TEXT(hdr->reserved < classes.Count(), "hdr.reserved < frame->msg.m_classes.Count()");
    for (unsigned i = hdr->reserved; i-- > 0;) {
        FrameClass& entry = classes[i];
        if (!entry.proc)
            continue;
        FrameMsgHdr lower{hdr->frameId, hdr->msgId, &entry.param,   hdr->styles,
                          entry.flags,  i,          s_dispatchEpoch};
        return entry.proc(&lower, p1, p2);
    }
    return 0;
}

uint32_t FrameDefProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->epoch != s_dispatchEpoch || hdr->reserved >= CFrameClassChain::FRAME_CLASS_BLOCK)
        [[unlikely]]
        return DefProcLookup(hdr, p1, p2);
    // Nothing was destroyed and no chain changed since the header was made
    // (never for FRAME_MSG_CREATE or FRAME_MSG_DESTROY): its entry is still
    // in place and the frame's chain is the one below it, in the chain's
    // first block (one run of entries).
    FrameClass* entry = reinterpret_cast<FrameClass*>(reinterpret_cast<char*>(hdr->param) -
                                                      offsetof(FrameClass, param));
    for (uint32_t i = hdr->reserved; i-- > 0;) {
        --entry;
        if (!entry->proc) [[unlikely]]
            continue;
        FrameMsgHdr lower{hdr->frameId, hdr->msgId, &entry->param, hdr->styles,
                          entry->flags, i,          hdr->epoch};
        return entry->proc(&lower, p1, p2);
    }
    return 0;
}

uint32_t FrameNotify(Frame* frame, uint32_t notifyId, uintptr_t p1, uintptr_t p2) {
    Frame* parent = frame->relation.m_parent;
    if (!parent)
        return 0;
    const FrameId id = frame->msg.m_id;
    const FrameId parentId = parent->msg.m_id;
    FrameMsgNotify record{id, frame->msg.m_childCode, notifyId, p1, p2};
    uint32_t handled = 0;
    FrameSendTop(frame, FRAME_MSG_NOTIFY_SELF, reinterpret_cast<uintptr_t>(&record),
                 reinterpret_cast<uintptr_t>(&handled));
    if (!CMsg::Validate(id) || handled || !CMsg::Validate(parentId))
        return 0;
    return FrameSendTop(FrameGet(parentId), FRAME_MSG_NOTIFY, reinterpret_cast<uintptr_t>(&record),
                        0);
}

uint32_t FrameNotifyParent(FrameId childFrameId, uint32_t notifyId, uintptr_t p1, uintptr_t p2) {
    ASSERT_TEXT(childFrameId, "childId");
    ASSERT_TEXT(notifyId >= FRAME_NOTIFY_EX, "notifyId >= FRAME_NOTIFY_EX");
    return FrameNotify(FrameGet(childFrameId), notifyId, p1, p2);
}

// ---------------------------------------------------------------------------
// Registration and broadcast

void FrameRegisterMsg(FrameId frameId, uint32_t msgId) {
    Frame* frame = FrameGet(frameId);
    for (FrameRegistration* reg : frame->msg.m_registrations)
        if (reg->entry->GetKey() == msgId)
            return;
    MsgEntry* entry = Registry().Find(msgId);
    if (!entry) {
        entry = new MsgEntry(msgId);
        Registry().Add(entry);
    }
    auto* reg = new FrameRegistration{entry, entry->m_slots.Count(), frame, {}};
    FrameMsgSlot slot{{frameId, msgId, nullptr, 0, 0, 0, 0}, NoClass, reg};
    FillSlot(slot);
    entry->m_slots.Add(slot);
    frame->msg.m_registrations.LinkTail(reg);
}

void FrameUnregisterMsg(FrameId frameId, uint32_t msgId) {
    Frame* frame = FrameGet(frameId);
    for (FrameRegistration* reg : frame->msg.m_registrations) {
        if (reg->entry->GetKey() == msgId) {
            DropRegistration(reg);
            return;
        }
    }
}

// The slots are walked by index: registrations made meanwhile land past the
// count taken at the start, removed ones leave their slot empty, and the
// array is squeezed only once no broadcast of the id walks it.
void FrameBroadcastInternal(uint32_t msgId, uintptr_t p1, uintptr_t p2) {
    MsgEntry* entry = s_registry ? s_registry->Find(msgId) : nullptr;
    if (!entry)
        return;
    const unsigned count = entry->m_slots.Count();
    if (!count)
        return;
    ASSERT_TEXT(msgId != FRAME_MSG_CREATE, "msgId != FRAME_MSG_CREATE");
    ASSERT_TEXT(msgId != FRAME_MSG_DESTROY, "msgId != FRAME_MSG_DESTROY");
    const uint32_t changes = msgId != FRAME_MSG_GET_MARGINS && msgId != FRAME_MSG_CALC_SIZE;
    ++entry->m_walks;
    for (unsigned i = 0; i < count; ++i) {
        FrameMsgSlot& slot = entry->m_slots.Ptr()[i];
        if (slot.hdr.epoch != s_dispatchEpoch) [[unlikely]] {
            if (!slot.reg)
                continue;
            FillSlot(slot);
        }
        s_changeCount += changes;
        FrameMsgHdr hdr = slot.hdr;
        hdr.msgId = msgId;
        slot.proc(&hdr, p1, p2);
    }
    --entry->m_walks;
    CompactIfIdle(entry);
}

void FrameTreeReceiver(void*, uint32_t msgId, uintptr_t p1, uintptr_t p2) {
    FrameBroadcastInternal(msgId, p1, p2);
}

void FrameBroadcastMsg(uint32_t msgId, uintptr_t p1, uintptr_t p2) {
    ASSERT_TEXT(msgId >= FRAME_MSG_EX, "msgId >= FRAME_MSG_EX");
    ++s_broadcastDepth;
    for (unsigned i = 0; i < s_receivers.Count(); ++i)
        s_receivers[i].proc(s_receivers[i].user, msgId, p1, p2);
    --s_broadcastDepth;
}

void FrameBroadcastWords(uint32_t n, const uint32_t* words, unsigned count) {
    uint32_t payload[FRAME_MSG_PAYLOAD_WORDS] = {};
    ASSERT_TEXT(count <= FRAME_MSG_PAYLOAD_WORDS, "count <= FRAME_MSG_PAYLOAD_WORDS");
    if (count)
        memcpy(payload, words, 4 * count);
    FrameBroadcastMsg(FRAME_MSG_GAME + n, count ? reinterpret_cast<uintptr_t>(payload) : 0, 0);
}

void FrameBroadcastRegister(FrameBroadcastProc proc, void* user) {
    ASSERT_TEXT(proc, "proc");
    ASSERT_TEXT(!s_broadcastDepth, "no registration during a broadcast");
    ASSERT_TEXT(FindReceiver(proc, user) < 0, "a receiver is registered once");
    s_receivers.Add({proc, user});
}

void FrameBroadcastUnregister(FrameBroadcastProc proc, void* user) {
    ASSERT_TEXT(!s_broadcastDepth, "no registration during a broadcast");
    const int index = FindReceiver(proc, user);
    if (index >= 0)
        s_receivers.Delete(unsigned(index));
    if (!s_receivers.Count())
        s_receivers.Destroy();
}
