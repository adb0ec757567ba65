// Id managers and the residency table of device contexts.
#include "Engine/Gr/GrId.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/CritSect.h"
#include "Base/Rtl/IdMgr.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrDevice.h"

namespace {

// One per id type, so the types number their objects independently and do not wait for each
// other's lock.
struct IdManager {
    CCritSect lock;
    TIdMgr<CIGrIdObject> ids;
};

// Built on first use: id objects may be made by other modules' static
// initialisers.
IdManager& Manager(uint32_t type) {
    ASSERT_TEXT(type < DDI_IDS, "type < DDI_IDS");
    // The language makes this initialisation run once even with several threads. The array is
    // never deleted, so objects destroyed late in process exit can still free their ids.
    static IdManager* s_managers = new IdManager[DDI_IDS];
    return s_managers[type];
}

// Bits are indexed by id; an id past the end of an array counts as not set.
struct ContextRecord {
    CBitArray resident[DDI_IDS];
    CBitArray referenced;  // textures used by the frame
    unsigned referencedCount = 0;
};

TArray<ContextRecord> s_contexts;
bool s_residentEver[DDI_IDS];

ContextRecord& Context(uint32_t contextIndex) {
    // Growing may move the records, so a returned reference should not be kept across a call with
    // a higher index.
    if (contextIndex >= s_contexts.Count())
        s_contexts.SetCount(contextIndex + 1);
    return s_contexts[contextIndex];
}

void SetBit(CBitArray& bits, uint32_t bit, bool* wasSet) {
    unsigned word = bit / 32;
    unsigned count = bits.Count();
    if (word >= count) {
        bits.SetCount(word + 1);
        // The added words are cleared so that no stray bit reads as a set id. Bit 70, for example,
        // needs word 2 and mask 1 << 6; an array of one word grows by two.
        bits.Zero(count, word + 1 - count);
    }
    uint32_t mask = 1u << (bit % 32);
    *wasSet = bits[word] & mask;
    bits[word] |= mask;
}

bool ClearBit(CBitArray& bits, uint32_t bit) {
    unsigned word = bit / 32;
    uint32_t mask = 1u << (bit % 32);
    if (word >= bits.Count() || !(bits[word] & mask))
        return false;
    bits[word] &= ~mask;
    return true;
}

}  // namespace

CIGrIdObject::CIGrIdObject(uint32_t type) {
    AssignId(type);
}

void CIGrIdObject::AssignId(uint32_t type) {
    ASSERT_TEXT(type < DDI_IDS, "type < DDI_IDS");
    // A second assignment would lose the first id without freeing it.
    ASSERT_TEXT(m_id == DDI_INVALID_ID, "m_id == DDI_INVALID_ID");
    ASSERT_TEXT(m_type == DDI_IDS, "m_type == DDI_IDS");
    IdManager& manager = Manager(type);
    CCritSectLock lock(manager.lock);
    m_id = manager.ids.Alloc(this);
    m_type = type;
}

CIGrIdObject::~CIGrIdObject() {
    ReleaseId();
}

void CIGrIdObject::ReleaseId() {
    ASSERT_TEXT((m_id != DDI_INVALID_ID) == (m_type < DDI_IDS),
                "(m_id != DDI_INVALID_ID) == (m_type < DDI_IDS)");
    if (m_id == DDI_INVALID_ID)
        return;
    ASSERT_TEXT(m_type < DDI_IDS, "m_type < DDI_IDS");
    // Must come before the id is freed. Once free, the id can go to a new object, whose residency
    // would then be the one cleared and released.
    IGrIdReleaseResidency(m_type, m_id);
    IdManager& manager = Manager(m_type);
    {
        CCritSectLock lock(manager.lock);
        manager.ids.Free(m_id);
    }
    // Back to the state of an object built without id: a second release does nothing and
    // AssignId's assertions hold again.
    m_id = DDI_INVALID_ID;
    m_type = DDI_IDS;
}

CIGrIdObject* IGrIdCheckHandleObject(CIGrIdObject* ptr, uint32_t type) {
    ASSERT_TEXT(ptr, "ptr");
    if (ptr->m_type != type) {
        LogMsg(LOG_ERROR, "Unexpected type on id object.  Expected %u, got %u.\n", type,
               ptr->m_type);
        ASSERT_TEXT(ptr->m_type == type, "ptr->m_type == type");
    }
    return ptr;
}

CIGrIdObject* IGrIdGetObject(uint32_t type, uint32_t id) {
    IdManager& manager = Manager(type);
    CIGrIdObject* ptr;
    {
        CCritSectLock lock(manager.lock);
        // The lock covers the lookup only. The caller must make sure the object is not destroyed
        // while the pointer is in use.
        ptr = manager.ids.Get(id);
    }
    if (!ptr) {
        LogMsg(LOG_ERROR, "Dereferenced id object of type %u is null.\n", type);
        ASSERT_TEXT(ptr, "ptr");
    }
    ASSERT_TEXT(ptr->m_type == type, "ptr->m_type == type");
    return ptr;
}

bool IGrIdIsLive(uint32_t type, uint32_t id) {
    // Answers false for a bad type, which Manager would assert on.
    if (type >= DDI_IDS)
        return false;
    IdManager& manager = Manager(type);
    CCritSectLock lock(manager.lock);
    return manager.ids.TryGet(id) != nullptr;
}

void IGrIdMarkResident(uint32_t contextIndex, uint32_t type, uint32_t id) {
    ASSERT_TEXT(type < DDI_IDS, "type < DDI_IDS");
    bool wasSet;
    SetBit(Context(contextIndex).resident[type], id, &wasSet);
    // Stays set until shutdown, even when the last residency is gone; it only spares types that
    // were never resident the walk over the contexts.
    s_residentEver[type] = true;
}

bool IGrIdIsResident(uint32_t contextIndex, uint32_t type, uint32_t id) {
    ASSERT_TEXT(type < DDI_IDS, "type < DDI_IDS");
    return contextIndex < s_contexts.Count() && s_contexts[contextIndex].resident[type].BitTest(id);
}

void IGrIdReleaseResidency(uint32_t type, uint32_t id) {
    ASSERT_TEXT(type < DDI_IDS, "type < DDI_IDS");
    if (!s_residentEver[type])
        return;
    // Runs from the last context down to 1 and leaves out 0: with a count of 3 it visits 2, then
    // 1.
    for (uint32_t context = s_contexts.Count(); context-- > 1;) {
        // Testing and forgetting in one step means a context gets a single release command per
        // residency.
        if (!ClearBit(s_contexts[context].resident[type], id))
            continue;
        auto* cmd = static_cast<DdiCmdReleaseId*>(
            IGrDeviceQueueAlloc(context, GR_QUEUE_RELEASE, sizeof(DdiCmdReleaseId)));
        cmd->hdr.type = DDI_CMD_RELEASE_ID;
        cmd->idType = type;
        cmd->id = id;
    }
}

void IGrIdBroadcastTextureUpdate(uint32_t textureId, const DdiRect& rect) {
    if (!s_residentEver[DDI_ID_TEXTURE])
        return;
    for (uint32_t context = s_contexts.Count(); context-- > 1;) {
        // The bit is only tested, since the context goes on holding the texture after an update.
        if (!s_contexts[context].resident[DDI_ID_TEXTURE].BitTest(textureId))
            continue;
        auto* cmd = static_cast<DdiCmdTextureUpdate*>(
            IGrDeviceQueueAlloc(context, GR_QUEUE_TEXTURE, sizeof(DdiCmdTextureUpdate)));
        cmd->hdr.type = DDI_CMD_TEXTURE_UPDATE;
        cmd->textureId = textureId;
        cmd->left = rect.left;
        cmd->top = rect.top;
        cmd->right = rect.right;
        cmd->bottom = rect.bottom;
    }
}

void IGrIdMarkTextures(uint32_t contextIndex, uint32_t count, const uint32_t* ids, uint32_t mask,
                       float depth) {
    ASSERT_TEXT(depth >= 0, "depth >= 0");
    ContextRecord& record = Context(contextIndex);
    uint32_t bit = 1;
    for (uint32_t i = 0; i < count; ++i, bit = (bit << 1) | (bit >> 31)) {
        // With three ids and mask 5 (binary 101) the first and third are marked. From 32 ids on
        // the mask has no say.
        if (ids[i] == DDI_INVALID_ID || (count <= 31 && !(mask & bit)))
            continue;
        bool wasSet;
        // A texture used by several draws is counted once, so referencedCount is the number of
        // distinct ids marked.
        SetBit(record.referenced, ids[i], &wasSet);
        if (!wasSet)
            ++record.referencedCount;
    }
}

void IGrIdQueueReferences(uint32_t contextIndex) {
    if (contextIndex >= s_contexts.Count())
        return;
    const ContextRecord& record = s_contexts[contextIndex];
    const CBitArray& words = record.referenced;
    if (!record.referencedCount)
        return;
    // The bit words follow directly behind the fixed record. If 70 is the highest id marked so
    // far, that is three words, or 12 extra bytes.
    uint32_t bytes = sizeof(DdiCmdTextureReferences) + 4 * words.Count();
    auto* cmd = static_cast<DdiCmdTextureReferences*>(
        IGrDeviceQueueAlloc(contextIndex, GR_QUEUE_TEXTURE, bytes));
    cmd->hdr.type = DDI_CMD_TEXTURE_REFERENCES;
    cmd->wordCount = words.Count();
    std::memcpy(cmd + 1, words.Ptr(), 4 * words.Count());
}

void IGrIdClearReferences(uint32_t contextIndex) {
    if (contextIndex >= s_contexts.Count())
        return;
    ContextRecord& record = s_contexts[contextIndex];
    // Clears the bits but keeps the array's length, so the next frame can mark the same ids
    // without growing it.
    record.referenced.Zero(0, record.referenced.Count());
    record.referencedCount = 0;
}

void IGrIdClearContext(uint32_t contextIndex) {
    if (contextIndex >= s_contexts.Count())
        return;
    ContextRecord& record = s_contexts[contextIndex];
    // The record itself stays in the table, so the indices of other contexts do not shift.
    for (CBitArray& bits : record.resident)
        bits.Destroy();
    record.referenced.Destroy();
    record.referencedCount = 0;
}

void IGrIdShutdown() {
    s_contexts.Destroy();
    for (bool& ever : s_residentEver)
        ever = false;
}
