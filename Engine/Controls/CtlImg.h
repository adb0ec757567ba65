// The picture controls: the image-list picture (CtlImageListProc), one
// image of a frame image list at its natural size in content layer 5, and
// the picture (CtlImgProc), a material with a texture rectangle stretched,
// fitted or cropped to its frame by its styles, with texture transforms on
// the drawn quad and conversions between image and frame points.
//
// Both are transparent to the mouse from creation on; an owner that gives
// them mouse flags again gets presses (CTLIMG_NOTIFY_MOUSE_DOWN with the
// mouse record), mouse focus changes and ended drags as notifications.
// Neither names a base procedure: their class is the lowest of the chain.
//
// Invariants: each control holds its own reference to its image list or
// material, released on replacement and destruction; the caller keeps its
// own. A picture never measures larger than its natural size and keeps its
// aspect. Its image rectangle is the one of the last draw (zero before).
#pragma once

#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/GrMaterial.h"

#include <cstdint>

constexpr uint32_t CTLIMG_LAYER = 5;

// Notifications of both controls.
constexpr uint32_t CTLIMG_NOTIFY_MOUSE_FOCUS = 7;  // p1 1 gained, 0 lost
constexpr uint32_t CTLIMG_NOTIFY_MOUSE_DOWN = 8;   // p1 the FrameMsgMouse record
constexpr uint32_t CTLIMG_NOTIFY_DRAG_END = 9;     // p1 the FrameMsgDrag record

// ---------------------------------------------------------------------------
// The image-list picture

// Its create parameter (a pointer to one, or null) and message argument.
struct CtlImageListImage {
    HFrameImageList imageList;
    uint32_t imageIndex;
};

enum CtlImageListMsg : uint32_t {
    CTLIMAGELIST_MSG_GET_IMAGE = 86,  // p2 CtlImageListImage*: a new list reference or null
    CTLIMAGELIST_MSG_GET_INDEX = 87,  // p2 uint32_t*
    CTLIMAGELIST_MSG_SET_INDEX = 88,  // p1 the index (a list must be set)
    CTLIMAGELIST_MSG_SET_IMAGE = 89,  // p1 const CtlImageListImage*
};

uint32_t CtlImageListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// Either output may be null; a list given back is a reference to release.
void CtlImageListGetImage(FrameId frameId, HFrameImageList* imageList, uint32_t* imageIndex);
void CtlImageListSetImage(FrameId frameId, HFrameImageList imageList, uint32_t imageIndex);

// ---------------------------------------------------------------------------
// The picture

// Fit styles; none of them stretches the picture to the frame.
constexpr uint32_t CTLIMG_STYLE_COVER = 0x2000;         // cover, centred crop
constexpr uint32_t CTLIMG_STYLE_COVER_ORIGIN = 0x4000;  // cover, crop kept at the origin
constexpr uint32_t CTLIMG_STYLE_FIT = 0x8000;           // fit inside, centred

// Its create parameter (a pointer to one, or null) and message 88's argument.
struct CtlImgImage {
    HGrMaterial material;
    float texSize[2];    // the texture rectangle, texture units
    float texOrigin[2];  // its corner
    float naturalSize[2];
};

struct CtlImgTexTransform {
    uint32_t stage;
    float axes[3][4];
};

struct CtlImgPoint {
    float x;
    float y;
    float* out;  // [2]
};
struct CtlImgTransforms {
    uint32_t count;
    const CtlImgTexTransform* records;
};

enum CtlImgMsg : uint32_t {
    CTLIMG_MSG_IMAGE_TO_FRAME = 86,  // p1 CtlImgPoint* (u, v counted from the picture's top)
    CTLIMG_MSG_FRAME_TO_IMAGE = 87,  // p1 CtlImgPoint*
    CTLIMG_MSG_SET_IMAGE = 88,       // p1 const CtlImgImage*
    CTLIMG_MSG_SET_TRANSFORMS = 89,  // p1 const CtlImgTransforms*
};

uint32_t CtlImgProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
void CtlImgSetImage(FrameId frameId, HGrMaterial material, const float naturalSize[2],
                    const float texSize[2], const float texOrigin[2]);

// The size a picture of natural size takes within available (kept aspect,
// never beyond natural).
void CtlImgCalcSize(const float natural[2], const float available[2], float out[2]);
// Where a picture of natural size lies when drawn into a W x H frame by its
// fit styles: the quad, the whole picture's rectangle and the texture
// rectangle the quad shows.
struct CtlImgPlacement {
    float quad[4];
    float imageRect[4];
    float texOrigin[2];
    float texSize[2];
};
void CtlImgPlace(uint32_t styles, const float natural[2], const float texOrigin[2],
                 const float texSize[2], float width, float height, CtlImgPlacement* out);
