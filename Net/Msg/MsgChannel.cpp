// Definition validation and the channel registry. See Net/Msg/Msg.h.
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgInt.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/CritSect.h"
#include "Base/Rtl/List.h"

// Checks message definitions and stores the registered ones in per-channel tables indexed by
// message id, so that a connection finds a definition with one index. MsgDefGetLayout works out
// the record layout and asserts on a bad definition; the largest receive record of a channel tells
// a connection how much room to allocate. A channel is reference-counted, and the list and the
// counts change under s_lock. Registration has to come before the first connection: a channel with
// a reference besides the registry's accepts no more tables, which is what lets the lookups run
// without the lock.
class CMsgChannel {
public:
    CMsgChannel(uint32_t protocolId, uint32_t owner) : m_protocolId(protocolId), m_owner(owner) {}
    // Reached through ReleaseLocked when the count drops to 0; deleting a channel that is still
    // referenced asserts here.
    virtual ~CMsgChannel() {
        ASSERT_TEXT(!m_refCount, "!m_refCount");
    }
    CMsgChannel(const CMsgChannel&) = delete;
    CMsgChannel& operator=(const CMsgChannel&) = delete;

    uint32_t GetRefCount() const {
        return m_refCount;
    }

    // The registry's own reference plus one per MsgChannelAcquire. Read and changed under s_lock.
    uint32_t m_refCount = 0;
    TLink<CMsgChannel> m_link;
    uint32_t m_protocolId;
    uint32_t m_owner;
    // Record size of the largest receive definition registered so far, 0 when there is none.
    uint32_t m_maxRecvBytes = 0;
    // Both tables have gaps: a slot whose count is 0 holds no message. Registering ids 2 and 5
    // alone gives a table of 6 slots, 4 of them empty.
    TArray<MsgSendDef> m_sendMsgs;
    TArray<MsgRecvDef> m_recvMsgs;
};

namespace {

// The registry. Its lock is constant-initialised, so registrations from
// any start-up code find it ready; the list is built by the first one.
CCritSect s_lock;
// Null until the first registration and again after MsgChannelShutdown, so it is checked before
// use.
TList<CMsgChannel>* s_channels;

// A linear search by the full key; the caller holds s_lock.
CMsgChannel* FindChannel(uint32_t protocolId, uint32_t owner) {
    if (!s_channels)
        return nullptr;
    for (CMsgChannel* channel = s_channels->Head(); channel; channel = s_channels->Next(channel)) {
        if (channel->m_protocolId == protocolId && channel->m_owner == owner)
            return channel;
    }
    return nullptr;
}

// The caller holds s_lock. Whoever drops the registry's reference unlinks the channel first,
// because this call may delete it.
void ReleaseLocked(CMsgChannel* channel) {
    ASSERT_TEXT(channel->m_refCount, "channel->m_refCount");
    if (!--channel->m_refCount)
        delete channel;
}

// Makes room for every id in defs before the caller stores one. The new slots are cleared because
// a count of 0 is what marks a slot free: a table of 4 slots given ids 3 and 9 grows to 10, and
// slots 4 to 9 are cleared.
template <class Def>
void GrowTable(TArray<Def>* table, const Def* defs, unsigned count) {
    uint32_t largest = 0;
    for (unsigned i = 0; i < count; ++i) {
        ASSERT_TEXT(defs[i].count, "msgs[i].count");
        ASSERT_TEXT(defs[i].words, "cmds");
        if (defs[i].words[0] > largest)
            largest = defs[i].words[0];
    }
    // The id sizes the table, so this also bounds the table to 32768 slots.
    ASSERT_TEXT(largest <= MSG_ID_MASK, "messageId <= MSG_ID_MASK");
    unsigned old = table->Count();
    if (largest + 1 > old) {
        table->SetCount(largest + 1);
        for (unsigned i = old; i < table->Count(); ++i)
            (*table)[i] = Def{};
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Definitions

uint32_t MsgFieldRecordBytes(uint32_t word, uint32_t lastVarMaxBytes) {
    // These are record sizes, not wire sizes: a one-byte integer still takes 4 bytes, and a string
    // of 8 units takes 16 however short its text is.
    switch (MSG_FIELD_TYPE_GET(word)) {
        case MSG_FIELD_DWORD:
        case MSG_FIELD_VECTOR1:
        case MSG_FIELD_INT:
        case MSG_FIELD_INT_ALT:
        case MSG_FIELD_VAR_COUNT:
        case MSG_FIELD_STRUCT:
            return 4;
        case MSG_FIELD_VECTOR2:
            return 8;
        case MSG_FIELD_VECTOR3:
            return 12;
        case MSG_FIELD_BYTES:
        case MSG_FIELD_BYTES_ALT:
            return MSG_FIELD_COUNT_GET(word);
        case MSG_FIELD_STRING:
            return 2 * MSG_FIELD_COUNT_GET(word);
        case MSG_FIELD_VAR_BYTES:
        case MSG_FIELD_VAR_BYTES_ALT:
            // The array's own word carries no size; it comes from the count field before it, at
            // its maximum, so that later fields keep a fixed offset.
            return lastVarMaxBytes;
        default:
            FATAL_SWITCH(cmds[i]);
    }
}

// Walks the field words once, checking each and adding up its record bytes. structField stays 0
// when there is no group, which is unambiguous because word 0 is the message id.
MsgDefLayout MsgDefGetLayout(const uint32_t* words, uint32_t count, uint32_t maxFieldBytes) {
    ASSERT_TEXT(count, "count");
    ASSERT_TEXT(words, "cmds");
    MsgDefLayout layout{};
    uint32_t size = 4;
    // Non-zero only for the field straight after a VAR_COUNT. The checks below use it to force
    // each count to be followed at once by its array, and each array to have a count.
    uint32_t lastFieldMaxVarBytes = 0;
    // Zero doubles as "no group so far": a real start is at least 8, past the id and the group's
    // count.
    uint32_t structCmdStartBytes = 0;
    uint32_t structMaxCount = 0;
    for (uint32_t i = 1; i < count; ++i) {
        const uint32_t word = words[i];
        const uint32_t fieldCount = MSG_FIELD_COUNT_GET(word);
        const unsigned type = MSG_FIELD_TYPE_GET(word);
        uint32_t currFieldMaxVarBytes = 0;
        switch (type) {
            case MSG_FIELD_DWORD:
            case MSG_FIELD_VECTOR1:
            case MSG_FIELD_VECTOR2:
            case MSG_FIELD_VECTOR3:
                break;
            case MSG_FIELD_INT:
            case MSG_FIELD_INT_ALT:
                ASSERT_TEXT(fieldCount && fieldCount <= maxFieldBytes,
                            "cmdBytes && (cmdBytes <= maxFieldBytes)");
                ASSERT_TEXT(fieldCount <= sizeof(uint32_t), "cmdBytes <= sizeof(dword)");
                break;
            case MSG_FIELD_BYTES:
            case MSG_FIELD_BYTES_ALT:
                ASSERT_TEXT(fieldCount && fieldCount <= maxFieldBytes,
                            "cmdBytes && (cmdBytes <= maxFieldBytes)");
                break;
            case MSG_FIELD_VAR_BYTES:
            case MSG_FIELD_VAR_BYTES_ALT:
                ASSERT_TEXT(lastFieldMaxVarBytes && lastFieldMaxVarBytes <= maxFieldBytes,
                            "lastFieldMaxVarBytes && (lastFieldMaxVarBytes <= maxFieldBytes)");
                break;
            case MSG_FIELD_STRING:
                ASSERT_TEXT(fieldCount && fieldCount <= maxFieldBytes / sizeof(char16_t),
                            "strChars && (strChars <= maxFieldBytes / sizeof(wchar))");
                ASSERT_TEXT(!(fieldCount & 1),
                            "! (strChars & (sizeof(dword) / sizeof(wchar) - 1))");
                ASSERT_TEXT(MSG_FIELD_INDEX_GET(word) == 1,
                            "1 << MSG_FIELD_INDEX_GET(cmds[i]) == sizeof(wchar)");
                break;
            case MSG_FIELD_VAR_COUNT: {
                ASSERT_TEXT(!lastFieldMaxVarBytes, "!lastFieldMaxVarBytes");
                // Computed wide: a large count must not wrap into range.
                uint64_t maxBytes = uint64_t(fieldCount) << MSG_FIELD_INDEX_GET(word);
                ASSERT_TEXT(maxBytes && maxBytes <= maxFieldBytes,
                            "currFieldMaxVarBytes && (currFieldMaxVarBytes <= maxFieldBytes)");
                currFieldMaxVarBytes = uint32_t(maxBytes);
                break;
            }
            // A group has no end marker. It runs to the end of the definition, so there can be
            // only one and nothing can follow it.
            case MSG_FIELD_STRUCT:
                ASSERT_TEXT(!structCmdStartBytes, "!structCmdStartBytes");
                ASSERT_TEXT(fieldCount && fieldCount <= MSG_FIELD_MAX_STRUCT_COUNT,
                            "structMaxCount && (structMaxCount <= MSG_FIELD_MAX_STRUCT_COUNT)");
                structMaxCount = fieldCount;
                layout.structField = i;
                break;
            default:
                FATAL_SWITCH(cmds[i]);
        }
        if (type != MSG_FIELD_VAR_BYTES && type != MSG_FIELD_VAR_BYTES_ALT)
            ASSERT_TEXT(!lastFieldMaxVarBytes, "!lastFieldMaxVarBytes");
        size += MsgFieldRecordBytes(word, lastFieldMaxVarBytes);
        if (type == MSG_FIELD_STRUCT)
            structCmdStartBytes = size;
        lastFieldMaxVarBytes = currFieldMaxVarBytes;
        // Checked after every field rather than once at the end, so the sum stays small while
        // fields are still being added.
        ASSERT_TEXT(size <= MSG_MAX_BUFFER_SIZE, "bytes <= MSG_MAX_BUFFER_SIZE");
    }
    // Catches a VAR_COUNT as the last word, which would have no array after it.
    ASSERT_TEXT(!lastFieldMaxVarBytes, "!lastFieldMaxVarBytes");
    layout.recordBytes = size;
    layout.sendRecordBytes = size;
    if (structCmdStartBytes) {
        const uint32_t itemBytes = size - structCmdStartBytes;
        ASSERT_TEXT(itemBytes, "structItemBytes");
        // Bounds the receive size computed below, which has one item more than the group's
        // maximum.
        ASSERT_TEXT(uint64_t(structCmdStartBytes) + uint64_t(structMaxCount + 1) * itemBytes <=
                        MSG_MAX_BUFFER_SIZE,
                    "bytes <= MSG_MAX_BUFFER_SIZE");
        layout.itemBytes = itemBytes;
        layout.structMaxCount = structMaxCount;
        layout.structStartBytes = structCmdStartBytes;
        // size already holds one item, so the receive record has room for one more than the
        // maximum and the send record for exactly the maximum. With an id, a group of up to 4 and
        // two 4-byte fields per item, size is 16, the group starts at 8 and an item is 8 bytes: 48
        // bytes to receive, 40 to send.
        layout.recordBytes = size + structMaxCount * itemBytes;
        layout.sendRecordBytes = structCmdStartBytes + structMaxCount * itemBytes;
    }
    return layout;
}

uint32_t MsgDefValidate(const uint32_t* words, uint32_t count, uint32_t maxFieldBytes) {
    return MsgDefGetLayout(words, count, maxFieldBytes).recordBytes;
}

uint32_t MsgDefSendRecordBytes(const uint32_t* words, uint32_t count) {
    // The limit affects only the checks, not the size, so the larger one serves definitions of
    // both directions.
    return MsgDefGetLayout(words, count, MSG_FIELD_BYTES_LARGE).sendRecordBytes;
}

// ---------------------------------------------------------------------------
// Channels

uint32_t MsgChannelMaxFieldBytes(uint32_t protocolId, uint32_t owner, bool send) {
    // With bit 0x80 set both directions get 4096. Otherwise owner 0 gets 512 to send and 4096 to
    // receive, and any other owner the reverse, so the two ends agree on each direction.
    if (protocolId & 0x80)
        return MSG_FIELD_BYTES_LARGE;
    // The owner's own sending direction gets the small limit.
    const bool small = owner ? !send : send;
    return small ? MSG_FIELD_BYTES_SMALL : MSG_FIELD_BYTES_LARGE;
}

void MsgChannelRegister(uint32_t protocolId, uint32_t owner, const MsgSendDef* sendDefs,
                        unsigned sendCount, const MsgRecvDef* recvDefs, unsigned recvCount) {
    CCritSectLock lock(s_lock);
    CMsgChannel* channel = FindChannel(protocolId, owner);
    if (!channel) {
        if (!s_channels)
            s_channels = new TList<CMsgChannel>(&CMsgChannel::m_link);
        channel = new CMsgChannel(protocolId, owner);
        s_channels->LinkTail(channel);
        channel->m_refCount = 1;
    }
    // Only the registry may hold the channel here: growing a table could move it under a
    // connection that keeps a pointer to it.
    ASSERT_TEXT(channel->GetRefCount() == 1, "channel->GetRefCount() == 1");

    if (sendCount) {
        ASSERT_TEXT(sendDefs, "sendDefs");
        const uint32_t maxFieldBytes = MsgChannelMaxFieldBytes(protocolId, owner, true);
        GrowTable(&channel->m_sendMsgs, sendDefs, sendCount);
        for (unsigned i = 0; i < sendCount; ++i) {
            const MsgSendDef& src = sendDefs[i];
            const uint32_t index = src.words[0];
            ASSERT_TEXT(index < channel->m_sendMsgs.Count(), "index < m_count");
            MsgSendDef& dst = channel->m_sendMsgs[index];
            // Definitions are stored one at a time, so this catches an id repeated within the same
            // array as well as one from an earlier call.
            ASSERT_TEXT(!dst.count, "!dst->count");
            MsgDefValidate(src.words, src.count, maxFieldBytes);
            dst = src;
        }
    }
    if (recvCount) {
        ASSERT_TEXT(recvDefs, "recvDefs");
        const uint32_t maxFieldBytes = MsgChannelMaxFieldBytes(protocolId, owner, false);
        GrowTable(&channel->m_recvMsgs, recvDefs, recvCount);
        for (unsigned i = 0; i < recvCount; ++i) {
            const MsgRecvDef& src = recvDefs[i];
            ASSERT_TEXT(src.handler, "src->dispatch");
            const uint32_t index = src.words[0];
            ASSERT_TEXT(index < channel->m_recvMsgs.Count(), "index < m_count");
            MsgRecvDef& dst = channel->m_recvMsgs[index];
            ASSERT_TEXT(!dst.count, "!dst->count");
            // The receive size, with its extra group item, is what connections allocate, so the
            // maximum has to be raised before any of them is created.
            uint32_t bytes = MsgDefValidate(src.words, src.count, maxFieldBytes);
            if (bytes > channel->m_maxRecvBytes)
                channel->m_maxRecvBytes = bytes;
            dst = src;
        }
    }
}

// An unknown key is ignored. If connections still hold the channel, it lives on outside the list,
// and a later registration of the same key starts a new one.
void MsgChannelUnregister(uint32_t protocolId, uint32_t owner) {
    CCritSectLock lock(s_lock);
    CMsgChannel* channel = FindChannel(protocolId, owner);
    if (!channel)
        return;
    channel->m_link.Unlink();
    ReleaseLocked(channel);
}

CMsgChannel* MsgChannelAcquire(uint32_t protocolId, uint32_t owner, uint32_t* maxRecvBytes) {
    CCritSectLock lock(s_lock);
    CMsgChannel* channel = FindChannel(protocolId, owner);
    if (!channel)
        return nullptr;
    // Counted under the same lock as the search, so the channel cannot be released between being
    // found and being held. Each successful call needs one MsgChannelRelease.
    ++channel->m_refCount;
    if (maxRecvBytes)
        *maxRecvBytes = channel->m_maxRecvBytes;
    return channel;
}

void MsgChannelRelease(CMsgChannel* channel) {
    ASSERT(channel);
    CCritSectLock lock(s_lock);
    ReleaseLocked(channel);
}

const MsgSendDef* MsgChannelGetSendDef(const CMsgChannel* channel, uint32_t messageId) {
    // Ids beyond the table and gaps inside it are separate cases, hence the two asserts.
    ASSERT_TEXT(messageId < channel->m_sendMsgs.Count(), "messageId < channel->m_sendMsgs.Count()");
    const MsgSendDef* sendMsg = &channel->m_sendMsgs[messageId];
    ASSERT_TEXT(sendMsg->count, "sendMsg->count");
    return sendMsg;
}

const MsgRecvDef* MsgChannelFindRecvDef(const CMsgChannel* channel, uint32_t messageId) {
    uint32_t count = 0;
    const MsgRecvDef* table = MsgChannelRecvTable(channel, &count);
    return MsgRecvDefIn(table, count, messageId);
}

const MsgRecvDef* MsgChannelRecvTable(const CMsgChannel* channel, uint32_t* count) {
    *count = channel->m_recvMsgs.Count();
    // An empty table has no element 0 to point at, so it yields null and a count of 0. The pointer
    // holds as long as the table does not grow, which registration ensures while a connection has
    // a reference.
    return *count ? &channel->m_recvMsgs[0] : nullptr;
}

uint32_t MsgChannelGetProtocol(const CMsgChannel* channel) {
    return channel->m_protocolId;
}

namespace {

// Process exit: every channel the registry still holds goes (defined after
// the lock, so it is destroyed first).
struct CMsgChannelTeardown {
    CMsgChannelTeardown() = default;
    ~CMsgChannelTeardown() {
        MsgChannelShutdown();
    }
    CMsgChannelTeardown(const CMsgChannelTeardown&) = delete;
    CMsgChannelTeardown& operator=(const CMsgChannelTeardown&) = delete;
};
CMsgChannelTeardown s_teardown;

}  // namespace

// Drops only the registry's references. A channel that a connection still holds is unlinked here
// and deleted when that connection releases it.
void MsgChannelShutdown() {
    CCritSectLock lock(s_lock);
    if (!s_channels)
        return;
    while (CMsgChannel* channel = s_channels->Head()) {
        channel->m_link.Unlink();
        ReleaseLocked(channel);
    }
    delete s_channels;
    // Lets a later registration build a new list.
    s_channels = nullptr;
}
