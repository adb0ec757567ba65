// The model interface; see MdlInterface.h.
#include "Engine/Model/MdlInterface.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Riff.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/MdlEffectObj.h"
#include "Engine/Model/MdlFormat.h"
#include "Engine/Model/MdlKeys.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlMaterial.h"
#include "Engine/Model/MdlSequence.h"
#include "Engine/Model/MdlTexture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Both downward-offset probes start this far below point.z and run towards +z, so a surface on
// either side of the point can be found, not just one beyond it.
constexpr float PROBE_LIFT = 12000;

// Turns a handle into its model and asserts that there is one. Callers use the result without a
// check of their own; the text passed in names the offending parameter.
CModel* Resolve(HModel model, const char* what) {
    CModel* m = MdlModelFromHandle(model);
    ASSERT_TEXT(m, what);
    return m;
}

// The content bit separates a built model from its placeholder state. Setters may still store
// values before it is set, but work on submodels and materials waits for it.
bool IsBuilt(const CModel* m) {
    return (m->m_state & MDL_STATE_CONTENT) != 0;
}

// A model-wide colour on the geoset submodels and, behind the clouds, the
// cloth submodels (those the graphics model has).
void ColorSubmodels(CModel* m, uint32_t argb) {
    // Needs a graphics model, as its submodel count is read straight away.
    const CModelGeom* geom = m->m_geom;
    const uint32_t submodels = IGrModelFromHandle(m->m_grModel)->m_submodel.Count();
    // Geoset i and submodel i share an index, so the loop stops at whichever count is smaller.
    for (uint32_t i = 0; i < geom->m_geosets.Count() && i < submodels; ++i)
        GrModelSetSubmodelColor(m->m_grModel, i, argb);
    // A cloth's submodel is its own: a cloud the core refused takes none.
    for (uint32_t j = 0; j < m->m_clothObjects.Count(); ++j) {
        // The cloth gives its own submodel index; comparing it with the count filters out an index
        // that names no submodel.
        const uint32_t submodel = MdlClothSubmodel(m, j);
        if (submodel < submodels)
            GrModelSetSubmodelColor(m->m_grModel, submodel, argb);
    }
}

// Parameter 0 as an opaque colour.
uint32_t ParamColor(const CModel* m) {
    // Parameters arrive in ModelSetParam as raw 32-bit words, so the first three are copied
    // bytewise to be read as floats.
    float rgb[3];
    std::memcpy(rgb, m->m_params[0], sizeof(rgb));
    // Packs alpha, red, green and blue from the top byte down: channels 255, 128 and 0 give
    // 0xFFFF8000.
    return 0xFF000000u | (MdlColorChannel(rgb[0]) << 16) | (MdlColorChannel(rgb[1]) << 8) |
           MdlColorChannel(rgb[2]);
}

// After the opaque set changed for the effects: their constants, the
// submodels' materials and, after an add, the colour and projection the
// new set asks for.
void EffectsChanged(CModel* m, bool added) {
    // The rebuild comes first because the constants below are applied to m_opaqueSet, which has to
    // be the new set by then.
    MdlRebuildOpaqueSet(m);
    TArray<uint32_t> mtls;
    MdlSubmodelMaterials(m, &mtls);
    MdlTexApplyEffectConstants(m->m_opaqueSet, mtls.Ptr(), mtls.Count(), m->m_grModel);
    ModelApplyMaterials(m);
    if (!added)
        return;
    // Tested after the rebuild, since the new set may have asked for parameter 0's colour.
    if (m->m_state & MDL_STATE_PARAM_COLOR)
        ColorSubmodels(m, ParamColor(m));
    MdlSetProjectionTransform(m);
}

// Returns the first point with the key. If several points share a key, linking and unlinking both
// work on that first one, whereas ModelFindAttachPoints reports them all.
MdlActionPoint* FindPoint(CModel* m, uint32_t key) {
    for (MdlActionPoint& point : m->m_actionPoints)
        if (point.key == key)
            return &point;
    return nullptr;
}

// A collision stream's contents as a container of type 2; null otherwise.
struct CollisionStream {
    // Set by the file constructor alone, which is how the destructor knows whether there is a lock
    // to give back.
    const uint8_t* contents = nullptr;
    HFile file = nullptr;
    HRiff riff = nullptr;

    // A null file leaves riff null, and the readers then return without touching their outputs.
    explicit CollisionStream(HFile f) : file(f) {
        if (!file)
            return;
        uint32_t bytes = 0;
        contents = FileLock(file, &bytes);
        Open(contents, bytes);
    }
    // Reads bytes the caller holds. They must stay valid for the stream's lifetime; contents stays
    // null, so nothing is unlocked at the end.
    CollisionStream(const uint8_t* data, uint32_t bytes) {
        Open(data, bytes);
    }
    // The container is closed before the file is unlocked because it was opened over the locked
    // bytes.
    ~CollisionStream() {
        if (riff)
            RiffClose(riff);
        if (contents)
            FileUnlock(file, contents);
    }
    // A copy would close the same container and unlock the same contents a second time.
    CollisionStream(const CollisionStream&) = delete;
    CollisionStream& operator=(const CollisionStream&) = delete;

    // Null data or a container of another type leaves riff null, which is the one failure sign the
    // readers test.
    void Open(const uint8_t* data, uint32_t bytes) {
        if (data && RiffGetDataType(bytes, data) == MDL_RIFF_TYPE)
            riff = RiffOpenData(RIFF_CREATE_IN_PLACE, bytes, data);
    }
};

void ReadInfo(CollisionStream& stream, uint32_t* skeletonClass, uint32_t* geometryClass,
              TArray<ModelCollisionPoint>* records, TArray<ModelCollisionShape>* cylinders);
void ReadPlanes(CollisionStream& stream, TArray<uint32_t>* kinds, TArray<uint32_t>* planeCounts,
                TArray<ModelPlane>* planes);

// A versioned counted chunk: the records after {version, count}, or null
// when the version differs or the records run past the chunk.
const uint8_t* CountedRecords(const uint8_t* data, uint32_t bytes, uint32_t version,
                              uint32_t recordBytes, uint32_t* count) {
    // The size test also protects the subtraction below: with at least 8 bytes, bytes - 8 cannot
    // wrap.
    if (!data || bytes < 8 || MdlGet32(data) != version)
        return nullptr;
    *count = MdlGet32(data + 4);
    // The product is taken in 64 bits so that a huge count cannot wrap and pass. With 40 bytes and
    // 16-byte records there is room for 2 (32 <= 32), while 3 (48) is refused. The count has been
    // written by then, so callers must judge by the returned pointer.
    if (uint64_t(*count) * recordBytes > bytes - 8)
        return nullptr;
    return data + 8;
}

}  // namespace

// --- Links -----------------------------------------------------------------------------------

void ModelLinkChild(CModel* parent, uint32_t key, CModel* child, uint32_t flags) {
    // A model hangs from one parent at a time: m_linkParent is a single pointer, so a second link
    // is refused until the first is undone.
    if (child->m_state & MDL_STATE_LINKED) {
        LogMsg(LOG_ERROR, "ModelLink(): Trying to link model that is already linked");
        return;
    }
    // A key the parent lacks ends the call quietly, before the child or the parent has been
    // changed.
    MdlActionPoint* point = FindPoint(parent, key);
    if (!point)
        return;
    if ((flags & MODEL_LINK_BUILT) && !IsBuilt(child)) {
        // File data decides whether a model is built: refused, not asserted.
        char16_t display[FILE_DISPLAY_NAME_CHARS];
        FileDisplayName(child->m_skel->m_name, display, FILE_DISPLAY_NAME_CHARS);
        LogMsg(LOG_ERROR, "Model %S: invalid model file cannot be linked", display);
        return;
    }
    // The list is made on the first link to a point, so other code has to expect a null children
    // pointer.
    if (!point->children)
        point->children = new TArray<CModel*>;
    point->children->Add(child);
    child->m_state |= MDL_STATE_LINKED;
    if (flags & MODEL_LINK_BUILT)
        child->m_state |= MDL_STATE_LINKED_1;
    // The count and the reference below pair with the decrement and Release in ModelUnlinkChild.
    // The list holds a bare pointer; the reference is what keeps the child alive while it is
    // listed.
    ++parent->m_linkCount;
    child->AddRef();
    if (flags & MODEL_LINK_4)
        child->m_state |= MDL_STATE_LINK_4;
    // A following child takes the parent's target now and later changes through the recursion in
    // ModelApplyAlpha. An unbuilt child gets the follow bit but no value here, because
    // ModelApplyAlpha returns early for it.
    if (!(flags & MODEL_LINK_OWN_OPACITY)) {
        child->m_state |= MDL_STATE_FOLLOW_OPACITY;
        ModelApplyAlpha(child, parent->m_targetOpacity, MDL_ALPHA_TARGET);
    }
    if (!(flags & MODEL_LINK_OWN_SEQUENCE)) {
        child->m_state |= MDL_STATE_FOLLOW_SEQUENCE;
        // The two skeletons are separate, so the parent's current sequence is looked up by key in
        // the child's. Without a playing parent sequence, or any sequences in the child, nothing
        // is started, but the follow bit stays set.
        if (parent->m_primary.seq && child->m_skel->m_sequences.Count()) {
            const uint32_t play = (flags & MODEL_LINK_BUILT)
                                      ? MODEL_SEQ_NO_CROSSFADE | MODEL_SEQ_ONCE
                                      : MODEL_SEQ_NO_CROSSFADE;
            MdlStartPrimary(child, MdlFindSequence(child->m_skel, parent->m_primary.seq->key),
                            play);
        }
    }
    if (flags & MODEL_LINK_8)
        child->m_state |= MDL_STATE_LINK_8;
    // The parent pointer is set before the clouds are bound to the parent; ModelUnlinkChild takes
    // the two down in the opposite order.
    child->m_linkParent = parent;
    MdlBindClouds(child, parent);
    parent->m_state |= MDL_STATE_DIRTY;
    // Only the full-detail bit is handed down. It is merged in, so a child that already had it
    // keeps it whatever the parent has.
    child->m_state |= parent->m_state & MDL_CREATE_FULL_DETAIL;
}

// The key must be the one the child was linked under. If the child is not in that point's list,
// the loop ends with nothing changed.
void ModelUnlinkChild(CModel* parent, uint32_t key, CModel* child) {
    if (!(child->m_state & MDL_STATE_LINKED))
        return;
    MdlActionPoint* point = FindPoint(parent, key);
    if (!point || !point->children)
        return;
    TArray<CModel*>& list = *point->children;
    for (uint32_t i = 0; i < list.Count(); ++i) {
        if (list[i] != child)
            continue;
        MdlBindClouds(child, nullptr);
        child->m_linkParent = nullptr;
        // The last entry fills the gap, so the order of children is not kept: removing A from A,
        // B, C leaves C, B. The call returns soon after, so the changed list is not walked
        // further.
        list[i] = list[list.Count() - 1];
        list.SetCount(list.Count() - 1);
        child->m_state &= ~uint32_t(MDL_STATE_LINKED | MDL_STATE_LINKED_1 | MDL_STATE_LINK_8 |
                                    MDL_STATE_FOLLOW_SEQUENCE | MDL_STATE_FOLLOW_OPACITY);
        child->m_state |= MDL_STATE_DIRTY;
        --parent->m_linkCount;
        // Gives back the reference taken when linking. It may be the last one, so it comes after
        // the final write to the child.
        child->Release();
        return;
    }
}

void ModelLink(HModel parent, uint32_t key, HModel child, uint32_t flags) {
    ModelLinkChild(Resolve(parent, "iModel"), key, Resolve(child, "iLink"), flags);
}

void ModelUnlink(HModel parent, uint32_t key, HModel child) {
    ModelUnlinkChild(Resolve(parent, "iModel"), key, Resolve(child, "iLink"));
}

// --- Opacity and materials -------------------------------------------------------------------

void ModelApplyMaterials(CModel* m) {
    // Does nothing without both a graphics model and built content, so callers need not test for
    // either.
    if (!m->m_grModel || !IsBuilt(m))
        return;
    for (uint32_t i = 0; i < m->m_geom->m_geosets.Count(); ++i)
        GrModelSetSubmodelMaterial(m->m_grModel, i, MdlPartMaterial(m, i));
    // Follows the geosets' own materials, which the loop has just set by geoset index.
    MdlApplyEffectMaterials(m);
}

// Sets either the target opacity or the current one and passes the same value and mode down to
// following children. An unbuilt model ends the descent, so its own children are not reached
// through it.
void ModelApplyAlpha(CModel* m, uint32_t value, EMdlAlphaMode mode) {
    if (!IsBuilt(m))
        return;
    if (mode == MDL_ALPHA_TARGET) {
        // An unchanged target stops here and spares the whole subtree. The other mode has no such
        // exit: an equal value still marks the model dirty and goes on to the children.
        if (value == m->m_targetOpacity)
            return;
        m->m_targetOpacity = value;
    } else if (value != m->m_opacity) {
        // Materials are set again only when the value enters or leaves 255. Going from 255 to 254
        // does so; going from 200 to 100 just marks the colours dirty.
        const bool swap = value == 255 || m->m_opacity == 255;
        m->m_opacity = value;
        if (swap)
            ModelApplyMaterials(m);
    }
    m->m_state |= MDL_STATE_DIRTY | MDL_STATE_COLORS_DIRTY;
    for (MdlActionPoint& point : m->m_actionPoints)
        if (point.children)
            for (CModel* child : *point.children)
                if (child->m_state & MDL_STATE_FOLLOW_OPACITY)
                    ModelApplyAlpha(child, value, mode);
}

void MdlSetOpacity(HModel model, uint32_t opacity) {
    // Keeps the low byte, so 255 stays 255 but 256 becomes 0.
    ModelApplyAlpha(Resolve(model, "iModel"), opacity & 0xFF, MDL_ALPHA_TARGET);
}

// --- Queries ---------------------------------------------------------------------------------

uint32_t ModelIsLoaded(HModel model) {
    return IsBuilt(Resolve(model, "iModel"));
}

uint32_t ModelHasPosedAttachPoints(HModel model) {
    return (Resolve(model, "iModel")->m_state & MDL_STATE_POSED) != 0;
}

void ModelFindAttachPoints(HModel model, uint32_t key, TArray<Coord3f>* positions,
                           TArray<Coord3f>* orientations) {
    // Matches are appended to what the arrays already hold, one entry for each point with the key.
    // When orientations is given, both arrays grow together.
    ASSERT_TEXT(positions, "positions");
    const CModel* m = Resolve(model, "iModel");
    if (!IsBuilt(m))
        return;
    // Before the first pose the points have no placement of their own, so the model's position and
    // forward direction stand in for them.
    const bool posed = (m->m_state & MDL_STATE_POSED) != 0;
    for (const MdlActionPoint& point : m->m_actionPoints) {
        if (point.key != key)
            continue;
        positions->Add(posed ? point.position : m->m_position);
        if (orientations)
            orientations->Add(posed ? point.direction : m->m_forward);
    }
}

void ModelGetAttachKeys(HModel model, TArray<uint32_t>* keys) {
    // Appends one key per action point, built or not, and repeats a key that several points share.
    ASSERT_TEXT(keys, "keys");
    const CModel* m = Resolve(model, "iModel");
    for (const MdlActionPoint& point : m->m_actionPoints)
        keys->Add(point.key);
}

uint32_t ModelGetAttachKey(HModel model) {
    return Resolve(model, "iModel")->m_skel->m_attachKey;
}

float ModelGetAttachScale(HModel model) {
    // A stored scale of 0 counts as unset and reads as 1, so callers can multiply by the result.
    const float scale = Resolve(model, "iModel")->m_skel->m_attachScale;
    return scale == 0 ? 1.0f : scale;
}

uint32_t ModelGetAnchorPoint(HModel model, uint32_t kind, Coord3f* position, float* radius) {
    ASSERT_TEXT(radius, "radius");
    ASSERT_TEXT(position, "position");
    // Kind 2 is the one supported; it also picks the entry of m_bounds whose radius is returned.
    // For other kinds the outputs are left as they were.
    if (kind != 2)
        return 0;
    TArray<Coord3f> found;
    ModelFindAttachPoints(model, MODEL_ANCHOR_KEY, &found, nullptr);
    // The anchor has to be unambiguous: no match, which includes an unbuilt model, and several
    // matches both fail with the outputs untouched.
    if (found.Count() != 1)
        return 0;
    *position = found[0];
    *radius = MdlModelFromHandle(model)->m_skel->m_bounds[2].radius;
    return 1;
}

void MdlGetBounds(HModel model, uint32_t kind, float* radius, float* upper, float* lower) {
    const CModel* m = Resolve(model, "iModel");
    // A kind out of range falls back to entry 0 instead of reading past the array.
    const MdlBounds& b = m->m_skel->m_bounds[kind < MDL_BOUNDS_KINDS ? kind : 0];
    if (radius)
        *radius = b.radius;
    if (upper)
        *upper = b.upper;
    if (lower)
        *lower = b.lower;
}

uint32_t MdlGetFileFlags(HModel model) {
    return Resolve(model, "iModel")->m_geom->m_classFlags;
}

uint32_t ModelGetSkeletonClassFlags(HModel model) {
    return Resolve(model, "iModel")->m_skel->m_classFlags;
}

void ModelGetFileName(HModel model, uint32_t chars, char16_t* buffer) {
    ASSERT_TEXT(buffer, "filename");
    // With room for no characters the buffer is not written at all, not even with a terminator.
    if (chars)
        StrCopy(buffer, Resolve(model, "iModel")->m_skel->m_name, chars);
}

void ModelGetSoundFiles(HModel model, uint32_t soundKey, TArray<const char16_t*>* files) {
    ASSERT_TEXT(files, "files");
    const CModelSkel* skel = Resolve(model, "iModel")->m_skel;
    // The key records follow directly after the 22-byte sound effect records in one block: with 3
    // effects they begin at byte 66.
    const uint8_t* keys = skel->m_soundEffects.Ptr() + 22 * size_t(skel->m_soundEffectCount);
    // Each key record holds its sound key at offset 8; the path reference used below is at offset
    // 0.
    auto keyAt = [&](uint32_t i) { return MdlGet32(keys + MDL_SOUND_KEY_BYTES * i + 8); };
    // Finds the first record whose key is not below soundKey, which needs the records sorted by
    // key. For keys 5, 7, 7, 9 and a search for 7, high drops from 4 to 2 to 1, then low rises to
    // 1, and the loop below collects records 1 and 2.
    uint32_t low = 0, high = skel->m_soundKeyCount;
    while (low < high) {
        const uint32_t mid = (low + high) / 2;
        if (keyAt(mid) < soundKey)
            low = mid + 1;
        else
            high = mid;
    }
    // Equal keys lie side by side, so the walk ends at the first different one. An absent key adds
    // nothing.
    for (uint32_t i = low; i < skel->m_soundKeyCount && keyAt(i) == soundKey; ++i)
        files->Add(skel->m_soundPaths.Name(MdlGet32(keys + MDL_SOUND_KEY_BYTES * i)));
}

uint32_t MdlSetSortGroup(HModel model, uint32_t group) {
    const CModel* m = Resolve(model, "iModel");
    // Either graphics model may be absent, so each is tested by itself; the result is 0 in all
    // cases.
    if (m->m_grModel)
        GrModelSetSortGroup(m->m_grModel, group);
    if (m->m_grEffectModel)
        GrModelSetSortGroup(m->m_grEffectModel, group);
    return 0;
}

void ModelSetImpostorDistance(HModel model, float distance) {
    CModel* m = Resolve(model, "iModel");
    if (!(m->m_skel->m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTOR) || !IsBuilt(m))
        return;
    // Zero asks for the distance stored in the skeleton.
    if (distance == 0)
        distance = m->m_skel->m_impostorDistance;
    // Squares the distance but keeps its sign: 10 gives 100 and -10 gives -100, where a plain
    // square would lose the difference.
    m->m_impostorDistanceSq = distance * std::fabs(distance);
    // Positive infinity switches the impostor state off. Any other distance switches it on,
    // provided the model has an impostor id.
    if (std::isinf(distance) && distance > 0) {
        m->m_state &= ~uint32_t(MDL_STATE_IMPOSTOR);
        m->m_state |= MDL_STATE_DIRTY;
    } else if (m->m_impostorId) {
        m->m_state |= MDL_STATE_IMPOSTOR;
    }
}

void ModelSetParam(HModel model, uint32_t index, const uint32_t values[4]) {
    ASSERT_TEXT(index < 4, "index < 4");
    ASSERT_TEXT(values, "values");
    CModel* m = Resolve(model, "iModel");
    // Stored even for an unbuilt model, so the value is there once the content is.
    std::memcpy(m->m_params[index], values, sizeof(m->m_params[index]));
    if (!IsBuilt(m))
        return;
    // Parameter 0 reaches the submodels only while the colour bit is set, and parameter 3 marks
    // the colours for an update. Parameters 1 and 2 need nothing beyond being stored.
    if (index == 0 && (m->m_state & MDL_STATE_PARAM_COLOR))
        ColorSubmodels(m, ParamColor(m));
    else if (index == 3)
        m->m_state |= MDL_STATE_COLORS_DIRTY;
}

// --- Cameras and textures --------------------------------------------------------------------

void ModelGetAnimatedCamera(HModel model, uint32_t key, Coord3f* position, float orientation[4],
                            float* value) {
    ASSERT_TEXT(position && orientation && value, "camera outputs");
    CModel* m = Resolve(model, "iModel");
    *position = {0, 0, 0};
    // The default orientation, in x, y, z, w order, is a turn of -90 degrees about x. It stays if
    // no camera has the key or the camera has no rotation keys.
    const float quarter[4] = {-0.70710677f, 0, 0, 0.70710677f};
    std::memcpy(orientation, quarter, sizeof(quarter));
    *value = 1;
    const MdlBlock& cameras = ModelGetCameras(m->m_skel);
    // The loop does not stop at a match: if two cameras share the key, the later one overrides
    // whichever tracks it has keys for.
    for (uint32_t i = 0; i < cameras.count; ++i) {
        const uint8_t* head = cameras.Record(i);
        if (MdlGet32(head) != key)
            continue;
        // Three key arrays follow the 48-byte head: positions of 16 bytes, rotations of 20, then
        // values. With 2 position keys and 1 rotation key, the rotations start at byte 80 and the
        // values at byte 100. Each array must be stepped over even when its track is empty.
        const uint8_t* at = head + 48;
        const uint32_t np = MdlGet32(head + 36), nr = MdlGet32(head + 40), nv = MdlGet32(head + 44);
        // Cameras are sampled at the primary sequence's time, so they move with the animation.
        const int32_t t = m->m_primary.time;
        if (np)
            *position = MdlKeyVec3(at, np, t);
        at += size_t(np) * 16;
        if (nr) {
            const MdlQuat q = MdlKeyQuat(at, nr, t);
            const float values[4] = {q.x, q.y, q.z, q.w};
            std::memcpy(orientation, values, sizeof(values));
        }
        at += size_t(nr) * 20;
        if (nv)
            *value = MdlKeyFloat(at, nv, t);
    }
}

void ModelGetTexture(HModel model, uint32_t blitId, HGrTexture* current, HGrTexture* source) {
    ASSERT_TEXT(blitId < MDLTEX_BLIT_IDS, "blitTexId < MODEL_NUM_TEX_BLITIDS");
    const CModel* m = Resolve(model, "iModel");
    // The caller receives handles of its own and has to close them; an empty slot gives null.
    auto duplicate = [](HGrTexture texture) {
        return texture ? HandleAs<HGrTexture>(HandleDuplicate(HandleFrom(texture))) : nullptr;
    };
    if (current)
        *current = duplicate(m->m_blitTexs[blitId]);
    if (source)
        *source = duplicate(m->m_geom->m_fileTexs[blitId]);
}

void ModelSetBlitTexture(HModel model, uint32_t blitId, HGrTexture texture) {
    ASSERT_TEXT(blitId < MDLTEX_BLIT_IDS, "blitTexId < MODEL_NUM_TEX_BLITIDS");
    CModel* m = Resolve(model, "iModel");
    HGrTexture& slot = m->m_blitTexs[blitId];
    // The slot owns a duplicate, so the old one is closed here and the caller keeps its own
    // handle. A null texture empties the slot.
    if (slot)
        HandleClose(HandleFrom(slot));
    slot = texture ? HandleAs<HGrTexture>(HandleDuplicate(HandleFrom(texture))) : nullptr;
    // The materials are rebuilt to pick up the new slot; an unbuilt model has none to rebuild yet.
    if (IsBuilt(m))
        MdlRebuildMaterials(m);
}

void MdlRestoreTexture(HModel model, uint32_t blitId) {
    ASSERT_TEXT(blitId < MDLTEX_BLIT_IDS, "blitTexId < MODEL_NUM_TEX_BLITIDS");
    const CModel* m = Resolve(model, "iModel");
    HGrTexture current = m->m_blitTexs[blitId];
    HGrTexture source = m->m_geom->m_fileTexs[blitId];
    // Both sides are needed: the model's current texture as the target and the file's as the
    // source.
    if (!current || !source)
        return;
    const CIGrTexture* to = IGrTextureFromHandle(HandleFrom(current));
    const CIGrTexture* from = IGrTextureFromHandle(HandleFrom(source));
    if (to->m_data == from->m_data)
        return;  // already the file's image
    // The copy writes into the current texture, so that one must allow modification; both have to
    // be 2D textures.
    if (IGrTextureGetType(to) != DDI_TEXTURE_2D || IGrTextureGetType(from) != DDI_TEXTURE_2D ||
        !(to->m_data->GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION)) {
        MdlLogNamed(LOG_ERROR, "Model %S: the blit texture cannot take the file's image",
                    m->m_skel->m_name);
        return;
    }
    GrTextureBlt(current, {0, 0}, source, 0);
}

void ModelAddEffect(HModel model, uint32_t effectId) {
    CModel* m = Resolve(model, "iModel");
    // Ids of an unbuilt model are not kept.
    if (IsBuilt(m) && effectId && effectId < 256 &&
        MdlTexAddEffectId(m->m_effectIds, uint8_t(effectId)))
        EffectsChanged(m, true);
}

void ModelRemoveEffect(HModel model, uint32_t effectId) {
    CModel* m = Resolve(model, "iModel");
    // Ids are stored in a byte, so the range test must come before the cast: 257 would otherwise
    // remove effect 1. The set is rebuilt only if an id was really removed.
    if (IsBuilt(m) && effectId < 256 && MdlTexRemoveEffectId(m->m_effectIds, uint8_t(effectId)))
        EffectsChanged(m, false);
}

uint32_t ModelSetMaterialMode(HModel model, uint32_t mode) {
    CModel* m = Resolve(model, "iModel");
    if (mode > MODEL_MATERIAL_FLAT_VIEW)
        return 0;
    // The old mode is kept because leaving the flat view needs a recolouring that other changes do
    // not.
    const uint32_t was = m->m_materialMode;
    // An unbuilt model records the mode and reports success; nothing is there to rebuild.
    m->m_materialMode = mode;
    if (!IsBuilt(m))
        return 1;
    // The flat view's colour rule goes with it; a set of the new key that
    // asks for parameter 0's colour brings the bit back.
    m->m_state &= ~MDL_STATE_PARAM_COLOR;
    MdlRebuildOpaqueSet(m);
    // Must follow the clearing of the colour bit and the rebuild, because for the flat view it
    // sets that bit again.
    MdlApplyMaterialMode(m);
    // The flat colour was written into the submodels themselves and would outlast the mode, so it
    // is replaced by parameter 0's colour or the default.
    if (was == MODEL_MATERIAL_FLAT_VIEW && mode != MODEL_MATERIAL_FLAT_VIEW)
        ColorSubmodels(m,
                       (m->m_state & MDL_STATE_PARAM_COLOR) ? ParamColor(m) : MdlDefaultColor(m));
    ModelApplyMaterials(m);
    return 1;
}

void MdlApplyMaterialMode(CModel* m) {
    if (m->m_materialMode != MODEL_MATERIAL_FLAT_VIEW || !IsBuilt(m) || !m->m_grModel)
        return;
    const CModelGeom* geom = m->m_geom;
    // The flat colour depends on the total number of parts: geosets, clouds, cloths, lightnings
    // and streaks together.
    const uint32_t parts = geom->m_geosets.Count() + geom->m_cloudCount + geom->m_cloths.count +
                           geom->m_lightnings.count + geom->m_streakCount;
    ColorSubmodels(m, MdlTexFlatViewColor(parts));
    // From now on ModelSetParam passes a new parameter 0 on to the submodels, since it tests this
    // bit.
    m->m_state |= MDL_STATE_PARAM_COLOR;
}

bool MdlMaterialsReady(const CModel* m) {
    // While the wait counter is not zero, the model counts as ready whatever its materials' state.
    if (ModelTextureWaitCounter() != 0)
        return true;
    const MdlMtlSet* set = m->m_opaqueSet;
    if (!IsBuilt(m) || !set)
        return true;  // the placeholder waits for nothing
    for (const MdlGeoset& geoset : m->m_geom->m_geosets) {
        // An index past the set's materials stands for the fallback material, which then has to be
        // ready too. The first unready one decides the answer.
        const uint32_t index = geoset.head.materialIndex;
        if (!GrMaterialIsReady(index < set->mtls.Count() ? set->mtls[index]
                                                         : MdlTexFallbackMaterial()))
            return false;
    }
    return true;
}

bool ModelMaterialsReady(HModel model) {
    return MdlMaterialsReady(Resolve(model, "iModel"));
}

// --- Collision layers ------------------------------------------------------------------------

bool ModelGetCollisionGeoset(HModel model, const Coord3f& point, uint32_t layer, float radius,
                             HGrGeoset* geoset, uint32_t* checksum) {
    // Layers count from 1, so layer 1 is m_collision[0]. The result tells whether the caller's
    // geoset was replaced or cleared; false means that geoset and checksum still hold.
    ASSERT_TEXT(layer, "layer");
    ASSERT_TEXT(geoset, "geoset");
    ASSERT_TEXT(checksum, "checksum");
    const CModelGeom* geom = Resolve(model, "iModel")->m_geom;
    // Drops the caller's geoset and reports a change, even if there was none to drop.
    auto clear = [&] {
        if (*geoset)
            HandleClose(HandleFrom(*geoset));
        *geoset = nullptr;
        *checksum = 0;
        return true;
    };
    if (layer > geom->m_collisionCount)
        return clear();
    // The buffers are kept between calls to reuse their storage, so two calls must not overlap.
    static TArray<Coord3f> s_points;
    static TArray<uint16_t> s_indices;
    s_points.SetCount(0);
    const Coord3f start{point.x, point.y, point.z - PROBE_LIFT};
    GrGeosetCollectTriangles(geom->m_collision[layer - 1], start, {0, 0, 1}, radius, &s_points);
    // 16-bit indices: whole triangles up to the limit.
    const uint32_t kept = s_points.Count() > MODEL_COLLISION_MAX_POINTS
                              ? MODEL_COLLISION_MAX_POINTS / 3 * 3
                              : s_points.Count();
    s_points.SetCount(kept);
    if (!kept)
        return clear();
    // Done before the checksum, so the checksum covers the points exactly as they go into the
    // geoset, and a changed world transform counts as a change.
    GrTransformInversePoints(GR_TRANSFORM_WORLD, true, kept, s_points.Ptr());
    // Mixes the count and the raw bits of the coordinates. The shift makes the result depend on
    // the points' order.
    uint32_t h = kept;
    for (const Coord3f& p : s_points) {
        uint32_t x, y, z;
        std::memcpy(&x, &p.x, 4);
        std::memcpy(&y, &p.y, 4);
        std::memcpy(&z, &p.z, 4);
        h = (h << 4) ^ (y ^ z) ^ x;
    }
    // An equal checksum is taken to mean equal points, and the existing geoset is kept. Without a
    // geoset the checksum is ignored and one is built.
    if (*geoset && h == *checksum)
        return false;
    // The points already come as triangles in order, so the indices simply count up from 0.
    s_indices.SetCount(kept);
    for (uint32_t i = 0; i < kept; ++i)
        s_indices[i] = uint16_t(i);
    if (*geoset)
        HandleClose(HandleFrom(*geoset));
    *geoset = GrGeosetCreate(kept, GR_FVF_POSITION, s_points.Ptr(), kept, s_indices.Ptr(), 0);
    *checksum = h;
    return true;
}

bool ModelIntersectCollision(HModel model, const Coord3f& origin, const Coord3f& direction,
                             float maxDistance, float* distance, uint32_t* layer) {
    ASSERT_TEXT(distance, "dist");
    ASSERT_TEXT(layer, "layer");
    const CModelGeom* geom = Resolve(model, "iModel")->m_geom;
    // On entry distance is the search limit, and it is restored if nothing is hit.
    const float entry = *distance;
    // Layers are tried in order and the first one hit wins, even if a later layer is nearer. The
    // limit is set afresh each time because the test may write to it. An entry of 500 with
    // maxDistance 200 searches to 200; with maxDistance 0 it searches to 500.
    for (uint32_t i = 0; i < geom->m_collisionCount; ++i) {
        *distance = maxDistance > 0 ? std::min(entry, maxDistance) : entry;
        if (GrGeosetIntersectCone(geom->m_collision[i], origin, direction, 0, distance)) {
            *layer = i + 1;
            return true;
        }
    }
    *distance = entry;
    *layer = 0;
    return false;
}

bool ModelGetCollisionHeight(HModel model, const Coord3f& point, uint32_t layer, float radius,
                             float* height) {
    ASSERT_TEXT(layer, "layer");
    ASSERT_TEXT(height, "height");
    *height = std::numeric_limits<float>::infinity();
    const CModelGeom* geom = Resolve(model, "iModel")->m_geom;
    if (layer > geom->m_collisionCount)
        return false;
    // The hit distance is measured from the lowered start, so the start is added back: for z = 50
    // the probe begins at -11950, and a hit at 12030 gives a height of 80. On a miss the height
    // stays infinite.
    const Coord3f start{point.x, point.y, point.z - PROBE_LIFT};
    float distance = std::numeric_limits<float>::max();
    if (!GrGeosetIntersectCylinder(geom->m_collision[layer - 1], start, {0, 0, 1}, radius,
                                   &distance))
        return false;
    *height = point.z - PROBE_LIFT + distance;
    return true;
}

// --- Collision streams -----------------------------------------------------------------------

namespace {

void ReadInfo(CollisionStream& stream, uint32_t* skeletonClass, uint32_t* geometryClass,
              TArray<ModelCollisionPoint>* records, TArray<ModelCollisionShape>* cylinders) {
    if (!stream.riff)
        return;
    // The class flags are cleared once the container is open, so a bad or missing header reads as
    // 0. Without a container they keep the caller's values.
    if (skeletonClass)
        *skeletonClass = 0;
    if (geometryClass)
        *geometryClass = 0;
    uint32_t bytes = 0;
    if (const uint8_t* head = RiffLockChunk(stream.riff, MDL_CHUNK_COLLISION_HEADER, &bytes)) {
        // Twelve bytes cover the version and both flag words; the geometry flags come before the
        // skeleton's.
        if (bytes >= 12 && MdlGet32(head) == 1) {
            if (skeletonClass)
                *skeletonClass = MdlGet32(head + 8);
            if (geometryClass)
                *geometryClass = MdlGet32(head + 4);
        }
        RiffUnlockChunk(stream.riff, MDL_CHUNK_COLLISION_HEADER);
    }
    // Describes one array chunk to read. The output pointer is untyped so that both chunks can
    // share the loop, and points tells which type to cast it back to.
    struct Wanted {
        uint32_t id, version;
        void* out;
        bool points;
    };
    const Wanted wanted[2] = {{MDL_CHUNK_COLLISION, 2, records, true},
                              {MDL_CHUNK_BOUNDS, 1, cylinders, false}};
    for (const Wanted& w : wanted) {
        if (!w.out)
            continue;
        const uint8_t* data = RiffLockChunk(stream.riff, w.id, &bytes);
        uint32_t count = 0;
        const uint8_t* at = CountedRecords(data, bytes, w.version, 16, &count);
        if (at && count) {  // an empty array has no storage to copy into
            if (w.points) {
                auto* out = static_cast<TArray<ModelCollisionPoint>*>(w.out);
                // Records are appended after any the caller already has. The raw copy relies on
                // the element type being 16 bytes, like the record in the file.
                ModelCollisionPoint* dst = out->AddCount(count);
                std::memcpy(static_cast<void*>(dst), at, size_t(count) * 16);
            } else {
                auto* out = static_cast<TArray<ModelCollisionShape>*>(w.out);
                ModelCollisionShape* dst = out->AddCount(count);
                std::memcpy(static_cast<void*>(dst), at, size_t(count) * 16);
            }
        }
        // Depends on data and not on at: a chunk refused for its version or size was locked all
        // the same.
        if (data)
            RiffUnlockChunk(stream.riff, w.id);
    }
}

void ReadPlanes(CollisionStream& stream, TArray<uint32_t>* kinds, TArray<uint32_t>* planeCounts,
                TArray<ModelPlane>* planes) {
    ASSERT_TEXT(kinds, "flags");
    ASSERT_TEXT(planeCounts, "planeCounts");
    ASSERT_TEXT(planes, "planes");
    if (!stream.riff)
        return;
    uint32_t bytes = 0;
    const uint8_t* data = RiffLockChunk(stream.riff, MDL_CHUNK_PLANE_GROUPS, &bytes);
    if (!data)
        return;
    // Maps the kind stored in the file to the value handed to the caller: kind 0 gives 12 and kind
    // 3 gives 4.
    static constexpr uint32_t FLAGS[5] = {12, 13, 14, 4, 8};
    if (bytes >= 8 && MdlGet32(data) == 1) {
        const uint32_t groups = MdlGet32(data + 4);
        uint32_t at = 8;
        for (uint32_t g = 0; g < groups; ++g) {
            // The offset never passes the chunk's end, so this subtraction cannot wrap. A damaged
            // group ends the reading, but the groups before it are kept.
            if (bytes - at < 8)
                break;
            const uint32_t kind = MdlGet32(data + at), count = MdlGet32(data + at + 4);
            if (kind >= 5) {
                LogMsg(LOG_ERROR, "Model: collision plane group of unknown kind %u", kind);
                break;
            }
            if (uint64_t(count) * 16 > bytes - at - 8)
                break;
            // The outputs run in parallel: one kind and one count per group, with all planes in a
            // single array. After counts of 2 and 3 in empty arrays, the second group's planes
            // start at index 2.
            kinds->Add(FLAGS[kind]);
            planeCounts->Add(count);
            if (count) {
                ModelPlane* dst = planes->AddCount(count);
                std::memcpy(static_cast<void*>(dst), data + at + 8, size_t(count) * 16);
            }
            // Steps over the group's 8-byte head and its planes: a first group of 2 planes moves
            // the offset from 8 to 48. The size test above keeps this within the chunk.
            at += 8 + 16 * count;
        }
    }
    RiffUnlockChunk(stream.riff, MDL_CHUNK_PLANE_GROUPS);
}

}  // namespace

void ModelReadCollisionInfo(HFile file, uint32_t* skeletonClass, uint32_t* geometryClass,
                            TArray<ModelCollisionPoint>* records,
                            TArray<ModelCollisionShape>* cylinders) {
    // The file stays locked for as long as this local stream lives, which is until the values have
    // been copied out.
    CollisionStream stream(file);
    ReadInfo(stream, skeletonClass, geometryClass, records, cylinders);
}

void ModelReadCollisionPlanes(HFile file, TArray<uint32_t>* kinds, TArray<uint32_t>* planeCounts,
                              TArray<ModelPlane>* planes) {
    CollisionStream stream(file);
    ReadPlanes(stream, kinds, planeCounts, planes);
}

void MdlReadCollisionBytes(const uint8_t* data, uint32_t bytes, uint32_t* skeletonClass,
                           uint32_t* geometryClass, TArray<ModelCollisionPoint>* records,
                           TArray<ModelCollisionShape>* cylinders, TArray<uint32_t>* kinds,
                           TArray<uint32_t>* planeCounts, TArray<ModelPlane>* planes) {
    // One stream serves both readers, so the container is opened once.
    CollisionStream stream(data, bytes);
    ReadInfo(stream, skeletonClass, geometryClass, records, cylinders);
    // A null kinds skips the planes; when it is given, planeCounts and planes must be given as
    // well.
    if (kinds)
        ReadPlanes(stream, kinds, planeCounts, planes);
}
