// A book's page picture (BkPictureProc): one picture control filling the
// frame, showing an archive file or a composite's interface picture in one
// of two forms (a 64 x 64 icon or the 240 x 330 page picture), optionally
// greyed.
//
// Owns: nothing beyond its picture control's material.
// Invariants:
// - A greyed picture loads its texture with its own flags (0x70), so the
//   colour change never reaches a copy shared with ungreyed uses.
// - The picture takes no mouse input.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t BK_PICTURE_MSG_SET = FRAME_MSG_EX;  // p1 const BkPictureSource*
constexpr uint32_t BK_PICTURE_CHILD_IMAGE = 0;
constexpr uint32_t BK_PICTURE_FORM_ICON = 0;
constexpr uint32_t BK_PICTURE_FORM_PAGE = 1;

struct BkPictureSource {
    uint32_t fromFile;  // 1: an archive file id, 0: a composite id
    uint32_t id;
    uint32_t form;
    uint32_t greyed;
};

// What a picture of the form and grey state looks like: the texture's load
// flags (archive files), its natural size and its texture extent (zero for
// an unknown form).
struct BkPictureLook {
    uint32_t loadFlags;
    float naturalSize[2];
    float texExtent[2];
};
BkPictureLook BkPictureGetLook(uint32_t form, bool greyed);

uint32_t BkPictureProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
