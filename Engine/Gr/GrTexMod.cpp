// The texture modification queue: changes to modifiable textures (colour
// adjustment, blits, removal of the top level, unpacking, and the copy of
// copy-on-write) are applied at once when both textures they touch are
// ready, have nothing queued and the frame's budget allows; otherwise they
// are queued on every texture they touch and run later, in order, from the
// pump within the budget or forced when the device or a caller needs the
// texture.
//
// Invariants:
// - A record sits in its target's list and, with a source, in its source's
//   list; it runs only as the head of both, so each texture sees its
//   changes in the order they were issued.
// - A queued record holds a reference on its source; a data object with
//   records sits in the list of data with queued work.
// - Textures whose file failed (m_valid false) ignore every change but a
//   copy, as target and as blit source.
// - A forced run (the device or a caller needs the texture now) also runs
//   the earlier changes of the textures its own changes wait on.
#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/Img/ImgAdj.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgMip.h"
#include "Engine/Gr/Img/ImgUnpack.h"

#include <cstring>

// Applies texture changes at once or keeps them as records until they can run. A public call gets
// its data through Target and either runs the matching Execute function directly or fills a record
// with NewMod and hands it to TexModQueue. IGrTextureModUpdate goes through the listed textures,
// and IGrTextureModProcess takes records from the front of one texture's list, runs each with
// Execute and unlinks it with Free. Work is charged to s_modCount, which BudgetLeft compares with
// the limit; IGrTextureModResetBudget has to be called to make room again.
enum EModType : uint32_t {
    MOD_ADJUST_COLOR = 1,
    MOD_BLT = 3,
    MOD_COPY = 4,
    MOD_REMOVE_LEVEL = 7,
    MOD_UNPACK = 8,
};

// One record serves all types, and only the fields of its type mean something: color for an
// adjustment, destX to bltFlags for a blit, notify for a level removal, variant for unpacking.
// NewMod leaves the others at zero.
struct CIGrTextureMod {
    CIGrTexture2dData* target;
    CIGrTexture2dData* source;  // a counted reference, or null
    uint32_t type;
    float color[5];
    uint32_t destX, destY, rect[4], sourceLevel, bltFlags;
    uint32_t notify;
    uint32_t variant;
};

namespace {

// Threaded through m_modLink, the same link IGrTextureModUpdate uses for its list of blocked
// textures, so a texture is in one of the two at a time.
TList<CIGrTexture2dData> s_queued{&CIGrTexture2dData::m_modLink};
// Units charged since the last reset. A single change may carry it past the limit, as the test
// comes before the work.
uint32_t s_modCount = 0;
uint32_t s_modLimit = GR_TEXTURE_THROTTLE_UNITS;

bool BudgetLeft() {
    return s_modCount < s_modLimit;
}

CIGrTexture2dData* Data2d(CIGrTexture* texture) {
    ASSERT_TEXT(IGrTextureGetType(texture) == DDI_TEXTURE_2D,
                "IGrTextureGetType(texturePtr) == DDI_TEXTURE_2D");
    return static_cast<CIGrTexture2dData*>(texture->m_data);
}

// The target of a public call: made the sole owner, modifiable, not a
// render target.
CIGrTexture2dData* Target(HGrTexture texture, const char* check) {
    CIGrTexture* ptr = IGrTextureFromHandle(HandleFrom(texture));
    // Called for its type check only. The data is fetched again below, because making the texture
    // unique can give it another data object.
    Data2d(ptr);
    IGrTextureMakeUnique(ptr);
    CIGrTexture2dData* data = Data2d(ptr);
    ASSERT_TEXT(data->GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION, check);
    ASSERT_TEXT(!data->IsRenderTarget(), "!target->IsRenderTarget()");
    return data;
}

// The place in m_mods fixes the order of a texture's changes; the place in s_queued only decides
// which texture is served first.
void Join(CIGrTexture2dData* data, CIGrTextureMod* mod) {
    data->m_mods.Add(mod);
    s_queued.LinkTail(data);
}

// Takes over the record, which Free deletes later. The source's reference is taken first and given
// back by Free, so the source outlives the caller's handle while the record waits.
void TexModQueue(CIGrTextureMod* mod) {
    if (mod->source)
        mod->source->AddRef();
    Join(mod->target, mod);
    if (mod->source)
        Join(mod->source, mod);
    mod->target->MarkChanged();
}

// Searches the whole list, since a record need not be at the front when it is dropped unrun.
void RemoveFrom(CIGrTexture2dData* data, CIGrTextureMod* mod) {
    for (unsigned i = 0; i < data->m_mods.Count(); ++i) {
        if (data->m_mods[i] == mod) {
            data->m_mods.Delete(i);
            break;
        }
    }
    if (!data->m_mods.Count())
        s_queued.Unlink(data);
}

// Ends a record, run or not. The source is released last, after the record is out of both lists
// and deleted, because that may be its last reference.
void Free(CIGrTextureMod* mod) {
    RemoveFrom(mod->target, mod);
    CIGrTexture2dData* source = mod->source;
    if (source)
        RemoveFrom(source, mod);
    delete mod;
    if (source)
        source->Release();
}

void WholeDirty(CIGrTexture2dData* data) {
    data->AddDirtyRect(0, 0, data->m_dims.x, data->m_dims.y);
}

void ExecuteAdjust(CIGrTexture2dData* t, const float c[5]) {
    // A texture without bits is passed over silently; only a format that cannot be adjusted is
    // logged. Neither costs budget.
    if (!t->m_bits || !ImgAdjCanApply(t->m_format)) {
        if (t->m_bits)
            LogMsg(LOG_ERROR, "GrTextureAdjustColor(): format %u cannot be adjusted", t->m_format);
        return;
    }
    ImgAdjMatrix matrix;
    ImgAdjMatrixIdentity(&matrix);
    // Brightness 0 and contrast 1 change nothing, nor do hue 0, saturation 1 and value 1, so such
    // a group adds no step to the matrix.
    if (c[0] != 0 || c[1] != 1)
        ImgAdjMatrixBrightnessContrast(c[0], c[1], &matrix);
    if (c[2] != 0 || c[3] != 1 || c[4] != 1)
        ImgAdjMatrixHueSaturation(c[2], c[3], c[4], &matrix);
    ImgAdjApply(t->m_bits, t->m_format, t->m_dims, t->m_levels, &matrix);
    WholeDirty(t);
    ++s_modCount;
}

// Charges nothing to the budget, and GrTextureRemoveLevel runs it without asking for any.
void ExecuteRemoveLevel(CIGrTexture2dData* t, bool notify) {
    Coord2u block = ImgFmtGetBlockDims(t->m_format);
    // One side at block size is enough to refuse: with 4x4 blocks a 64x4 texture keeps its top
    // level, as the next one would be less than a block high.
    if (t->m_levels <= 1 || t->m_dims.x == block.x || t->m_dims.y == block.y) {
        LogMsg(LOG_ERROR, "ProcessRemoveLevel(): Attempted to remove last level");
        return;
    }
    --t->m_levels;
    // The second level's size becomes the texture's: 64x32 turns into 32x16.
    t->m_dims = ImgCalcLevelDims(t->m_dims, 1);
    if (t->m_bits)
        t->m_bits = ImgMemSetLevelCount(t->m_bits, t->m_format, t->m_dims, t->m_levels);
    if (notify)
        t->MarkChanged();
}

void ExecuteUnpack(CIGrTexture2dData* t, uint32_t variant) {
    if (!t->m_bits || !ImgUnpackCanApply(t->m_format)) {
        if (t->m_bits)
            LogMsg(LOG_ERROR, "GrTextureUnpack(): format %u cannot be unpacked", t->m_format);
        return;
    }
    ImgUnpackApply(t->m_bits, t->m_format, t->m_dims, t->m_levels, variant != 0);
    WholeDirty(t);
    ++s_modCount;
}

// Replaces all of the target's contents, format and size. The target's bits are freed before the
// source is read, so the two must be different objects.
void ExecuteCopy(CIGrTexture2dData* t, CIGrTexture2dData* s) {
    GrImageFree(t->m_bits);
    t->m_bits = nullptr;
    t->m_format = s->m_format;
    t->m_dims = s->m_dims;
    // The target's own flag decides its level count, not the number of levels the source happens
    // to have.
    t->m_levels = (t->m_flags & GR_TEXTURE_NO_MIP_LEVELS) ? 1 : ImgCalcLevelCount(s->m_dims);
    // A source whose file failed passes that state on, and the target then ignores later changes
    // as well.
    t->m_valid = s->m_valid;
    if (s->m_bits) {
        uint32_t copy = t->m_levels < s->m_levels ? t->m_levels : s->m_levels;
        t->m_bits = ImgMemAlloc(t->m_format, t->m_dims, t->m_levels, nullptr);
        for (uint32_t level = 0; level < copy; ++level)
            std::memcpy(t->m_bits[level], s->m_bits[level],
                        ImgCalcFormatLevelSize(t->m_format, t->m_dims, level));
        // If the target wants 9 levels and the source has 4, levels 0 to 3 are copied and 4 to 8
        // are requested here. Should only 6 exist afterwards, storage and count are cut to 6.
        if (copy < t->m_levels) {
            uint32_t made =
                ImgMipGenerate(t->m_bits, t->m_format, t->m_dims, nullptr, copy, t->m_levels);
            if (made < t->m_levels) {
                t->m_bits = ImgMemSetLevelCount(t->m_bits, t->m_format, t->m_dims, made);
                t->m_levels = made;
            }
        }
    }
    // The copy itself makes the target ready, even when the source has no bits.
    t->m_ready = true;
    t->MarkChanged();
}

void Execute(CIGrTextureMod* mod) {
    CIGrTexture2dData* t = mod->target;
    ASSERT_TEXT(t, "a modification always has a target");
    ASSERT_TEXT(t->m_mods.Count() && t->m_mods[0] == mod, "m_linkTarget.data->m_modHead == this");
    ASSERT_TEXT(!mod->source || mod->source->m_mods[0] == mod,
                "!m_linkSource.data || (m_linkSource.data->m_modHead == this)");
    // Comes before the m_valid test because a copy does not build on the target's old contents and
    // sets m_valid itself.
    if (mod->type == MOD_COPY) {
        ExecuteCopy(t, mod->source);
        return;
    }
    // The record counts as done all the same: the caller frees it, and the changes behind it move
    // up.
    if (!t->m_valid)
        return;
    ASSERT_TEXT(t->m_flags & GR_TEXTURE_ENABLE_MODIFICATION,
                "m_flags & GR_TEXTURE_ENABLE_MODIFICATION");
    ASSERT_TEXT(!(t->m_flags & DDI_TEXTURE_RENDER_TARGET),
                "!(m_flags & DDI_TEXTURE_RENDER_TARGET)");
    switch (mod->type) {
        case MOD_ADJUST_COLOR:
            ExecuteAdjust(t, mod->color);
            return;
        case MOD_BLT:
            IGrTextureModBlt(t, mod->source, mod->destX, mod->destY, mod->rect[0], mod->rect[1],
                             mod->rect[2], mod->rect[3], mod->sourceLevel, mod->bltFlags);
            return;
        case MOD_REMOVE_LEVEL:
            ExecuteRemoveLevel(t, mod->notify != 0);
            return;
        case MOD_UNPACK:
            ExecuteUnpack(t, mod->variant);
            return;
        default:
            FATAL_SWITCH(m_modType);
    }
}

// Tells whether the record is the copy that will fill data. Such a target is not ready beforehand,
// and waiting for it to become so would block the copy for good.
bool CopyInto(const CIGrTextureMod* mod, const CIGrTexture2dData* data) {
    return mod->type == MOD_COPY && mod->target == data;
}

// Takes no reference on the source; TexModQueue does that.
CIGrTextureMod* NewMod(CIGrTexture2dData* target, CIGrTexture2dData* source, uint32_t type) {
    auto* mod = new CIGrTextureMod{};
    mod->target = target;
    mod->source = source;
    mod->type = type;
    return mod;
}

}  // namespace

uint32_t IGrTextureModBudgetUsed() {
    return s_modCount;
}

void IGrTextureModResetBudget() {
    s_modCount = 0;
}

// Switching the throttle off raises the limit to the largest value, which GrTextureIsThrottled
// recognises; the units already used stay counted.
void GrTextureSetThrottle(bool on) {
    s_modLimit = on ? GR_TEXTURE_THROTTLE_UNITS : 0xFFFFFFFF;
}

bool GrTextureIsThrottled() {
    return s_modLimit != 0xFFFFFFFF;
}

// Runs data's records from the front until the list is empty, a record is blocked or, unless
// forced, the budget is spent. It calls itself for the texture at a record's other end.
void IGrTextureModProcess(CIGrTexture2dData* data, bool force) {
    if (!data->m_mods.Count())
        return;
    if (!data->m_ready && !CopyInto(data->m_mods[0], data))
        return;
    if (!force && !BudgetLeft())
        return;
    // Free may drop the last other reference on data when data is a record's source, and the loop
    // goes on reading it.
    data->AddRef();
    while (data->m_mods.Count()) {
        if (!force && !BudgetLeft())
            break;
        CIGrTextureMod* mod = data->m_mods[0];
        // The texture at the other end of the record, whichever role data has; null for a change
        // without a source.
        CIGrTexture2dData* other = mod->target == data ? mod->source : mod->target;
        if (other) {
            bool head = other->m_mods.Count() && other->m_mods[0] == mod;
            if (!head && force) {
                // The other texture's earlier changes come first; a texture
                // needed now takes them along, or it would be drawn without
                // this change until a later frame's budget reaches it.
                const uint32_t before = other->m_mods.Count();
                other->AddRef();
                IGrTextureModProcess(other, true);
                // A changed count means that something ran over there. Without progress the loop
                // has to stop, or it would ask the same blocked texture forever.
                const bool moved = other->m_mods.Count() != before;
                other->Release();
                if (moved)
                    continue;  // the head may have run meanwhile: read it again
                break;
            }
            if (!head || !(other->m_ready || CopyInto(mod, other))) {
                // Only the other texture's unfinished file read holds the record back, so a forced
                // run completes the read and looks at the record again.
                if (force && head && other->m_file && other->m_file->IsReading() &&
                    !other->m_ready) {
                    other->CompleteRead();
                    continue;
                }
                break;
            }
            // Held past Free, which gives up the record's reference when other is the source.
            other->AddRef();
        }
        // Execute asserts that the record heads both lists, so it must run before Free takes it
        // out.
        Execute(mod);
        Free(mod);
        if (other) {
            // The record may have been holding up the other texture's next changes. That call can
            // reach data again, so the loop reads m_mods[0] afresh on each pass.
            IGrTextureModProcess(other, force);
            other->Release();
        }
    }
    if (!data->m_mods.Count())
        s_queued.Unlink(data);
    data->Release();
}

// Serves the listed textures from the front until the budget is spent or none is left that can
// move.
void IGrTextureModUpdate() {
    TList<CIGrTexture2dData> aside{&CIGrTexture2dData::m_modLink};
    while (CIGrTexture2dData* head = s_queued.Head()) {
        IGrTextureModProcess(head, false);
        if (!BudgetLeft())
            break;
        // Still at the front with budget left means blocked. Leaving it there would make the loop
        // try the same texture without end.
        if (s_queued.Head() == head)
            aside.LinkTail(head);  // blocked: out of the way of the others
    }
    // The blocked textures go back ahead of the rest, in reverse order: A and B set aside return
    // as B, A.
    while (CIGrTexture2dData* data = aside.Head())
        s_queued.LinkHead(data);
}

// Drops records from the newest backwards and stops at the first that still matters, so no
// remaining change loses one that it builds on. Records into data go without a look at its owners,
// so this is for data whose contents nobody needs any more.
void IGrTextureModDropStale(CIGrTexture2dData* data) {
    while (data->m_mods.Count()) {
        CIGrTextureMod* mod = data->m_mods.Top();
        if (mod->target != data) {
            CIGrTexture2dData* target = mod->target;
            // With data as the source, the record can go only if it is the target's newest change
            // and nobody owns the target.
            if (target->m_mods.Top() != mod || target->HasOwners())
                break;
        }
        Free(mod);
    }
}

// Drops whatever is queued, unrun, in either role, then takes data out of the dirty and queue
// lists so that neither keeps a pointer to it.
void IGrTextureModDestroy(CIGrTexture2dData* data) {
    while (data->m_mods.Count())
        Free(data->m_mods.Top());
    data->m_dirtyLink.Unlink();
    data->m_modLink.Unlink();
}

void IGrTextureModCopy(CIGrTexture2dData* target, CIGrTexture2dData* source) {
    // A source with queued changes has to finish them first, so that the copy shows them. Budget
    // plays no part, and the target's own queue is not looked at.
    if (source->m_ready && !source->m_mods.Count()) {
        ExecuteCopy(target, source);
        return;
    }
    TexModQueue(NewMod(target, source, MOD_COPY));
}

void IGrTextureModBlt(CIGrTexture2dData* t, CIGrTexture2dData* s, uint32_t destX, uint32_t destY,
                      uint32_t left, uint32_t top, uint32_t right, uint32_t bottom,
                      uint32_t sourceLevel, uint32_t bltFlags) {
    ASSERT_TEXT(t->m_ready, "m_ready");
    bool fresh = false;
    // The first write to a texture that has no storage yet creates it; fresh then has the whole
    // texture marked as changed instead of a rectangle.
    if (!t->m_bits) {
        t->m_bits = ImgMemAlloc(t->m_format, t->m_dims, t->m_levels, nullptr);
        fresh = true;
        // Compares the rectangle as passed in, before any clamping. The 0xFFFFFFFF edges of
        // GrTextureBlt therefore never match, and its new storage is cleared too.
        if (right - left != t->m_dims.x || bottom - top != t->m_dims.y) {
            for (uint32_t level = 0; level < t->m_levels; ++level)
                std::memset(t->m_bits[level], 0,
                            ImgCalcFormatLevelSize(t->m_format, t->m_dims, level));
        }
    }
    ASSERT_TEXT(s->m_ready, "source.m_ready");
    if (!s->m_valid || !s->m_bits) {
        // A failed file or a source never written: nothing to copy.
        if (fresh)
            t->MarkChanged();
        return;
    }
    if (!t->m_levels || sourceLevel >= s->m_levels) {
        LogMsg(LOG_ERROR, "ProcessBlt(): Level offset beyond available level data");
        return;
    }
    Coord2u destDims = t->m_dims;
    Coord2u sourceDims = ImgCalcLevelDims(s->m_dims, sourceLevel);
    // Everything is cut to fit: a 64 wide source at destX 96 of a 128 wide target has 32 columns
    // of room, so right becomes 32. The right > left test keeps an inverted rectangle from being
    // mistaken for a wide one by unsigned subtraction.
    destX = destX < destDims.x ? destX : destDims.x;
    destY = destY < destDims.y ? destY : destDims.y;
    right = right < sourceDims.x ? right : sourceDims.x;
    bottom = bottom < sourceDims.y ? bottom : sourceDims.y;
    if (right - left > destDims.x - destX && right > left)
        right = left + (destDims.x - destX);
    if (bottom - top > destDims.y - destY && bottom > top)
        bottom = top + (destDims.y - destY);
    if (left >= right || top >= bottom) {
        LogMsg(LOG_ERROR, "ProcessBlt(): Rectangle entirely outside bounds");
        if (fresh)
            t->MarkChanged();
        return;
    }
    // Levels both sides can share: a source of 7 levels read from level 2 offers 5, so a target of
    // 8 has 3 left to generate.
    uint32_t levels =
        s->m_levels - sourceLevel < t->m_levels ? s->m_levels - sourceLevel : t->m_levels;
    if (levels == 1 && t->m_levels > 1)
        IGrTexturePerfNote("ProcessBlt(): Mip level generation required");
    unsigned passes = 1;
    // Only a full-size blit at the origin can go level by level; others take the rectangle path
    // below.
    bool whole = destDims.x == sourceDims.x && destDims.y == sourceDims.y && left == 0 &&
                 top == 0 && right == sourceDims.x && bottom == sourceDims.y && destX == 0 &&
                 destY == 0;
    bool ok;
    if (whole) {
        ok = ImgBlt(t->m_bits, nullptr, t->m_format, nullptr, s->m_bits + sourceLevel, nullptr,
                    s->m_format, nullptr, destDims, levels, bltFlags, &passes);
        if (ok && levels < t->m_levels) {
            uint32_t made =
                ImgMipGenerate(t->m_bits, t->m_format, t->m_dims, nullptr, levels, t->m_levels);
            if (made < t->m_levels) {
                // The levels below cannot be made from these: the texture
                // keeps the ones it has, and the device sees it anew.
                t->m_bits = ImgMemSetLevelCount(t->m_bits, t->m_format, t->m_dims, made);
                t->m_levels = made;
                fresh = true;
            }
        }
    } else {
        ImgRect rect = {left, top, right, bottom};
        ok = ImgBltRect(t->m_bits, nullptr, t->m_format, {destX, destY}, destDims, nullptr,
                        s->m_bits + sourceLevel, nullptr, s->m_format, rect, sourceDims, nullptr,
                        t->m_levels, bltFlags, &passes);
    }
    if (ok && passes > 1)
        IGrTextureSlowBltNote("ProcessBlt()", s->m_format, t->m_format, bltFlags);
    // New storage or a changed level count needs more than a dirty rectangle. Otherwise destX 96
    // with columns 0 to 32 marks 96 to 128.
    if (fresh)
        t->MarkChanged();
    else if (sourceLevel)
        WholeDirty(t);
    else
        t->AddDirtyRect(destX, destY, destX + right - left, destY + bottom - top);
    // Only blending costs budget, judged by the source's full size and not by the rectangle: a
    // 128x32 source costs 10, a 64x64 one costs 1.
    if (bltFlags & GR_BLT_BLEND)
        s_modCount += (s->m_dims.x > 64 || s->m_dims.y > 64) ? 10 : 1;
}

// ---------------------------------------------------------------------------
// Public calls.

void GrTextureAdjustColor(HGrTexture texture, float brightness, float contrast, float hue,
                          float saturation, float value) {
    CIGrTexture2dData* t = Target(texture, "data.GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION");
    const float color[5] = {brightness, contrast, hue, saturation, value};
    // With something queued already the change must queue behind it, even if there is budget, or
    // it would overtake earlier changes.
    if (!t->m_mods.Count() && t->m_ready && BudgetLeft()) {
        if (t->m_valid)
            ExecuteAdjust(t, color);
        return;
    }
    CIGrTextureMod* mod = NewMod(t, nullptr, MOD_ADJUST_COLOR);
    std::memcpy(mod->color, color, sizeof(color));
    TexModQueue(mod);
}

void GrTextureBltRect(HGrTexture dest, const Coord2u& destPos, HGrTexture source,
                      const uint32_t sourceRect[4], uint32_t sourceLevel, uint32_t bltFlags) {
    CIGrTexture2dData* t = Target(dest, "destData.GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION");
    // Read after Target has made dest the sole owner of its data, so two handles that shared one
    // data object are separate by now.
    CIGrTexture* sourcePtr = IGrTextureFromHandle(HandleFrom(source));
    ASSERT_TEXT(IGrTextureGetType(sourcePtr) == DDI_TEXTURE_2D,
                "IGrTextureGetType(sourcePtr) == DDI_TEXTURE_2D");
    auto* s = static_cast<CIGrTexture2dData*>(sourcePtr->m_data);
    ASSERT_TEXT(t != s, "target != source");
    ASSERT_TEXT(!s->IsRenderTarget(), "!source || !source->IsRenderTarget()");
    if (!t->m_mods.Count() && !s->m_mods.Count() && t->m_ready && s->m_ready && BudgetLeft()) {
        // A source without bits has nothing to give, so the call ends here without queuing.
        if (t->m_valid && s->m_bits)
            IGrTextureModBlt(t, s, destPos.x, destPos.y, sourceRect[0], sourceRect[1],
                             sourceRect[2], sourceRect[3], sourceLevel, bltFlags);
        return;
    }
    CIGrTextureMod* mod = NewMod(t, s, MOD_BLT);
    mod->destX = destPos.x;
    mod->destY = destPos.y;
    std::memcpy(mod->rect, sourceRect, sizeof(mod->rect));
    mod->sourceLevel = sourceLevel;
    mod->bltFlags = bltFlags;
    TexModQueue(mod);
}

void GrTextureBlt(HGrTexture dest, const Coord2u& destPos, HGrTexture source, uint32_t bltFlags) {
    // The far edges are cut to the source's size when the blit runs, so a source still being read
    // needs no known size here.
    const uint32_t whole[4] = {0, 0, 0xFFFFFFFF, 0xFFFFFFFF};
    GrTextureBltRect(dest, destPos, source, whole, 0, bltFlags);
}

void GrTextureRemoveLevel(HGrTexture texture, bool notify) {
    CIGrTexture2dData* t = Target(texture, "data.GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION");
    // Leaves out the budget test the other calls make, as removing a level is not charged; a
    // queued removal still waits for budget in the pump.
    if (!t->m_mods.Count() && t->m_ready) {
        if (t->m_valid)
            ExecuteRemoveLevel(t, notify);
        return;
    }
    CIGrTextureMod* mod = NewMod(t, nullptr, MOD_REMOVE_LEVEL);
    mod->notify = notify;
    TexModQueue(mod);
}

// Any variant other than 0 selects the same alternative, since ExecuteUnpack passes it on as a
// bool.
void GrTextureUnpack(HGrTexture texture, uint32_t variant) {
    CIGrTexture2dData* t = Target(texture, "data.GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION");
    if (!t->m_mods.Count() && t->m_ready && BudgetLeft()) {
        if (t->m_valid)
            ExecuteUnpack(t, variant);
        return;
    }
    CIGrTextureMod* mod = NewMod(t, nullptr, MOD_UNPACK);
    mod->variant = variant;
    TexModQueue(mod);
}
