// Texture binding and the video-memory budget (see Dx9TextureBind.h for the
// invariants).
#include "Engine/Gr/Dx9/Dx9TextureBind.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Texture.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Candidates of the budget step, kept between frames (one thread drives
// the back end).
std::vector<DxTexture*> s_candidates;

// Counts a texture's bytes in the frame's total the first time the frame
// uses it; false when it was already used in this frame.
bool MarkUsed(DxTexture* texture) {
    DxContext* context = texture->context;
    bool first = texture->lastUseFrame != context->frame;
    if (first) {
        texture->lastUseFrame = context->frame;
        // Summed in 64 bits and held at the 32-bit maximum, so a heavy frame reads as full rather
        // than wrapping to a small demand.
        const uint64_t sum = uint64_t(context->frameResourceMemory) + texture->bytes;
        context->frameResourceMemory = uint32_t(std::min<uint64_t>(sum, 0xFFFFFFFF));
    }
    // Done on repeated uses too, so the list order follows the latest use and not the first one of
    // the frame.
    Dx9TexTouch(texture);
    return first;
}

// Tells whether the budget step may change this texture's detail: used in the current frame, not
// exempt by its flags, and in the managed pool, the one pool for which Direct3D honours SetLOD.
bool Budgeted(const DxTexture* texture) {
    return texture->lastUseFrame == texture->context->frame &&
           !(texture->flags & (DX9_TEXTURE_NEVER_REDUCED | DX9_TEXTURE_ONE_LEVEL)) &&
           texture->pool == D3DPOOL_MANAGED;
}

// Device and cache change together. If the cached id stayed, a later bind of the same id would be
// skipped and the stage would sample nothing.
void ClearStage(DxContext* context, uint32_t stage) {
    DX9_CHECK(context->d3dDevice->SetTexture(stage, nullptr));
    context->texStageIds[stage] = DDI_INVALID_ID;
}

}  // namespace

void Dx9TexSetStages(DxContext* context, uint32_t samplerCount, const uint32_t* textureIds,
                     float priority) {
    ASSERT_TEXT(samplerCount <= SHADER_MAX_STAGES, "samplerCount <= SHADER_MAX_STAGES");
    if (!context->d3dDevice)
        return;
    // Stages beyond the old count hold stale ids, so they are marked empty before the loops below
    // compare against them.
    while (context->texStageCount < samplerCount)
        context->texStageIds[context->texStageCount++] = DDI_INVALID_ID;
    for (uint32_t stage = context->texStageCount; stage-- > 0;) {
        // The stage number is tested first because textureIds has just samplerCount entries.
        bool none = stage >= samplerCount || textureIds[stage] == DDI_INVALID_ID;
        if (none && context->texStageIds[stage] != DDI_INVALID_ID)
            ClearStage(context, stage);
    }
    for (uint32_t stage = samplerCount; stage-- > 0;) {
        const uint32_t id = textureIds[stage];
        // A stage that already holds the id is left alone altogether: no device call, no move on
        // the list and no change of priority.
        if (id == DDI_INVALID_ID || id == context->texStageIds[stage])
            continue;
        DxTexture* texture = Dx9TexGet(context, id);
        IDirect3DBaseTexture9* base = texture ? texture->Base() : nullptr;
        if (texture) {
            // The first use in a frame replaces the priority left from an earlier frame; further
            // uses keep the smallest, so one important draw is enough to protect the texture.
            if (MarkUsed(texture))
                texture->priority = priority;
            else
                texture->priority = std::min(texture->priority, priority);
        }
        // A texture without a device texture leaves the stage clear rather
        // than sampling whatever it held.
        DX9_CHECK(context->d3dDevice->SetTexture(stage, base));
        // Recorded even when the device got null, so a texture that could not be made is not
        // looked up again for each draw.
        context->texStageIds[stage] = id;
    }
}

void Dx9TexUnbindAll(DxContext* context) {
    for (uint32_t stage = context->texStageCount; stage-- > 0;)
        if (context->texStageIds[stage] != DDI_INVALID_ID)
            ClearStage(context, stage);
    context->texStageCount = 0;
}

// The words after the header form a bit set of texture ids, and each set bit makes its texture
// exist and counts it as used. Bit 5 of word 2 is id 69.
uint32_t Dx9TexMakeResident(DxContext* context, const DdiCmdTextureReferences* cmd) {
    // Widened to 64 bits so that a huge word count cannot wrap and slip past the size check.
    const uint64_t bytes = sizeof(*cmd) + uint64_t(cmd->wordCount) * 4;
    if (cmd->hdr.bytes < bytes || uint64_t(cmd->wordCount) * 32 > DX9_MAX_TEXTURE_IDS) {
        LogMsg(LOG_ERROR, "Direct3D9: texture references of %u words in %u bytes refused",
               cmd->wordCount, cmd->hdr.bytes);
        return DDI_RESULT_FAILED;
    }
    if (context->texArray.size() < size_t(cmd->wordCount) * 32 + 1)
        context->texArray.resize(size_t(cmd->wordCount) * 32 + 1, nullptr);
    const auto* words = reinterpret_cast<const uint8_t*>(cmd + 1);
    for (uint32_t w = 0; w < cmd->wordCount; ++w) {
        uint32_t word;
        // Copied bytewise, so the payload needs no particular alignment.
        std::memcpy(&word, words + 4 * size_t(w), sizeof(word));
        for (uint32_t bit = 32; bit-- > 0;)
            if (word & (1u << bit))
                if (DxTexture* texture = Dx9TexGet(context, 32 * w + bit))
                    // First use this frame: the frame's draws set its priority.
                    if (MarkUsed(texture))
                        texture->priority = std::numeric_limits<float>::infinity();
    }
    return DDI_RESULT_OK;
}

// Returns 1 if the level changed and 0 if the texture is exempt or already there. It keeps lod,
// bytes and texRaisedCount in agreement, so changes of detail after creation should go through it.
uint32_t Dx9TexSetLod(DxTexture* texture, uint32_t lod) {
    IDirect3DBaseTexture9* base = texture->Base();
    if (!base || (texture->flags & DX9_TEXTURE_NEVER_REDUCED) || texture->pool != D3DPOOL_MANAGED ||
        (texture->width <= 4 && texture->height <= 4))
        return 0;
    // Keeps at least the smallest level: asking for level 9 of a five-level texture gives 4.
    lod = std::min(lod, texture->levels - 1);
    if (lod == texture->lod)
        return 0;
    DxContext* context = texture->context;
    // Must be read before lod is overwritten, as the count moves only when the texture crosses the
    // global setting.
    const bool wasRaised = texture->lod > context->texLodReduction;
    texture->lod = lod;
    base->SetLOD(lod);
    const bool raised = lod > context->texLodReduction;
    if (raised && !wasRaised)
        ++context->texRaisedCount;
    else if (wasRaised && !raised)
        --context->texRaisedCount;
    texture->bytes = Dx9TexBytes(texture, lod);
    return 1;
}

void Dx9TexSetLodReduction(DxContext* context, uint32_t levels) {
    if (levels == context->texLodReduction)
        return;
    // Recount against the new setting, then (on a live device) move every
    // texture to it.
    context->texLodReduction = levels;
    // Raised is relative to the setting, so the old count means nothing now. Recounting before the
    // loop below lets Dx9TexSetLod adjust it correctly.
    context->texRaisedCount = 0;
    for (DxTexture* texture = context->texHead; texture; texture = texture->next)
        if (texture->lod > levels)
            ++context->texRaisedCount;
    if (context->devLost || !context->d3dDevice)
        return;
    for (DxTexture* texture = context->texHead; texture; texture = texture->next) {
        const bool oneLess = levels && (texture->flags & DX9_TEXTURE_REDUCE_ONE_LESS);
        // The test of levels in oneLess keeps a setting of 0 from wrapping to a huge level.
        Dx9TexSetLod(texture, oneLess ? levels - 1 : levels);
    }
}

void Dx9TexBudget(DxContext* context, uint32_t surfaceBytes) {
    const uint64_t budget = context->device.videoMemory;
    uint64_t demand = uint64_t(context->frameResourceMemory) + surfaceBytes;
    // No budget is known, or surfaces alone take seven eighths of it, and shrinking textures could
    // not help. With a budget of 64 MB the limit is 56 MB.
    if (!budget || surfaceBytes >= budget * 7 / 8)
        return;
    std::vector<DxTexture*>& candidates = s_candidates;
    candidates.clear();
    if (demand > budget) {
        context->texLastOverBudgetFrame = context->frame;
        for (DxTexture* texture = context->texHead; texture; texture = texture->next)
            if (Budgeted(texture) && texture->lod != texture->levels - 1)
                candidates.push_back(texture);
        // The most detailed textures lose a level first, and among equals those with the largest
        // priority value, which puts textures no draw used at the front.
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const DxTexture* a, const DxTexture* b) {
                             if (a->lod != b->lod)
                                 return a->lod < b->lod;
                             return a->priority > b->priority;
                         });
        uint32_t reduced = 0;
        for (DxTexture* texture : candidates) {
            if (demand <= budget || reduced == DX9_TEX_REDUCE_PER_FRAME)
                break;
            const uint32_t old = texture->bytes;
            if (Dx9TexSetLod(texture, texture->lod + 1)) {
                // Demand falls by the estimated saving, so the loop stops as soon as the frame
                // would fit or the per-frame limit is reached.
                demand -= old - texture->bytes;
                ++reduced;
            }
        }
        return;
    }
    const uint64_t room = budget > DX9_TEX_RESTORE_ROOM ? budget - DX9_TEX_RESTORE_ROOM : 0;
    // Detail returns only when something is raised, enough frames have passed within budget and
    // spare room remains. The margin keeps a restored level from pushing the next frame straight
    // back over. The unsigned difference stays right when the frame counter wraps.
    if (!context->texRaisedCount ||
        uint32_t(context->frame - context->texLastOverBudgetFrame) <= DX9_TEX_CALM_FRAMES ||
        demand >= room)
        return;
    // Being above the global reduction also guarantees that lod is at least 1, so the subtraction
    // below cannot wrap.
    for (DxTexture* texture = context->texHead; texture; texture = texture->next)
        if (Budgeted(texture) && texture->lod > context->texLodReduction)
            candidates.push_back(texture);
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const DxTexture* a, const DxTexture* b) {
                         if (a->lod != b->lod)
                             return a->lod > b->lod;
                         return a->priority < b->priority;
                     });
    for (DxTexture* texture : candidates) {
        const uint64_t old = texture->bytes;
        const uint64_t grown = Dx9TexBytes(texture, texture->lod - 1);
        // At most one texture regains one level per call. A candidate that would not fit is passed
        // over, and a smaller one later in the order may still be taken.
        if (demand + grown - old < room && Dx9TexSetLod(texture, texture->lod - 1))
            break;
    }
}
