// Frame ids, class chains and message delivery; the receivers of game UI
// messages. See Engine/Frame/FrameMsg.h.
#include "Engine/Frame/FrameMsg.h"

#include <cstring>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/IdMgr.h"
#include "Base/Rtl/List.h"
#include "Engine/Frame/FrameInt.h"

struct FrameRegistration {
    CMsg* msg;
    uint32_t id;
    TLink<FrameRegistration> entryLink;
    TLink<FrameRegistration> frameLink;
};

namespace {

// The registrations of one message id, in registration order.
struct MsgEntry : THashKeyVal<uint32_t> {
    explicit MsgEntry(uint32_t id) : THashKeyVal<uint32_t>(id) {}
    ~MsgEntry() {
        ASSERT_TEXT(!m_list.Head(), "!m_list.Head()");
    }
    LIST_DECLARE(FrameRegistration, entryLink) m_list;
    THashLink<MsgEntry> m_hashLink;
};

// A destroyed frame's slot until the next tick releases its id.
Frame* const DEAD = reinterpret_cast<Frame*>(~uintptr_t(0));

TIdMgr<Frame>* s_ids;
TArray<FrameId> s_pendingIds;
TArray<FrameProcFn> s_knownProcs;
uint32_t s_liveFrames;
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
    FrameMsgHdr hdr{0, FRAME_MSG_PROC_INITIALIZE, nullptr, 0, 0, 0};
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
    s_pendingIds.Add(m_id);
    while (FrameRegistration* reg = m_registrations.Head())
        delete reg;  // its links leave both lists
    ASSERT_TEXT(s_liveFrames, "a frame is live");
    if (--s_liveFrames)
        return;
    for (unsigned i = s_knownProcs.Count(); i-- > 0;) {
        FrameProcFn proc = s_knownProcs[i];
        ASSERT_TEXT(proc, "proc");
        FrameMsgHdr hdr{0, FRAME_MSG_PROC_SHUTDOWN, nullptr, 0, 0, 0};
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
    TArray<FrameClass>& classes = frame->msg.m_classes;
    while (proc) {
        KnowProc(proc);
        classes.Add(FrameClass{proc, 0, flags});
        if (count < 32)
            params[count] = create.createParam;
        else
            moreParams.Add(create.createParam);
        ++count;
        baseFlags = 0;
        baseCreateParam = create.createParam;
        FrameMsgHdr hdr{0, FRAME_MSG_CLASS_CREATE, nullptr, 0, 0, 0};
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
        const unsigned top = count - 1 - i;
        uintptr_t param = top < 32 ? params[top] : moreParams[top - 32];
        entry.proc(&hdr, reinterpret_cast<uintptr_t>(&param), 0);
    }
}

void FrameChainDestroy(Frame* frame) {
    TArray<FrameClass>& classes = frame->msg.m_classes;
    for (unsigned i = classes.Count(); i-- > 0;) {
        if (i >= classes.Count() || !classes[i].proc)
            continue;
        FrameClass& entry = classes[i];
        FrameMsgHdr hdr{frame->msg.m_id, FRAME_MSG_DESTROY, &entry.param,
                        frame->styles,   entry.flags,       0};
        entry.proc(&hdr, 0, 0);
        if (i < classes.Count())
            classes[i].flags &= ~CLASS_FLAG_DISPATCHABLE;
    }
    classes.Destroy();
}

uint32_t FramePushClass(FrameId frameId, FrameProcFn frameProc, uint32_t classFlags) {
    Frame* frame = FrameGet(frameId);
    const uint32_t index = frame->msg.m_classes.Add(FrameClass{nullptr, 0, 0});
    FrameSetClass(frameId, index, frameProc, classFlags);
    return index;
}

void FrameSetClass(FrameId frameId, uint32_t classIndex, FrameProcFn frameProc,
                   uint32_t classFlags) {
    Frame* frame = FrameGet(frameId);
    TArray<FrameClass>& classes = frame->msg.m_classes;
    ASSERT_TEXT(classIndex < classes.Count(), "index < m_classes.Count()");
    ASSERT_TEXT(!classes[classIndex].param, "!m_classes[index].param");
    if (classes[classIndex].proc) {
        CallEntry(frame, classIndex, FRAME_MSG_DESTROY, 0, 0);
        if (!CMsg::Validate(frameId))
            return;
    }
    classes[classIndex].proc = frameProc;
    classes[classIndex].flags = classFlags | CLASS_FLAG_DISPATCHABLE;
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
}

void FrameSetClassFlags(FrameId frameId, FrameProcFn subclassFrameProc, uint32_t set,
                        uint32_t clear) {
    Frame* frame = FrameGet(frameId);
    ASSERT_TEXT(subclassFrameProc, "subclassFrameProc");
    ASSERT_TEXT(!(set & CLASS_FLAG_DISPATCHABLE), "!(set & CLASS_FLAG_DISPATCHABLE)");
    ASSERT_TEXT(!(clear & CLASS_FLAG_DISPATCHABLE), "!(clear & CLASS_FLAG_DISPATCHABLE)");
    for (FrameClass& entry : frame->msg.m_classes)
        if (entry.proc == subclassFrameProc)
            entry.flags = set | (entry.flags & ~clear);
}

bool FrameHasClass(FrameId frameId, FrameProcFn frameProc) {
    Frame* frame = FrameGet(frameId);
    for (const FrameClass& entry : frame->msg.m_classes)
        if (entry.proc == frameProc)
            return true;
    return false;
}

bool FrameHasClassAbove(const FrameMsgHdr* hdr) {
    const TArray<FrameClass>& classes = FrameGet(hdr->frameId)->msg.m_classes;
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

uint32_t FrameGetChangeCount() {
    return s_changeCount;
}

uint32_t FrameSendTop(Frame* frame, uint32_t msgId, uintptr_t p1, uintptr_t p2) {
    if (msgId != FRAME_MSG_GET_MARGINS && msgId != FRAME_MSG_CALC_SIZE)
        ++s_changeCount;
    FrameClass* entries = frame->msg.m_classes.Ptr();
    for (unsigned i = frame->msg.m_classes.Count(); i-- > 0;) {
        FrameClass& entry = entries[i];
        if (entry.proc && (entry.flags & CLASS_FLAG_DISPATCHABLE)) {
            FrameMsgHdr hdr{frame->msg.m_id, msgId, &entry.param, frame->styles, entry.flags, i};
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

uint32_t FrameDefProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    Frame* frame = Lookup(hdr->frameId);
    if (!frame || hdr->msgId == FRAME_MSG_CREATE || hdr->msgId == FRAME_MSG_DESTROY)
        return 0;
    TArray<FrameClass>& classes = frame->msg.m_classes;
    ASSERT_TEXT(hdr->reserved < classes.Count(), "hdr.reserved < frame->msg.m_classes.Count()");
    FrameClass* entries = classes.Ptr();
    for (unsigned i = hdr->reserved; i-- > 0;) {
        FrameClass& entry = entries[i];
        if (!entry.proc)
            continue;
        FrameMsgHdr lower{hdr->frameId, hdr->msgId, &entry.param, hdr->styles, entry.flags, i};
        return entry.proc(&lower, p1, p2);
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
        if (reg->id == msgId)
            return;
    MsgEntry* entry = Registry().Find(msgId);
    if (!entry) {
        entry = new MsgEntry(msgId);
        Registry().Add(entry);
    }
    auto* reg = new FrameRegistration{&frame->msg, msgId, {}, {}};
    entry->m_list.LinkTail(reg);
    frame->msg.m_registrations.LinkTail(reg);
}

void FrameUnregisterMsg(FrameId frameId, uint32_t msgId) {
    Frame* frame = FrameGet(frameId);
    for (FrameRegistration* reg : frame->msg.m_registrations) {
        if (reg->id == msgId) {
            delete reg;
            return;
        }
    }
}

void FrameBroadcastInternal(uint32_t msgId, uintptr_t p1, uintptr_t p2) {
    MsgEntry* entry = s_registry ? s_registry->Find(msgId) : nullptr;
    if (!entry)
        return;
    LIST_DECLARE(FrameRegistration, entryLink) pending;
    pending.Splice(&entry->m_list);
    while (FrameRegistration* reg = pending.Head()) {
        ASSERT_TEXT(reg->id == entry->GetKey(), "node->id == GetValue()");
        ASSERT_TEXT(msgId != FRAME_MSG_CREATE, "msgId != FRAME_MSG_CREATE");
        ASSERT_TEXT(msgId != FRAME_MSG_DESTROY, "msgId != FRAME_MSG_DESTROY");
        entry->m_list.LinkTail(reg);
        FrameSendTop(reg->msg->m_frame, msgId, p1, p2);
    }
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
