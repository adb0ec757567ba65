// The mission picture control: a window's picture of a mission (a square
// CtlImg child 0) with an optional caption (child 1, text 691).
//
// The picture file is the mission row's picture (ConstMissionGetClientData)
// for a mission other than 0, the default picture UI_MISSION_DEFAULT_PICTURE
// for mission 0; MISSIONS leaves the picture empty. Mission ids come from
// servers: the mission table's checked accessor gives a placeholder row.
// A row without a picture file shows solid magenta, so that it is seen.
//
// Styles: UI_MISSION_IMAGE_STYLE_PLAIN keeps the standard background off
// the picture, UI_MISSION_IMAGE_STYLE_NO_CAPTION leaves the caption out.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/GrMaterial.h"

#include <cstdint>

constexpr uint32_t UI_MISSION_DEFAULT_PICTURE = 164483;
constexpr uint32_t UI_MISSION_IMAGE_STYLE_PLAIN = 0x1000;
constexpr uint32_t UI_MISSION_IMAGE_STYLE_NO_CAPTION = 0x2000;
constexpr uint32_t UI_MISSION_IMAGE_MSG_SET = FRAME_MSG_EX;  // p1 mission
constexpr uint32_t UI_MISSION_IMAGE_CAPTION_TEXT = 691;
constexpr uint32_t UI_MISSION_MAGENTA = 0xFFFF00FF;

// Create parameter: a pointer to the mission (or null: none).
uint32_t UiMissionImageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// The picture file of a mission (0 for MISSIONS and for a row without one).
uint32_t UiMissionGetPictureFile(uint32_t mission);
// A new material of a picture file (file 0: solid magenta); the file is
// asked of the download system first.
HGrMaterial UiMissionGetMaterial(uint32_t fileId);
