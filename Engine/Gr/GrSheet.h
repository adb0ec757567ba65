// Texture sheets: one page texture into which many small images are packed.
// Each packed rectangle is handed out as its own texture sharing the page's
// data, so the device holds one texture for the whole page; releasing that
// texture returns the rectangle to the sheet.
//
// Packing: a binary tree of rectangles over the page; a leaf is split into
// the requested size and the rest, and two unused sibling leaves merge
// back into their parent when released. A free-texel count rejects
// hopeless requests before any walk.
#pragma once

#include "Engine/Gr/GrTexture.h"

HANDLE_DECLARE(HGrTextureSheet);

constexpr uint32_t GR_TEXTURE_SHEET_TAG = HandleKey("grts");

class CIGrRectangleSheet;
class CIGrTexture;

// A page of dims in "ARGB 8888", rendered into (a render target).
HGrTextureSheet GrTextureSheetCreate(const Coord2u& dims);
// Null when the rectangle does not fit; outRect: left, top, right, bottom.
HGrTexture GrTextureSheetAlloc(HGrTextureSheet sheet, const Coord2u& dims, uint32_t outRect[4]);
bool GrTextureSheetCanFit(HGrTextureSheet sheet, const Coord2u& dims);
bool GrTextureSheetIsFull(HGrTextureSheet sheet);
HGrTexture GrTextureSheetGetTexture(HGrTextureSheet sheet);

// Without handles (fonts).
CIGrRectangleSheet* IGrTextureSheetCreate(const Coord2u& dims, uint32_t format, uint32_t flags);
void IGrTextureSheetDestroy(CIGrRectangleSheet* sheet);
// Packs dataDims and copies the caller's image (format, dims, levels) into
// it; a texture object with one reference for the caller, or null.
CIGrTexture* IGrTextureSheetAllocBits(CIGrRectangleSheet* sheet, const Coord2u& dataDims,
                                      void** bits, uint32_t format, const Coord2u& dims,
                                      uint32_t levels, uint32_t outRect[4]);
// The sheet a texture of IGrTextureSheetAllocBits stands in, with its packed
// rectangle; null for any other texture.
CIGrRectangleSheet* IGrTextureSheetOf(const CIGrTexture* texture, uint32_t outRect[4]);
// Writing a packed rectangle again in place: the page's level pointers (its
// format and dims) when the texture shares the page and the page holds its
// bits, one level, with no change queued, else null; after writing, the rectangle is
// marked for the device (IGrTextureSheetWritten).
void** IGrTextureSheetPageBits(CIGrRectangleSheet* sheet, const CIGrTexture* texture);
void IGrTextureSheetWritten(CIGrRectangleSheet* sheet, const uint32_t rect[4]);
