// Frame image lists: pages of one image size, lazy page textures and
// materials, index allocation, writes from textures and art, and images in
// content layers. See Engine/Frame/FrameImageList.h.
#include "Engine/Frame/FrameImageList.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFmt.h"

namespace {

constexpr uint32_t ARRAY_GROWTH = 64;

// Doubles from 1 until v is reached, so a power of two returns itself, 5 gives 8, and 0 and 1 both
// give 1.
uint32_t RoundUpPow2(uint32_t v) {
    uint32_t p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

// State behind an HFrameImageList. Slots are numbered row by row within a page, then page by page,
// and a slot has the same page number and position in each layer. The object owns the page
// textures and the cached materials.
class CImageList final : public CHandleObject {
public:
    CImageList() {
        for (TArray<HGrTexture>& pages : m_pages)
            pages.SetChunkSize(ARRAY_GROWTH);
    }

    uint32_t m_layerCount = 1;
    uint32_t m_format[FRAME_IMAGE_LIST_LAYERS] = {};
    uint32_t m_texOp[FRAME_IMAGE_LIST_LAYERS] = {};
    uint32_t m_flags[FRAME_IMAGE_LIST_LAYERS] = {};
    // Indexed by layer, then page. A null entry is a page that nothing has written to yet.
    TArray<HGrTexture> m_pages[FRAME_IMAGE_LIST_LAYERS];
    // One cached material per page, shared by the images on it; null means PageMaterial has to
    // build it.
    TArray<HGrMaterial> m_materials{ARRAY_GROWTH};
    Coord2u m_imgDims{};
    Coord2u m_pageDims{};
    // One past the highest index in use so far. Freeing does not lower it; freed indices wait in
    // m_free instead.
    uint32_t m_nextIndex = 0;
    TArray<uint32_t> m_free{ARRAY_GROWTH};
    uint32_t m_extraFlags = 0;
    uint32_t m_sortOrder = 0;

protected:
    // Closes the list's own handles, skipping the null entries left by sparse growth. Materials
    // handed out by FrameImageListGetImage are duplicates that their callers close.
    ~CImageList() override {
        for (TArray<HGrTexture>& pages : m_pages)
            for (HGrTexture page : pages)
                if (page)
                    HandleClose(HandleFrom(page));
        for (HGrMaterial material : m_materials)
            if (material)
                HandleClose(HandleFrom(material));
    }
};

CImageList* Get(HFrameImageList imgList) {
    ASSERT_TEXT(imgList, "imgList");
    auto* list =
        static_cast<CImageList*>(HandleGetObject(HandleFrom(imgList), FRAME_IMAGE_LIST_TAG));
    ASSERT_TEXT(list, "ptr");
    return list;
}

// An index is live when it is below m_nextIndex and not in the free list. The free list is scanned
// linearly, so the cost grows with the number of freed slots.
void CheckIndex(const CImageList* list, uint32_t index) {
    ASSERT_TEXT(index < list->m_nextIndex, "index < m_nextIndex");
    for (uint32_t freed : list->m_free)
        ASSERT_TEXT(index != freed, "index != *ptr");
}

// Pure arithmetic on the grid; whether the index is allocated is not looked at. With 20 x 10
// images on a 64 x 32 page there are 3 per row and 9 per page, so index 13 is page 1, cell 4, at
// position (20, 10). The leftover strip at the right and bottom of the page stays unused.
void Locate(const CImageList* list, uint32_t index, uint32_t* page, Coord2u* pos) {
    const uint32_t perRow = list->m_pageDims.x / list->m_imgDims.x;
    const uint32_t perPage = perRow * (list->m_pageDims.y / list->m_imgDims.y);
    ASSERT_TEXT(perPage, "the page holds an image");
    *page = index / perPage;
    const uint32_t at = index % perPage;
    pos->x = list->m_imgDims.x * (at % perRow);
    pos->y = list->m_imgDims.y * (at / perRow);
    ASSERT_TEXT(pos->x < list->m_pageDims.x, "pos->x < m_pageDims.x");
    ASSERT_TEXT(pos->y < list->m_pageDims.y, "pos->y < m_pageDims.y");
}

// Makes the next PageMaterial call rebuild the page's material; harmless when none is cached.
void DropMaterial(CImageList* list, uint32_t page) {
    if (page < list->m_materials.Count() && list->m_materials[page]) {
        HandleClose(HandleFrom(list->m_materials[page]));
        list->m_materials[page] = nullptr;
    }
}

// The page texture of a layer, made empty when missing.
HGrTexture EnsurePage(CImageList* list, uint32_t layer, uint32_t page) {
    TArray<HGrTexture>& pages = list->m_pages[layer];
    // Pages can be requested out of order: asking for page 3 first adds four null entries, and the
    // texture is made for the last one alone.
    while (pages.Count() <= page)
        pages.Add(nullptr);
    if (!pages[page]) {
        pages[page] = GrTextureCreateEmpty(list->m_format[layer], list->m_pageDims, 0,
                                           FRAME_IMAGE_LIST_PAGE_FLAGS);
        // A cached material lists just the layers whose page existed when it was built. Without
        // this, a second layer written after the page was first drawn would not show.
        DropMaterial(list, page);
    }
    return pages[page];
}

// Looks a page up without creating it, for readers that must cope with null.
HGrTexture PageOf(const CImageList* list, uint32_t layer, uint32_t page) {
    const TArray<HGrTexture>& pages = list->m_pages[layer];
    return page < pages.Count() ? pages[page] : nullptr;
}

// Common path of all slot writes. The offset counts from the slot's corner, and the rectangle is
// not checked against the slot here, so callers must make sure it fits or it would overwrite
// neighbouring images. The target page is created on its first write.
void Write(CImageList* list, uint32_t index, const Coord2u& offset, HGrTexture source,
           const uint32_t rect[4], uint32_t blitFlags, uint32_t flags) {
    CheckIndex(list, index);
    ASSERT_TEXT(source, "srcTexture");
    const uint32_t layer = flags & FRAME_IMAGE_SECOND_LAYER ? 1 : 0;
    ASSERT_TEXT(layer < list->m_layerCount, "layer < m_layerCount");
    uint32_t page;
    Coord2u pos;
    Locate(list, index, &page, &pos);
    HGrTexture target = EnsurePage(list, layer, page);
    const Coord2u at{pos.x + offset.x, pos.y + offset.y};
    GrTextureBltRect(target, at, source, rect, 0,
                     blitFlags | (flags & FRAME_IMAGE_BLEND ? GR_BLT_BLEND : 0));
}

// Returns the cached material, still owned by the list, or builds it from the layers that have a
// page.
HGrMaterial PageMaterial(CImageList* list, uint32_t page) {
    while (list->m_materials.Count() <= page)
        list->m_materials.Add(nullptr);
    if (list->m_materials[page])
        return list->m_materials[page];
    HGrTexture textures[FRAME_IMAGE_LIST_LAYERS];
    uint32_t ops[FRAME_IMAGE_LIST_LAYERS], flags[FRAME_IMAGE_LIST_LAYERS];
    uint32_t count = 0;
    for (uint32_t layer = 0; layer < list->m_layerCount; ++layer) {
        HGrTexture texture = PageOf(list, layer, page);
        // Layers without a page are skipped and the rest packed together, so if just layer 1 was
        // written, its texture, operation and flags go in at position 0.
        if (!texture)
            continue;
        textures[count] = texture;
        ops[count] = list->m_texOp[layer];
        flags[count] = list->m_flags[layer];
        ++count;
    }
    // Nothing is cached for a page without textures, so a later call tries again once something
    // has been written.
    if (!count)
        return nullptr;
    list->m_materials[page] =
        GrMaterialCreate(count, textures, ops, flags, nullptr, nullptr,
                         list->m_extraFlags | FRAME_MATERIAL_FLAGS, list->m_sortOrder);
    return list->m_materials[page];
}

HFrameImageList MakeHandle(CImageList* list) {
    return HandleAs<HFrameImageList>(HandleCreate(list, "HFrameImageList", FRAME_IMAGE_LIST_TAG));
}

}  // namespace

// Creates no texture yet; pages appear on the first write. Since page sides are the image sides
// rounded up to a power of two, a page usually holds one image: 20 x 10 gives a 32 x 16 page. Tiny
// images share one, so 2 x 2 images fit four to a 4 x 4 page.
HFrameImageList FrameImageListCreate(uint32_t format, uint32_t texOp, uint32_t flags,
                                     const Coord2u& imgDims) {
    ASSERT_TEXT(imgDims.x && imgDims.x <= FRAME_IMAGE_LIST_MAX_PAGE, "imgDims.x");
    ASSERT_TEXT(imgDims.y && imgDims.y <= FRAME_IMAGE_LIST_MAX_PAGE, "imgDims.y");
    auto* list = new CImageList;
    list->m_format[0] = format;
    list->m_texOp[0] = texOp;
    list->m_flags[0] = flags | FRAME_IMAGE_LIST_LAYER_FLAGS;
    list->m_imgDims = imgDims;
    // Textures are at least 4 x 4.
    list->m_pageDims = {RoundUpPow2(imgDims.x < 4 ? 4 : imgDims.x),
                        RoundUpPow2(imgDims.y < 4 ? 4 : imgDims.y)};
    return MakeHandle(list);
}

// The art becomes page 0, used as a grid of cells, and its size is the page size without rounding.
// With 128 x 64 art and 32 x 32 images a page holds 8, so index 8 starts page 1, which is created
// empty when first written.
HFrameImageList FrameImageListCreateFromArt(uint32_t format, uint32_t texOp, uint32_t flags,
                                            const Coord2u& imgDims, const Coord2u& artDims,
                                            const char16_t* artFilename, uint32_t imageCount) {
    ASSERT_TEXT(artFilename, "artFilename");
    ASSERT_TEXT(imgDims.x, "imgDims.x");
    ASSERT_TEXT(imgDims.y, "imgDims.y");
    ASSERT_TEXT(artDims.x >= imgDims.x, "artDims.x >= imgDims.x");
    ASSERT_TEXT(artDims.y >= imgDims.y, "artDims.y >= imgDims.y");
    auto* list = new CImageList;
    list->m_format[0] = format;
    list->m_texOp[0] = texOp;
    list->m_flags[0] = flags | FRAME_IMAGE_LIST_LAYER_FLAGS;
    list->m_imgDims = imgDims;
    list->m_pageDims = artDims;
    // An art file that cannot be read is logged and shows the transparent placeholder.
    list->m_pages[0].Add(GrTextureLoad(artFilename, FRAME_IMAGE_LIST_PAGE_FLAGS));
    // Indices below imageCount count as allocated from the start; FrameImageListAllocImage
    // continues after them.
    list->m_nextIndex = imageCount;
    return MakeHandle(list);
}

// No pages are made here. Each page of the new layer appears on its first write, when EnsurePage
// also drops the material built without it.
void FrameImageListAddLayer(HFrameImageList imgList, uint32_t format, uint32_t texOp,
                            uint32_t flags) {
    CImageList* list = Get(imgList);
    const uint32_t layer = list->m_layerCount;
    ASSERT_TEXT(layer < FRAME_IMAGE_LIST_LAYERS, "layer < LAYERS");
    list->m_format[layer] = format;
    list->m_texOp[layer] = texOp;
    list->m_flags[layer] = flags | FRAME_IMAGE_LIST_LAYER_FLAGS;
    list->m_layerCount = layer + 1;
}

// Both values are read when PageMaterial builds a page's material, so set them before the first
// image is fetched.
void FrameImageListSetFlags(HFrameImageList imgList, uint32_t flags, uint32_t sortOrder) {
    CImageList* list = Get(imgList);
    list->m_extraFlags = flags;
    list->m_sortOrder = sortOrder;
}

// The most recently freed index is reused first. The slot's pixels are not cleared, so a reused
// slot shows its previous image until it is written.
uint32_t FrameImageListAllocImage(HFrameImageList imgList) {
    CImageList* list = Get(imgList);
    if (list->m_free.Count()) {
        const uint32_t index = list->m_free.Top();
        list->m_free.Pop();
        return index;
    }
    return list->m_nextIndex++;
}

// The check must come before the add: an index entered twice in the free list would later be
// handed to two owners.
void FrameImageListFreeImage(HFrameImageList imgList, uint32_t index) {
    CImageList* list = Get(imgList);
    CheckIndex(list, index);
    list->m_free.Add(index);
}

// The same test as CheckIndex, but it answers false where that one asserts.
bool FrameImageListHasImage(HFrameImageList imgList, uint32_t index) {
    const CImageList* list = Get(imgList);
    if (index >= list->m_nextIndex)
        return false;
    for (uint32_t freed : list->m_free)
        if (freed == index)
            return false;
    return true;
}

void FrameImageListSetImage(HFrameImageList imgList, uint32_t index, HGrTexture srcTexture,
                            const Coord2u& srcPos, uint32_t blitFlags, uint32_t flags) {
    CImageList* list = Get(imgList);
    // Left, top, right, bottom, with the last two exclusive: a 20 x 10 image taken from (8, 8)
    // gives 8, 8, 28, 18.
    const uint32_t rect[4] = {srcPos.x, srcPos.y, srcPos.x + list->m_imgDims.x,
                              srcPos.y + list->m_imgDims.y};
    Write(list, index, Coord2u{0, 0}, srcTexture, rect, blitFlags, flags);
}

void FrameImageListSetImageArt(HFrameImageList imgList, uint32_t index, const Coord2u& offset,
                               HGrTexture srcTexture, const uint32_t srcRect[4], uint32_t blitFlags,
                               uint32_t flags) {
    CImageList* list = Get(imgList);
    // Must hold before the size check below, whose unsigned subtractions would wrap on a reversed
    // rectangle.
    ASSERT_TEXT(srcRect[0] <= srcRect[2] && srcRect[1] <= srcRect[3], "srcRect");
    ASSERT_TEXT(offset.x + (srcRect[2] - srcRect[0]) <= list->m_imgDims.x &&
                    offset.y + (srcRect[3] - srcRect[1]) <= list->m_imgDims.y,
                "the rectangle fits the slot");
    Write(list, index, offset, srcTexture, srcRect, blitFlags, flags);
}

// Reads layer 0 of the source whatever the flags say; the second-layer flag picks the destination
// layer. The image sizes must match, but the page sizes may differ.
void FrameImageListCopyImage(HFrameImageList dstList, uint32_t dstIndex, HFrameImageList srcList,
                             uint32_t srcIndex, uint32_t flags) {
    CImageList* dst = Get(dstList);
    CImageList* src = Get(srcList);
    ASSERT_TEXT(dst->m_imgDims.x == src->m_imgDims.x && dst->m_imgDims.y == src->m_imgDims.y,
                "m_imgDims == srcList.m_imgDims");
    CheckIndex(src, srcIndex);
    uint32_t page;
    Coord2u pos;
    Locate(src, srcIndex, &page, &pos);
    // Creates the page if nothing was written to it, so copying an unwritten image copies empty
    // pixels instead of failing on a null source.
    HGrTexture source = EnsurePage(src, 0, page);
    const uint32_t rect[4] = {pos.x, pos.y, pos.x + src->m_imgDims.x, pos.y + src->m_imgDims.y};
    Write(dst, dstIndex, Coord2u{0, 0}, source, rect, 0, flags);
}

// The caller owns the returned handle and must close it. The result is null while no layer of the
// page has a texture, though texDims and texPos are filled in even then.
HGrMaterial FrameImageListGetImage(HFrameImageList imgList, uint32_t index, Coord2f* texDims,
                                   Coord2f* texPos) {
    CImageList* list = Get(imgList);
    ASSERT_TEXT(texDims, "texDims");
    ASSERT_TEXT(texPos, "texPos");
    CheckIndex(list, index);
    uint32_t page;
    Coord2u pos;
    Locate(list, index, &page, &pos);
    const float pageW = float(list->m_pageDims.x), pageH = float(list->m_pageDims.y);
    // The area runs from the centre of the first texel to the centre of the last, so that
    // filtering does not blend in neighbouring images. For a 20-wide image at x 0 on a 32-wide
    // page, the start is 0.5 / 32 and the extent 19 / 32, ending at 19.5 / 32.
    texPos->x = (float(pos.x) + 0.5f) / pageW;
    texPos->y = (float(pos.y) + 0.5f) / pageH;
    texDims->x = float(list->m_imgDims.x - 1) / pageW;
    texDims->y = float(list->m_imgDims.y - 1) / pageH;
    HGrMaterial material = PageMaterial(list, page);
    return material ? HandleAs<HGrMaterial>(HandleDuplicate(HandleFrom(material))) : nullptr;
}

// Flattens the image's layers into a new texture that the caller owns. imgPos and imgDims refer to
// that texture, not to the page, with the same half-texel inset as FrameImageListGetImage. Texture
// operations and layer flags play no part.
HGrTexture FrameImageListGetImageTexture(HFrameImageList imgList, uint32_t index, Coord2f* imgDims,
                                         Coord2f* imgPos) {
    CImageList* list = Get(imgList);
    ASSERT_TEXT(imgDims, "imgDims");
    ASSERT_TEXT(imgPos, "imgPos");
    CheckIndex(list, index);
    uint32_t page;
    Coord2u pos;
    Locate(list, index, &page, &pos);
    const Coord2u dims{RoundUpPow2(list->m_imgDims.x < 4 ? 4 : list->m_imgDims.x),
                       RoundUpPow2(list->m_imgDims.y < 4 ? 4 : list->m_imgDims.y)};
    imgPos->x = 0.5f / float(dims.x);
    imgPos->y = 0.5f / float(dims.y);
    imgDims->x = float(list->m_imgDims.x - 1) / float(dims.x);
    imgDims->y = float(list->m_imgDims.y - 1) / float(dims.y);
    HGrTexture result =
        GrTextureCreateEmpty(GR_FORMAT_ARGB8888, dims, 0, FRAME_IMAGE_LIST_PAGE_FLAGS);
    HGrTexture scratch =
        GrTextureCreateEmpty(GR_FORMAT_ARGB8888, dims, 0, FRAME_IMAGE_LIST_PAGE_FLAGS);
    const uint32_t rect[4] = {pos.x, pos.y, pos.x + list->m_imgDims.x, pos.y + list->m_imgDims.y};
    bool first = true;
    for (uint32_t layer = 0; layer < list->m_layerCount; ++layer) {
        HGrTexture source = PageOf(list, layer, page);
        if (!source)
            continue;
        GrTextureBltRect(scratch, Coord2u{0, 0}, source, rect, 0, 0);
        const uint32_t whole[4] = {0, 0, dims.x, dims.y};
        // The first layer found is copied plainly and later ones are blended over it. The test is
        // on the first one found, not on layer 0, because layer 0 may have no page.
        GrTextureBltRect(result, Coord2u{0, 0}, scratch, whole, 0, first ? 0 : GR_BLT_BLEND);
        first = false;
    }
    HandleClose(HandleFrom(scratch));
    return result;
}

Coord2f FrameImageListGetImageDims(HFrameImageList imgList) {
    const CImageList* list = Get(imgList);
    return {float(list->m_imgDims.x), float(list->m_imgDims.y)};
}

void FrameImageListLocate(HFrameImageList imgList, uint32_t index, uint32_t* page, Coord2u* pos) {
    Locate(Get(imgList), index, page, pos);
}

Coord2u FrameImageListGetPageDims(HFrameImageList imgList) {
    return Get(imgList)->m_pageDims;
}

// Null when the page has not been made. The handle stays the list's, with no duplicate taken, so
// the caller must not close it.
HGrTexture FrameImageListGetPageTexture(HFrameImageList imgList, uint32_t layer, uint32_t page) {
    const CImageList* list = Get(imgList);
    ASSERT_TEXT(layer < list->m_layerCount, "layer < m_layerCount");
    return PageOf(list, layer, page);
}

// Scale and offset are in fractions of the image: scale 0.5 with offset 0.5 on both axes shows its
// lower right quarter. Values reaching outside 0 to 1 would sample beyond the slot into the rest
// of the page.
void FrameContentAddImageScaled(FrameId frameId, const float rect[4], HFrameImageList imageList,
                                uint32_t imageIndex, const float scale[2], const float offset[2],
                                uint32_t layer, HGrModel* outModel) {
    Coord2f extent, pos;
    HGrMaterial material = FrameImageListGetImage(imageList, imageIndex, &extent, &pos);
    // Cleared before the early return, so the caller sees null when the image has no material.
    if (outModel)
        *outModel = nullptr;
    if (!material)
        return;
    const float texPos[2] = {pos.x + offset[0] * extent.x, pos.y + offset[1] * extent.y};
    const float texDims[2] = {extent.x * scale[0], extent.y * scale[1]};
    FrameContentAddMaterialQuad(frameId, rect, material, texPos, texDims, layer, outModel);
    // Closes the duplicate from FrameImageListGetImage; the list's cached material remains.
    HandleClose(HandleFrom(material));
}

void FrameContentAddImage(FrameId frameId, const float rect[4], HFrameImageList imageList,
                          uint32_t imageIndex, uint32_t layer, HGrModel* outModel) {
    const float scale[2] = {1, 1}, offset[2] = {0, 0};
    FrameContentAddImageScaled(frameId, rect, imageList, imageIndex, scale, offset, layer,
                               outModel);
}
