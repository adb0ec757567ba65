// Frame and target operations of the Direct3D 9 back end: beginning a scene,
// clearing, presenting (video-memory accounting, the frame limiter), copying
// and reading back the frame, render targets with the shared depth surface,
// the viewport, user clip planes, fog and haze, the hardware cursor and the
// small queries and window operations.
//
// Invariants:
// - The back buffer and device depth surfaces are fetched on demand and
//   released at every present; the read-back surface and the shared depth
//   surface are kept until their size or format changes (the shared one
//   until a reset).
// - Without a device, or with a lost one, the commands that need the device
//   change nothing on it and answer DDI_RESULT_DEVICE_LOST; the viewport
//   and clip planes still store their values.
// - Fog and haze are on only for a range with end > start (and fog's end
//   non-zero), so their terms are always finite and positive.
// - The frame limiter reads the program's clock (TimeGetFileTime) and
//   sleeps through a seam (Dx9FrameSetSleepProc).
#pragma once

#include "Engine/Gr/Dx9/Dx9Context.h"

#include <cstdint>

// Test seam: how the frame limiter sleeps (null: IoSleep).
void Dx9FrameSetSleepProc(void (*sleepMs)(uint32_t ms));

// Begins the scene when none is open; a lost device (or none yet) is
// validated first. 0, or DDI_RESULT_DEVICE_LOST.
uint32_t Dx9FrameBeginScene(DxContext* context);

uint32_t Dx9FrameClear(DxContext* context, const DdiCmdClear* cmd);
uint32_t Dx9FramePresent(DxContext* context, const DdiCmdEndFrame* cmd);
uint32_t Dx9FrameCopyBackBuffer(DxContext* context, const DdiCmdCopyBackBuffer* cmd);
uint32_t Dx9FrameReadPixels(DxContext* context, const DdiCmdReadPixels* cmd);
uint32_t Dx9FrameSetRenderTarget(DxContext* context, const DdiCmdSetRenderTarget* cmd);
uint32_t Dx9FrameSetViewport(DxContext* context, const DdiCmdSetViewport* cmd);
// `extent` bounds the planes that follow the record.
uint32_t Dx9FrameSetClipPlanes(DxContext* context, const DdiCmdSetClipPlanes* cmd, uint32_t extent);
uint32_t Dx9FrameSetFog(DxContext* context, const DdiCmdSetFog* cmd);
uint32_t Dx9FrameSetHaze(DxContext* context, const DdiCmdSetHaze* cmd);
uint32_t Dx9FrameSetCursor(DxContext* context, const DdiCmdSetCursor* cmd);
uint32_t Dx9FrameGetDescription(DxContext* context, const DdiCmdGetDescription* cmd);
uint32_t Dx9FrameGetWindow(DxContext* context, const DdiCmdGetWindow* cmd);
uint32_t Dx9FrameWindow(DxContext* context, const DdiCmdWindow* cmd);

// Re-applied by validation.
uint32_t Dx9FrameApplyViewport(DxContext* context);
void Dx9FrameApplyClipPlanes(DxContext* context);
void Dx9FrameApplyCursor(DxContext* context);

// The texture id of the render target, DDI_INVALID_ID for the back buffer.
uint32_t Dx9FrameGetRenderTarget(const DxContext* context);
// Clears (to black) every cursor pixel whose alpha is below 128: 32 x 32
// pixels of 32 bits (`wide`) or 16.
void Dx9FrameMaskCursor(bool wide, void* color, const uint8_t* alpha);
// Bytes of a surface of that description (for the video-memory counters).
uint32_t Dx9FrameSurfaceBytes(const D3DSURFACE_DESC& desc);
