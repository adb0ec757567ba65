// Cursors and the drag image frame. The pointer's image is always the
// program's own 32 x 32 cursor art: the device's hardware cursor where it
// has one (GR_CAPS_HARDWARE_CURSOR), else a quad drawn after every other 2-D
// element. Six system cursors can be given application art; any frame can
// have its own art, shown while it has the mouse focus. The framework uses
// system cursor 0 (the arrow) and 2 to 5 for the window resize handles.
//
// Invariants:
// - Cursor art that cannot be loaded shows the graphics core's placeholder
//   texture (one logged line); a cursor file is loaded once for any number
//   of frames.
// - The cursor is visible while the show count is at least 0.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

HANDLE_DECLARE(HGrTexture);

constexpr uint32_t FRAME_CURSORS = 6;
constexpr uint32_t FRAME_CURSOR_ARROW = 0;
constexpr uint32_t FRAME_CURSOR_SIZE_WE = 2;    // left and right edges
constexpr uint32_t FRAME_CURSOR_SIZE_NS = 3;    // top and bottom edges
constexpr uint32_t FRAME_CURSOR_SIZE_NESW = 4;  // top-right and bottom-left corners
constexpr uint32_t FRAME_CURSOR_SIZE_NWSE = 5;  // top-left and bottom-right corners
constexpr uint32_t FRAME_CURSOR_DIM = 32;       // pixels
constexpr uint32_t FRAME_CODE_DRAG_IMAGE = 0xfffffffe;

// The frame's art becomes a copy of system cursor n.
void FrameSetCursor(FrameId frameId, uint32_t cursor);
// The frame's art from a file with its hot spot (pixels from the top-left);
// shown at once, the frame taking the cursor until the next owner change.
void FrameSetCursorArt(FrameId frameId, const char16_t* filename, const uint32_t hotSpot[2]);
void FrameUpdateCursorArt(FrameId frameId, const char16_t* filename);
void FrameSetCursorTexture(FrameId frameId, HGrTexture texture);
void FrameClearCursor(FrameId frameId);
void FrameSetDefaultCursorArt(uint32_t cursor, const char16_t* filename, const uint32_t hotSpot[2]);
// The texture shown now (no new handle), for tests and diagnostics.
HGrTexture FrameGetCursorTexture();
bool FrameIsSoftwareCursor();

// The drag image: a popup child of the root (code FRAME_CODE_DRAG_IMAGE)
// that never takes the pointer and follows it with hotSpot (frame units
// from its bottom-left) on the pointer. One at a time.
FrameId FrameCreateDragFrame(uint32_t styles, FrameProcFn frameProc, uintptr_t createParam,
                             const float hotSpot[2], const float position[2]);
void FrameDestroyDragFrame();
FrameId FrameGetDragFrame();
