// Shared pieces of the game windows' art, drawn into frame content layers:
// the highlight of a pressed or hovered item, a panel background, a banner
// strip, a bottom bar, a list bullet, a three-state toggle face and a
// textured quad geoset. Art is named by archive file id.
#pragma once

#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"

#include <cstdint>

// Art files and their sizes.
constexpr uint32_t UI_ART_HIGHLIGHT = 122679;          // highlighted only
constexpr uint32_t UI_ART_HIGHLIGHT_PRESSED = 122681;  // pressed
constexpr uint32_t UI_ART_HIGHLIGHT_BOTH = 122683;     // pressed and highlighted
constexpr uint32_t UI_ART_PANEL = 164437;              // 128 x 128
constexpr uint32_t UI_ART_BANNER = 164426;             // 256 x 64
constexpr uint32_t UI_ART_BOTTOM_BAR = 205455;
constexpr uint32_t UI_ART_BULLET = 192402;  // 16 x 16
constexpr uint32_t UI_ART_TOGGLE = 151338;  // 64 x 32: three 32 x 16 faces
constexpr float UI_ART_BOTTOM_BAR_HEIGHT = 128;
constexpr float UI_ART_BOTTOM_BAR_CAP = 384;
constexpr float UI_ART_BOTTOM_BAR_CAP_U = 0.75f;

// 0 when neither flag is set (nothing drawn), else 1.
uint32_t UiArtDrawHighlight(FrameId frameId, const float rect[4], uint32_t layer, bool pressed,
                            bool highlighted, HGrModel* outModel);
uint32_t UiArtPanelProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
void UiArtAddBanner(FrameId frameId, float width, uint32_t layer);
// The bottom bar's eight vertices for a frame of this width: left cap,
// stretched middle, right cap along the lowest 128 units.
void UiArtBottomBarVertices(float width, FrameQuadVertex vertices[8]);
void UiArtAddBottomBar(FrameId frameId, const float size[2], uint32_t layer);
uint32_t UiArtBulletProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiArtToggleProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// A quad (0, h), (w, h), (0, 0), (w, 0) with `sets` texture coordinate
// sets (at most GR_FVF_TEXCOORD_SETS): set i runs from origins[i] over
// extents[i]. Each extents and origins entry is {x, y}.
HGrGeoset UiArtMakeQuadGeoset(const float size[2], uint32_t sets, const float (*extents)[2],
                              const float (*origins)[2]);
