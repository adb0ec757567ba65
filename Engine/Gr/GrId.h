// Device id objects: every graphics object a back end may hold a resource
// for is a CIGrIdObject with a small id, unique within its DDI id type, by
// which command records and back-end callbacks name it. This module owns the
// eleven id managers and the residency table: which device context (a
// device's DDI id) holds a back-end resource for which id, so that freeing
// an id tells exactly those contexts to drop it, and which textures each
// frame uses.
//
// Invariants:
// - (m_id != DDI_INVALID_ID) == (m_type < DDI_IDS) for every object.
// - Id 0 is never live; ids start at 1 and the most recently freed id of a
//   type is reused first.
// - Each manager is locked by its own critical section, held only while an
//   id is allocated, freed, looked up or tested. The residency table is used
//   only on the devices' thread and takes no lock.
// - A release command is queued only to the contexts whose bit for the id
//   is set, and nothing at all for a type that no context ever held.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Ddi.h"

#include <cstdint>

class CIGrIdObject : public CHandleObject {
public:
    // An object without id (late assignment with AssignId).
    CIGrIdObject() = default;
    // An object with a new id of the type.
    explicit CIGrIdObject(uint32_t type);

    // Gives an object built without id its type and a new id.
    void AssignId(uint32_t type);
    // Frees the id (the contexts holding it are told) and leaves the object
    // without id, to be given one again (recycled objects).
    void ReleaseId();

    uint32_t m_id = DDI_INVALID_ID;
    uint32_t m_type = DDI_IDS;

protected:
    ~CIGrIdObject() override;
};

// The failure path of IGrIdFromHandle: a null object or another type logs
// and asserts (the object is returned when the assertion returns).
CIGrIdObject* IGrIdCheckHandleObject(CIGrIdObject* ptr, uint32_t type);
// The object of a handle created with the tag, checked to be of the type
// (a mismatch logs both types and asserts).
inline CIGrIdObject* IGrIdFromHandle(HHandle handle, uint32_t tag, uint32_t type) {
    auto* ptr = static_cast<CIGrIdObject*>(HandleGetObject(handle, tag));
    if (ptr && ptr->m_type == type) [[likely]]
        return ptr;
    return IGrIdCheckHandleObject(ptr, type);
}
template <class T>
T* IGrIdFromHandleAs(HHandle handle, uint32_t tag, uint32_t type) {
    return static_cast<T*>(IGrIdFromHandle(handle, tag, type));
}

// The live object of an id (a dead id logs and asserts; id 0 gives null).
CIGrIdObject* IGrIdGetObject(uint32_t type, uint32_t id);
// Whether the id is live in its type's manager (no assertion).
bool IGrIdIsLive(uint32_t type, uint32_t id);

// Records that a device context holds a back-end resource for an id.
void IGrIdMarkResident(uint32_t contextIndex, uint32_t type, uint32_t id);
bool IGrIdIsResident(uint32_t contextIndex, uint32_t type, uint32_t id);
// Queues DDI_CMD_RELEASE_ID (queue 0) to every context holding the id, the
// highest context first, and forgets those residencies.
void IGrIdReleaseResidency(uint32_t type, uint32_t id);
// Queues DDI_CMD_TEXTURE_UPDATE (queue 1) to every context holding the
// texture, the highest context first.
void IGrIdBroadcastTextureUpdate(uint32_t textureId, const DdiRect& rect);
// Marks textures as used in this frame by a context. The mask bit for id i
// is bit (i mod 32) of the mask rotated; above 31 ids the mask is ignored.
// Ids of DDI_INVALID_ID are skipped.
void IGrIdMarkTextures(uint32_t contextIndex, uint32_t count, const uint32_t* ids, uint32_t mask,
                       float depth);
// Per flush: queues DDI_CMD_TEXTURE_REFERENCES (queue 1) when the context
// marked any texture, and clears the marks after the flush.
void IGrIdQueueReferences(uint32_t contextIndex);
void IGrIdClearReferences(uint32_t contextIndex);
// Forgets everything recorded for a context (its device is destroyed).
void IGrIdClearContext(uint32_t contextIndex);
// Frees the residency table and the resident-ever flags (no device may be
// left); the managers themselves live for the whole process.
void IGrIdShutdown();
