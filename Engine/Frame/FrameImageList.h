// Frame image lists: many images of one size kept in page textures and
// addressed by a small index. Images are written from other textures at run
// time or come from one art file cut into a grid; a content layer shows one
// as a quad on its page's material with the image's texture window
// (FrameContentAddImage). A list has one or two texture layers, combined in
// one material per page.
//
// Invariants:
// - Image i lies on page i / perPage, row by row from the top-left:
//   x = imgW x ((i mod perPage) mod perRow), y = imgH x ((i mod perPage) /
//   perRow), with perRow = pageW / imgW and perPage = perRow x (pageH /
//   imgH).
// - Page textures are made on the first write to the page, page materials
//   on the first draw; writing a new page texture drops only that page's
//   material. Texture windows are inset by half a texel on every side.
// - Indices are reused last-freed-first; the next never-used index only grows.
// - Reference-counted: the list goes with its last handle. Misuse by the
//   program (a wrong handle, a third layer, freeing an index twice or one
//   never handed out, copying between lists of other image sizes) asserts.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"

#include <cstdint>

HANDLE_DECLARE(HFrameImageList);

constexpr uint32_t FRAME_IMAGE_LIST_TAG = HandleKey("fril");
constexpr uint32_t FRAME_IMAGE_LIST_LAYERS = 2;
constexpr uint32_t FRAME_IMAGE_LIST_MAX_PAGE = 512;
constexpr uint32_t FRAME_IMAGE_LIST_PAGE_FLAGS = 0x70;
constexpr uint32_t FRAME_IMAGE_LIST_LAYER_FLAGS = 0x180;  // added to every layer's flags
// SetImage flags.
constexpr uint32_t FRAME_IMAGE_BLEND = 0x1;         // passed to the blit
constexpr uint32_t FRAME_IMAGE_SECOND_LAYER = 0x2;  // write layer 1

// An empty list of one layer; pages are the image size rounded up to powers
// of two (at most FRAME_IMAGE_LIST_MAX_PAGE on each side).
HFrameImageList FrameImageListCreate(uint32_t format, uint32_t texOp, uint32_t flags,
                                     const Coord2u& imgDims);
// The art file (loaded by name) is page 0 of layer 0, artDims its page
// size; indices 0 .. imageCount - 1 are in use.
HFrameImageList FrameImageListCreateFromArt(uint32_t format, uint32_t texOp, uint32_t flags,
                                            const Coord2u& imgDims, const Coord2u& artDims,
                                            const char16_t* artFilename, uint32_t imageCount);
void FrameImageListAddLayer(HFrameImageList imgList, uint32_t format, uint32_t texOp,
                            uint32_t flags);
// Extra material flags and the sort order of page materials built afterwards.
void FrameImageListSetFlags(HFrameImageList imgList, uint32_t flags, uint32_t sortOrder);
uint32_t FrameImageListAllocImage(HFrameImageList imgList);
void FrameImageListFreeImage(HFrameImageList imgList, uint32_t index);
// True when index names an image in use (allocated and not freed): the
// check to make before asking for an index that comes from outside.
bool FrameImageListHasImage(HFrameImageList imgList, uint32_t index);
// Copies the image-size rectangle at srcPos of srcTexture into the image's slot.
void FrameImageListSetImage(HFrameImageList imgList, uint32_t index, HGrTexture srcTexture,
                            const Coord2u& srcPos, uint32_t blitFlags, uint32_t flags);
// srcRect {left, top, right, bottom} placed at offset inside the slot.
void FrameImageListSetImageArt(HFrameImageList imgList, uint32_t index, const Coord2u& offset,
                               HGrTexture srcTexture, const uint32_t srcRect[4], uint32_t blitFlags,
                               uint32_t flags);
// Layer 0 of the source image into the destination image's layer.
void FrameImageListCopyImage(HFrameImageList dstList, uint32_t dstIndex, HFrameImageList srcList,
                             uint32_t srcIndex, uint32_t flags);
// A new handle to the page's material with the image's texture window, or
// null when no layer of the page was ever written (nothing to show).
HGrMaterial FrameImageListGetImage(HFrameImageList imgList, uint32_t index, Coord2f* texDims,
                                   Coord2f* texPos);
// A texture of the image alone (the caller owns it).
HGrTexture FrameImageListGetImageTexture(HFrameImageList imgList, uint32_t index, Coord2f* imgDims,
                                         Coord2f* imgPos);
Coord2f FrameImageListGetImageDims(HFrameImageList imgList);
// Where image index lies: its page and position in pixels.
void FrameImageListLocate(HFrameImageList imgList, uint32_t index, uint32_t* page, Coord2u* pos);
Coord2u FrameImageListGetPageDims(HFrameImageList imgList);
// The page texture of a layer, or null when the page was never written.
HGrTexture FrameImageListGetPageTexture(HFrameImageList imgList, uint32_t layer, uint32_t page);

// Content: one image as a quad (rect snapped) in a layer being rebuilt.
// The texture window is the image's position plus offset x its extent,
// its extent x scale. An image of a page never written adds nothing.
void FrameContentAddImage(FrameId frameId, const float rect[4], HFrameImageList imageList,
                          uint32_t imageIndex, uint32_t layer, HGrModel* outModel);
void FrameContentAddImageScaled(FrameId frameId, const float rect[4], HFrameImageList imageList,
                                uint32_t imageIndex, const float scale[2], const float offset[2],
                                uint32_t layer, HGrModel* outModel);
