// Textures of the Direct3D 9 back end (see Dx9Texture.h for the
// invariants).
#include "Engine/Gr/Dx9/Dx9Texture.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/BackEnd/GrBackEnd.h"
#include "Engine/Gr/Dx9/Dx9Adapter.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Buffer.h"
#include "Engine/Gr/Dx9/Dx9Compat.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Dx9Frame.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <vector>

namespace {

// The core asks for at most this many candidates; a longer list is a fault
// of its own.
constexpr uint32_t MAX_CANDIDATES = 64;
constexpr uint32_t CUBE_FACES = 6;

// A core pixel format is the direct index into this table, so the rows must stay in the order of
// the core's format numbers. D3DFMT_UNKNOWN marks a core format with no Direct3D counterpart; the
// probe skips such a row, its bit stays clear in both masks, and ChooseFormat therefore cannot
// pick it.
struct FormatRow {
    D3DFORMAT d3d;
    bool alpha;  // counts as a render target with alpha
};

constexpr FormatRow FORMATS[GR_FORMATS] = {
    {D3DFMT_A8R8G8B8, true},  {D3DFMT_X8R8G8B8, false}, {D3DFMT_A4R4G4B4, true},
    {D3DFMT_A1R5G5B5, true},  {D3DFMT_R8G8B8, false},   {D3DFMT_R5G6B5, false},
    {D3DFMT_X1R5G5B5, false}, {D3DFMT_R32F, false},     {D3DFMT_A8L8, true},
    {D3DFMT_A4L4, true},      {D3DFMT_UNKNOWN, false},  {D3DFMT_L8, false},
    {D3DFMT_A8, true},        {D3DFMT_UNKNOWN, false},  {D3DFMT_V8U8, false},
    {D3DFMT_DXT1, true},      {D3DFMT_DXT2, true},      {D3DFMT_DXT3, true},
    {D3DFMT_DXT4, true},      {D3DFMT_DXT5, true},      {D3DFMT_UNKNOWN, false},
    {D3DFMT_DXT5, false},     {D3DFMT_DXT5, false},     {D3DFMT_INTZ, false},
    {D3DFMT_UNKNOWN, false},  {D3DFMT_UNKNOWN, false},  {D3DFMT_UNKNOWN, false},
};

const DdiCallbacks& TextureCb() {
    return Dx9DdiCallbacks();
}

// Puts the texture at the most recently used end. It must not be on the list already, since its
// old links are overwritten without repairing the neighbours.
void ListAppend(DxContext* context, DxTexture* texture) {
    texture->next = nullptr;
    texture->prev = context->texTail;
    if (context->texTail)
        context->texTail->next = texture;
    else
        context->texHead = texture;
    context->texTail = texture;
}

// Takes the texture off the list by redirecting whatever pointed at it: the neighbour's link where
// there is one, otherwise the context's head or tail. A sole element thus leaves both head and
// tail null.
void ListRemove(DxContext* context, DxTexture* texture) {
    (texture->prev ? texture->prev->next : context->texHead) = texture->next;
    (texture->next ? texture->next->prev : context->texTail) = texture->prev;
    texture->prev = texture->next = nullptr;
}

// Drops the device objects but leaves the DxTexture in the table and on the list. Nulling the
// pointers matters as much as releasing them: a null Base() is how Dx9TexRestore recognises a
// texture to be made again, and it keeps a later Destroy from releasing twice.
void ReleaseDevice(DxTexture* texture) {
    if (texture->plane)
        texture->plane->Release();
    if (texture->cube)
        texture->cube->Release();
    if (texture->staging)
        texture->staging->Release();
    texture->plane = nullptr;
    texture->cube = nullptr;
    texture->staging = nullptr;
}

// Makes texArray long enough to index with the id; new slots are null, meaning no object yet. Id 5
// on an empty table gives six slots. The limit is checked before the resize, so a wild id cannot
// cause a huge allocation.
bool GrowTo(DxContext* context, uint32_t textureId) {
    if (textureId >= DX9_MAX_TEXTURE_IDS) {
        LOG_THROTTLED(LOG_ERROR, "Direct3D9: texture id %u refused", textureId);
        return false;
    }
    if (context->texArray.size() <= textureId)
        context->texArray.resize(size_t(textureId) + 1, nullptr);
    return true;
}

// The first candidate the adapter takes, or GR_FORMATS.
uint32_t ChooseFormat(const DxContext* context, const DxTexture* texture) {
    // Sampled textures and render targets are probed separately, so the usage decides which mask
    // the candidates are tested against. The flags must already have been read by Describe.
    const uint32_t mask = texture->IsRenderTarget() ? context->texSupportedRenderTargets
                                                    : context->texSupportedFormats;
    const bool noDxt1 = (texture->flags & DX9_TEXTURE_NO_DXT1) &&
                        (context->device.compatFlags & DX9_COMPAT_NO_DXT1_FOR_FLAGGED);
    for (uint32_t attempt = 0; attempt < MAX_CANDIDATES; ++attempt) {
        uint32_t format = GR_FORMATS, bits = 0;
        // A false return ends the core's list, while an unusable candidate further down merely
        // moves on to the next attempt.
        if (!TextureCb().TextureGetFormat(texture->id, attempt, &format, &bits))
            break;
        // The range test has to precede the shift below and the later use of the format as an
        // index into FORMATS.
        if (format >= GR_FORMATS || (noDxt1 && format == GR_FORMAT_DXT1))
            continue;
        if (mask & (1u << format))
            return format;
    }
    return GR_FORMATS;
}

// Stores the result in plane or cube according to the type, so that one of the two at most is set
// and Base() finds it. A cube takes its edge from width and ignores height.
HRESULT CreateDeviceTexture(DxContext* context, DxTexture* texture, uint32_t width, uint32_t height,
                            uint32_t levels, uint32_t usage, D3DFORMAT format) {
    IDirect3DDevice9* device = context->d3dDevice;
    if (texture->type == DDI_TEXTURE_CUBE)
        return device->CreateCubeTexture(width, levels, usage, format, texture->pool,
                                         &texture->cube, nullptr);
    return device->CreateTexture(width, height, levels, usage, format, texture->pool,
                                 &texture->plane, nullptr);
}

// The part of the creation that reads the core's description: type, size,
// levels and flags, checked before they size anything.
bool Describe(DxContext* context, DxTexture* texture) {
    texture->type = TextureCb().TextureGetType(texture->id);
    Coord2u dims{};
    uint32_t levels = 0;
    TextureCb().TextureGetDesc(texture->id, &dims, &levels, &texture->flags);
    if (texture->type != DDI_TEXTURE_2D && texture->type != DDI_TEXTURE_CUBE) {
        LogMsg(LOG_ERROR, "Direct3D9: texture %u of type %u refused", texture->id, texture->type);
        // The placeholder needs a type that CreateDeviceTexture and Dx9TexGetSurface can handle,
        // so an unknown one becomes 2-D.
        texture->type = DDI_TEXTURE_2D;
        return false;
    }
    const Dx9AdapterRecord& device = context->device;
    // A reported limit of zero means the device gave none, and the fixed maximum stands in.
    uint32_t maxWidth = device.textureMaxWidth ? device.textureMaxWidth : DX9_TEXTURE_MAX_SIDE;
    uint32_t maxHeight = device.textureMaxHeight ? device.textureMaxHeight : DX9_TEXTURE_MAX_SIDE;
    // Cube faces are square, so the core's height is overridden before the size check and before
    // the level count is worked out.
    if (texture->type == DDI_TEXTURE_CUBE)
        dims.y = dims.x;
    // Refusing zero sides here also protects the clamp below: the bit width of 0 is 0, which would
    // put its upper bound under its lower bound of 1.
    if (!dims.x || !dims.y || dims.x > maxWidth || dims.y > maxHeight) {
        LogMsg(LOG_ERROR, "Direct3D9: texture %u of %u x %u refused", texture->id, dims.x, dims.y);
        return false;
    }
    texture->width = dims.x;
    texture->height = dims.y;
    // The bit width of the longer side is the length of the full mip chain. For 256 x 64 it is 9,
    // for the sides 256, 128 and so on down to 1. A level count of 0 from the core becomes 1, and
    // 12 becomes 9.
    const auto most = uint32_t(std::bit_width(std::max(dims.x, dims.y)));
    texture->levels = std::clamp(levels, 1u, most);
    if (texture->type == DDI_TEXTURE_CUBE && !(device.caps & DX9_CAPS_CUBE_MIPMAP))
        texture->levels = 1;
    return true;
}

// The slot of the id must exist and be empty, which Dx9TexGet ensures through GrowTo and
// Dx9TexRestore by destroying first. After the two early returns the object is registered even if
// the device refuses it, so that a failed texture is not attempted again at each lookup.
DxTexture* Create(DxContext* context, uint32_t textureId) {
    ASSERT_TEXT(!context->texArray[textureId], "!context->texArray[textureId]");
    if (!context->d3dDevice)
        return nullptr;
    if (TextureCb().TextureIsValid && !TextureCb().TextureIsValid(textureId)) {
        LOG_THROTTLED(LOG_ERROR, "Direct3D9: texture %u is not known to the core", textureId);
        return nullptr;
    }
    auto* texture = new DxTexture;
    texture->context = context;
    // Infinity is the neutral start for the minimum taken in Dx9TexSetStages: the first draw's
    // priority replaces it. A texture no draw has used sorts as the first to lose detail.
    texture->priority = std::numeric_limits<float>::infinity();
    texture->format = GR_FORMATS;
    texture->lastUseFrame = context->frame;
    texture->id = textureId;
    texture->width = texture->height = 4;
    const bool described = Describe(context, texture);
    if (described)
        texture->format = ChooseFormat(context, texture);
    IDirect3DDevice9* device = context->d3dDevice;

    if (texture->format != GR_FORMATS) {
        texture->bitsPerPixel = ImgFmtGetBitCount(texture->format);
        const D3DFORMAT format = FORMATS[texture->format].d3d;
        uint32_t usage = 0;
        // Direct3D 9 accepts render-target and depth-stencil usage in the default pool alone.
        // Other textures keep the managed pool, whose system-memory copy lets them survive a
        // reset.
        if (texture->IsRenderTarget()) {
            texture->pool = D3DPOOL_DEFAULT;
            usage =
                texture->format == GR_FORMAT_INTZ ? D3DUSAGE_DEPTHSTENCIL : D3DUSAGE_RENDERTARGET;
        }
        HRESULT result = CreateDeviceTexture(context, texture, texture->width, texture->height,
                                             texture->levels, usage, format);
        // The retry is limited to render targets because they need default-pool memory at once,
        // whereas the runtime pages managed textures in and out by itself.
        if (FAILED(result) && texture->IsRenderTarget()) {
            // Room in video memory: the managed pool first, then every
            // buffer unless a batch draws from them.
            device->EvictManagedResources();
            if (!context->drawInBatch)
                Dx9BufferDestroyAll(context);
            result = CreateDeviceTexture(context, texture, texture->width, texture->height,
                                         texture->levels, usage, format);
        }
        if (FAILED(result)) {
            LogMsg(LOG_ERROR,
                   "Direct3D9: texture %u (%u x %u, %u levels, format %u) refused: 0x%08x",
                   textureId, texture->width, texture->height, texture->levels, texture->format,
                   unsigned(result));
            // The object lives on without a device texture. Stages that ask for it are set to
            // null, and Dx9TexRestore tries to make it again after the next reset.
            texture->plane = nullptr;
            texture->cube = nullptr;
        }
        // A new texture starts at the global reduction so that it matches those already moved by
        // Dx9TexSetLodReduction. Textures of at most 4 x 4 are left whole.
        const uint32_t r = context->texLodReduction;
        IDirect3DBaseTexture9* base = texture->Base();
        if (base && r && texture->pool == D3DPOOL_MANAGED &&
            !(texture->flags & DX9_TEXTURE_NEVER_REDUCED) &&
            (texture->width > 4 || texture->height > 4)) {
            // The subtraction cannot wrap, since this branch requires r to be nonzero. With r = 2
            // a flagged texture starts at level 1 and others at level 2; a texture of two levels
            // is held at level 1 in both cases.
            const uint32_t wanted = (texture->flags & DX9_TEXTURE_REDUCE_ONE_LESS) ? r - 1 : r;
            texture->lod = std::min(wanted, texture->levels - 1);
            base->SetLOD(texture->lod);
        }
        // Render targets get their content from drawing, so the core has no data to blit into
        // them.
        if (base && !texture->IsRenderTarget()) {
            Dx9TexFill(texture);
            // The bits may be released only after the fill, which reads them through the core's
            // blit callbacks. The callback is optional and therefore tested.
            if ((texture->flags & DDI_TEXTURE_TRANSFER_DEVICE) && TextureCb().TextureReleaseBits)
                TextureCb().TextureReleaseBits(textureId);
        }
    } else {
        if (described)
            LogMsg(LOG_ERROR, "Direct3D9: texture %u offers no format this device takes",
                   textureId);
        // Drawn as a 4 x 4 stand-in that is never filled, never a target.
        texture->flags &= ~DDI_TEXTURE_RENDER_TARGET;
        // Keeps the recorded chain in step with the single level created below, as levels bounds
        // the lod and the lock loops.
        texture->levels = 1;
        HRESULT result = CreateDeviceTexture(context, texture, 4, 4, 1, 0, D3DFMT_A4R4G4B4);
        if (FAILED(result)) {
            texture->plane = nullptr;
            texture->cube = nullptr;
        }
    }
    // Must follow the choice of lod, because the estimate counts from that level down. A
    // placeholder has 0 bits per pixel and so adds nothing to the budget.
    texture->bytes = Dx9TexBytes(texture, texture->lod);
    context->texArray[textureId] = texture;
    ListAppend(context, texture);
    if (TextureCb().IdMarkResident)
        TextureCb().IdMarkResident(context->deviceId, DDI_ID_TEXTURE, textureId);
    return texture;
}

// Undoes Create in an order that leaves no reference behind: table slot, raised count, sampler
// stages, device objects, list links and last the memory. The caller's pointer is dead afterwards.
void Destroy(DxTexture* texture) {
    DxContext* context = texture->context;
    ASSERT_TEXT(texture == context->texArray[texture->id],
                "this == m_context->texArray[m_textureId]");
    context->texArray[texture->id] = nullptr;
    // The count covers textures reduced beyond the global setting. Dx9TexBudget reads it to decide
    // whether any detail can be given back, so a raised texture has to be subtracted as it goes.
    if (texture->lod > context->texLodReduction)
        --context->texRaisedCount;
    // A stage left holding the texture would be skipped as unchanged when
    // the id is bound again, and sample what was freed.
    for (uint32_t stage = 0; stage < context->texStageCount; ++stage) {
        if (context->texStageIds[stage] != texture->id)
            continue;
        // A texture without a device texture was bound as null, so there is nothing to take off
        // the device; the cached id is still cleared.
        if (context->d3dDevice && texture->Base())
            context->d3dDevice->SetTexture(stage, nullptr);
        context->texStageIds[stage] = DDI_INVALID_ID;
    }
    ReleaseDevice(texture);
    ListRemove(context, texture);
    delete texture;
}

}  // namespace

// Needs a device texture in plane or cube, since whichever is not a cube is locked through plane.
// Levels are handled one at a time, so a failure in one leaves the others filled.
void Dx9TexFill(DxTexture* texture) {
    const uint32_t faces = texture->type == DDI_TEXTURE_CUBE ? CUBE_FACES : 1;
    for (uint32_t face = 0; face < faces; ++face) {
        for (uint32_t level = 0; level < texture->levels; ++level) {
            D3DLOCKED_RECT locked{};
            // The Direct3D face constants run from 0 to 5, which allows the plain index to be
            // cast.
            const auto cubeFace = D3DCUBEMAP_FACES(face);
            HRESULT result = texture->cube
                                 ? texture->cube->LockRect(cubeFace, level, &locked, nullptr, 0)
                                 : texture->plane->LockRect(level, &locked, nullptr, 0);
            if (FAILED(result) || !locked.pBits || locked.Pitch <= 0) {
                LOG_THROTTLED(LOG_ERROR, "Direct3D9: texture %u level %u could not be locked",
                              texture->id, level);
                continue;
            }
            bool filled =
                texture->cube
                    ? TextureCb().TextureCubeBlt(texture->id, face, locked.pBits, texture->format,
                                                 uint32_t(locked.Pitch), level)
                    : TextureCb().TextureBlt(texture->id, locked.pBits, texture->format,
                                             uint32_t(locked.Pitch), level);
            // The level was locked successfully, so it goes on to the unlock below even when the
            // core could not supply its data.
            if (!filled)
                LOG_THROTTLED(LOG_ERROR, "Direct3D9: texture %u level %u could not be read",
                              texture->id, level);
            if (texture->cube)
                texture->cube->UnlockRect(cubeFace, level);
            else
                texture->plane->UnlockRect(level);
        }
    }
}

// The estimate is computed in 64 bits and held at the 32-bit maximum, so an oversized result
// cannot wrap round to a small one and hide from the budget.
uint32_t Dx9TexBytes(const DxTexture* texture, uint32_t lod) {
    uint64_t bytes = Dx9TexBytesAtLod(texture->width, texture->height, texture->levels,
                                      texture->bitsPerPixel, lod);
    return uint32_t(std::min<uint64_t>(bytes, 0xFFFFFFFF));
}

// Asks the runtime about each mapped format in the current display mode and rebuilds both masks
// and the three capability bits. It has to run before textures are created, because ChooseFormat
// trusts the masks; Dx9TexRestore therefore calls it first.
void Dx9TexProbeFormats(DxContext* context) {
    IDirect3D9* d3d = Dx9BindGetDirect3D();
    ASSERT_TEXT(d3d, "d3d");
    IDirect3DDevice9* device = context->d3dDevice;
    IDirect3DSurface9* depthBuffer = nullptr;
    DX9_CHECK(device->GetDepthStencilSurface(&depthBuffer));
    ASSERT_TEXT(depthBuffer, "depthBuffer");
    D3DSURFACE_DESC depthDesc{};
    DX9_CHECK(depthBuffer->GetDesc(&depthDesc));
    // GetDepthStencilSurface added a reference. Keeping it would hold a default-pool surface and
    // make the next device reset fail.
    depthBuffer->Release();

    // The bits are set again below by whichever formats pass, so results from before a reset must
    // not linger.
    context->device.caps &=
        ~(DX9_CAPS_TARGET_TEXTURES | DX9_CAPS_TARGET_ALPHA | DX9_CAPS_DEPTH_TEXTURES);
    context->texSupportedFormats = context->texSupportedRenderTargets = 0;
    D3DDISPLAYMODE mode{};
    DX9_CHECK(device->GetDisplayMode(0, &mode));
    const uint32_t adapter = context->device.ordinal;
    const auto type = D3DDEVTYPE(context->device.deviceType);
    const uint32_t compat = context->device.compatFlags;
    // The runtime answers yes or no; anything else is a broken runtime.
    auto check = [](HRESULT result) {
        ASSERT_TEXT(result == D3D_OK || result == D3DERR_NOTAVAILABLE,
                    "(result == D3D_OK) || (result == D3DERR_NOTAVAILABLE)");
        return result == D3D_OK;
    };
    for (uint32_t format = 0; format < GR_FORMATS; ++format) {
        const FormatRow& row = FORMATS[format];
        if (row.d3d == D3DFMT_UNKNOWN)
            continue;
        // The skip comes before both queries, so these formats are ruled out as render targets as
        // well as sampled textures.
        if ((compat & DX9_COMPAT_NO_32BIT_TEXTURES) &&
            (format == GR_FORMAT_ARGB8888 || format == GR_FORMAT_XRGB8888 ||
             format == GR_FORMAT_RGB888))
            continue;
        if (check(d3d->CheckDeviceFormat(adapter, type, mode.Format, 0, D3DRTYPE_TEXTURE, row.d3d)))
            context->texSupportedFormats |= 1u << format;
        if (compat & DX9_COMPAT_NO_RENDER_TARGET_TEXTURES)
            continue;
        // INTZ is a depth format, so it is asked for with depth-stencil usage and recorded in the
        // render-target mask, where ChooseFormat looks for textures carrying the target flag. The
        // colour-target test below does not apply to it.
        if (format == GR_FORMAT_INTZ) {
            if (check(d3d->CheckDeviceFormat(adapter, type, mode.Format, D3DUSAGE_DEPTHSTENCIL,
                                             D3DRTYPE_TEXTURE, row.d3d))) {
                context->device.caps |= DX9_CAPS_DEPTH_TEXTURES;
                context->texSupportedRenderTargets |= 1u << format;
            }
            continue;
        }
        // A colour format counts as a target only if it also works together with the device's
        // present depth buffer, as draws into a texture may keep using that buffer.
        if (check(d3d->CheckDeviceFormat(adapter, type, mode.Format, D3DUSAGE_RENDERTARGET,
                                         D3DRTYPE_TEXTURE, row.d3d)) &&
            check(d3d->CheckDepthStencilMatch(adapter, type, mode.Format, row.d3d,
                                              depthDesc.Format))) {
            context->texSupportedRenderTargets |= 1u << format;
            context->device.caps |= DX9_CAPS_TARGET_TEXTURES;
            if (row.alpha)
                context->device.caps |= DX9_CAPS_TARGET_ALPHA;
        }
    }
}

DxTexture* Dx9TexFind(const DxContext* context, uint32_t textureId) {
    return textureId < context->texArray.size() ? context->texArray[textureId] : nullptr;
}

// Returns the existing object even if its device texture is null, so callers must test Base(),
// plane or cube before using it.
DxTexture* Dx9TexGet(DxContext* context, uint32_t textureId) {
    if (!GrowTo(context, textureId))
        return nullptr;
    if (DxTexture* texture = context->texArray[textureId])
        return texture;
    return Create(context, textureId);
}

// The early return saves relinking a texture that is already the most recent, the common case when
// consecutive draws share it.
void Dx9TexTouch(DxTexture* texture) {
    DxContext* context = texture->context;
    if (context->texTail == texture)
        return;
    ListRemove(context, texture);
    ListAppend(context, texture);
}

void Dx9TexRelease(DxContext* context, uint32_t textureId) {
    DxTexture* texture = Dx9TexFind(context, textureId);
    if (!texture)
        return;
    // The switch to the back buffer has to happen before Destroy, while the texture object and its
    // surfaces still exist.
    if (textureId == Dx9FrameGetRenderTarget(context)) {
        // The core lets go of the target it draws into: draws go to the back
        // buffer from here on.
        LogMsg(LOG_ERROR, "Direct3D9: texture %u is released while it is the render target",
               textureId);
        DdiCmdSetRenderTarget back{};
        back.colorId = back.depthId = DDI_INVALID_ID;
        back.useDepthBuffer = 1;
        // If the switch itself fails, the record is cleared by hand so that it does not go on
        // naming an id whose texture is about to be freed.
        if (Dx9FrameSetRenderTarget(context, &back) != DDI_RESULT_OK)
            context->devRenderTarget = DDI_INVALID_ID;
    }
    Destroy(texture);
}

void Dx9TexReleaseAll(DxContext* context, bool destroy) {
    // With a stage count of zero, the loop in Destroy finds no stage to clear. The next
    // Dx9TexSetStages grows the count again from zero and marks the stages empty as it does.
    context->texStageCount = 0;
    if (destroy) {
        while (context->texHead)
            // Destroy unlinks the texture (texHead moves on) before it frees it.
            // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDelete)
            Destroy(context->texHead);
        context->texArray.clear();
        context->texArray.shrink_to_fit();
        return;
    }
    // Direct3D 9 refuses to reset a device while default-pool resources exist. Managed textures
    // are kept with their contents, and the emptied objects stay on the list for Dx9TexRestore to
    // find.
    for (DxTexture* texture = context->texHead; texture; texture = texture->next)
        if (texture->pool == D3DPOOL_DEFAULT)
            ReleaseDevice(texture);
}

void Dx9TexRestore(DxContext* context) {
    Dx9TexProbeFormats(context);
    // The textures are gathered first because Destroy and Create below unlink and append list
    // entries, which would upset a direct walk of the list.
    std::vector<DxTexture*> lost;
    for (DxTexture* texture = context->texHead; texture; texture = texture->next)
        if (!texture->Base())
            lost.push_back(texture);
    // Default-pool targets go first, while video memory is least crowded. Among equals the larger
    // comes first, and the stable sort keeps the list's order for ties.
    std::stable_sort(lost.begin(), lost.end(), [](const DxTexture* a, const DxTexture* b) {
        if (a->IsRenderTarget() != b->IsRenderTarget())
            return a->IsRenderTarget();
        const bool depthA = a->flags & DX9_TEXTURE_DEPTH, depthB = b->flags & DX9_TEXTURE_DEPTH;
        if (depthA != depthB)
            return depthA;
        return a->bytes > b->bytes;
    });
    for (DxTexture* texture : lost) {
        // The id is copied out because Destroy frees the object that holds it. Create then asks
        // the core for the description afresh, so size, flags and format may differ from before
        // the reset.
        const uint32_t textureId = texture->id;
        Destroy(texture);
        Create(context, textureId);
    }
}

uint32_t Dx9TexGetDims(const DxContext* context, uint32_t textureId, uint32_t* width,
                       uint32_t* height) {
    const DxTexture* texture = Dx9TexFind(context, textureId);
    *width = texture ? texture->width : 0;
    *height = texture ? texture->height : 0;
    return texture ? 1 : 0;
}

// The outputs are cleared first and the format and size filled in as soon as the object is known,
// so a caller may get those with an error code while the surface stays null.
uint32_t Dx9TexGetSurface(DxContext* context, uint32_t textureId, bool readBack,
                          bool requireRenderTarget, uint32_t* format, uint32_t* width,
                          uint32_t* height, IDirect3DSurface9** surface) {
    *surface = nullptr;
    *format = GR_FORMATS;
    *width = *height = 0;
    DxTexture* texture = Dx9TexGet(context, textureId);
    if (!texture)
        return DDI_RESULT_OUT_OF_VIDMEM;
    *format = texture->format;
    *width = texture->width;
    *height = texture->height;
    if (requireRenderTarget && !texture->IsRenderTarget())
        return DDI_RESULT_NOT_SUPPORTED;
    if (texture->type != DDI_TEXTURE_2D) {
        LogMsg(LOG_ERROR, "Direct3D9: texture %u is no 2-D texture and has no surface", textureId);
        return DDI_RESULT_NOT_SUPPORTED;
    }
    if (!texture->plane)
        return DDI_RESULT_OUT_OF_VIDMEM;
    IDirect3DSurface9* textureSurface = nullptr;
    DX9_CHECK(texture->plane->GetSurfaceLevel(0, &textureSurface));
    ASSERT_TEXT(textureSurface, "textureSurface");
    // A texture that is no target is handed out directly even when read-back is asked for; the
    // reference taken by GetSurfaceLevel passes to the caller.
    if (!readBack || !texture->IsRenderTarget()) {
        *surface = textureSurface;
        return DDI_RESULT_OK;
    }
    // The staging copy is made at the first read-back and reused by later ones.
    // GetRenderTargetData demands a system-memory surface of the same size and format. Indexing
    // FORMATS is in range because a placeholder is never a render target and has returned above.
    if (!texture->staging &&
        FAILED(context->d3dDevice->CreateTexture(texture->width, texture->height, 1, 0,
                                                 FORMATS[texture->format].d3d, D3DPOOL_SYSTEMMEM,
                                                 &texture->staging, nullptr))) {
        texture->staging = nullptr;
        textureSurface->Release();
        return DDI_RESULT_OUT_OF_VIDMEM;
    }
    IDirect3DSurface9* stagingSurface = nullptr;
    DX9_CHECK(texture->staging->GetSurfaceLevel(0, &stagingSurface));
    ASSERT_TEXT(stagingSurface, "stagingSurface");
    HRESULT result = context->d3dDevice->GetRenderTargetData(textureSurface, stagingSurface);
    // The target's surface has served its purpose whether or not the copy succeeded, so it is
    // released before the result is examined. The staging surface is released on failure alone.
    textureSurface->Release();
    if (!FAILED(result)) {
        *surface = stagingSurface;
        return DDI_RESULT_OK;
    }
    stagingSurface->Release();
    if (result == D3DERR_DRIVERINTERNALERROR) {
        context->driverError = 1;
        return DDI_RESULT_NEEDS_RESET;
    }
    if (result == D3DERR_DEVICELOST)
        return DDI_RESULT_DEVICE_LOST;
    if (result == D3DERR_NOTAVAILABLE)
        return DDI_RESULT_NOT_SUPPORTED;
    Dx9CheckResult(result, __FILE__, __LINE__);
}

// Rewrites part of an existing texture and never creates one: an id without an object, without a
// device texture or with the placeholder format is skipped as success, since a later creation
// reads the core's data in full.
uint32_t Dx9TexUpdateRect(DxContext* context, const DdiCmdTextureUpdate* cmd) {
    DxTexture* texture = Dx9TexFind(context, cmd->textureId);
    if (!texture || !texture->Base() || texture->format == GR_FORMATS)
        return DDI_RESULT_OK;
    if (texture->type != DDI_TEXTURE_2D || texture->IsRenderTarget()) {
        LogMsg(LOG_ERROR, "Direct3D9: rectangle update of texture %u (type %u, flags 0x%x) refused",
               cmd->textureId, texture->type, texture->flags);
        return DDI_RESULT_FAILED;
    }
    // The record's corners are unsigned: a negative one lies past any size.
    const uint32_t left = uint32_t(cmd->left), top = uint32_t(cmd->top);
    // Right and bottom are exclusive and cut to the size. On a 64-wide texture, 48 to 80 becomes
    // 48 to 64, while 64 to 80 is empty and ends the update without locking anything.
    const uint32_t right = std::min(uint32_t(cmd->right), texture->width);
    const uint32_t bottom = std::min(uint32_t(cmd->bottom), texture->height);
    if (left >= right || top >= bottom)
        return DDI_RESULT_OK;
    // Thirty-two entries suffice for any chain, as levels is at most the bit width of a 32-bit
    // side.
    void* bits[32] = {};
    uint32_t pitches[32] = {};
    for (uint32_t level = 0; level < texture->levels; ++level) {
        D3DLOCKED_RECT locked{};
        // All levels stay locked together because the core's blit takes the whole array of
        // pointers. The flag stops each lock from marking the full level dirty, which would make
        // the runtime upload everything.
        DX9_CHECK(texture->plane->LockRect(level, &locked, nullptr, D3DLOCK_NO_DIRTY_UPDATE));
        ASSERT_TEXT(locked.pBits, "lock.pBits");
        bits[level] = locked.pBits;
        pitches[level] = uint32_t(locked.Pitch);
    }
    const Coord2u corner = {left, top};
    const Coord2u dims = {texture->width, texture->height};
    const DdiRect rect = {int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)};
    TextureCb().TextureBltRect(texture->id, bits, texture->format, &corner, &dims, pitches, &rect,
                               texture->levels);
    for (uint32_t level = 0; level < texture->levels; ++level)
        DX9_CHECK(texture->plane->UnlockRect(level));
    // Since the locks recorded no change, the rectangle must be reported here or the managed
    // texture's video-memory copy would keep the old pixels. It is given in level-0 coordinates,
    // and the runtime applies it to the smaller levels too.
    const RECT dirty = {rect.left, rect.top, rect.right, rect.bottom};
    DX9_CHECK(texture->plane->AddDirtyRect(&dirty));
    return DDI_RESULT_OK;
}
