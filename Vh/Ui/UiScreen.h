// Screenshots: the picture on the screen saved to a numbered file in the
// "Screens" folder below the user-data folder.
//
// The root frame asks for a shot on the screenshot key (UiScreenRequest)
// and takes it once the next frame has been rendered (UiScreenCapture on
// FRAME_MSG_FRAME_DONE), so that the frame is drawn at raised detail and,
// when asked, without the interface. The request hides the cursor, turns
// impostors off, saves and raises the map's reflections and texture
// quality, the agent view's shadows and the texture LOD of the fullscreen
// and windowed modes; the capture (or a cancel) puts every one back.
//
// Files are "vhNNN.jpg" (JPEG from XRGB 8888), or "vhNNN.bmp" in RGB 888
// under the "bmp" switch or when the JPEG cannot be written. The number is
// the one after the highest in the folder, else the lowest free one from 1;
// the folder's names are the user's: only "vhNNN.xxx" with three decimal
// digits count. The chat shows text 1862 with the file's path when the shot
// was written, else text 1863 (and the log says which path failed and why).
//
// Invariants:
// - At most one shot is pending; a request while one is pending does
//   nothing.
// - Everything the request changes is restored by the capture or a cancel.
// - Game thread only.
#pragma once

#include <cstdint>

constexpr uint32_t UI_SCREEN_TEXT_SAVED = 1862;   // tag 7: the file's path
constexpr uint32_t UI_SCREEN_TEXT_FAILED = 1863;  // no file was written
constexpr uint32_t UI_SCREEN_CHAT_CHANNEL = 10;
constexpr uint32_t UI_SCREEN_MAX_NUMBER = 999;

void UiScreenRequest(bool showInterface);
bool UiScreenIsPending();
// Takes and saves the requested shot, then restores what the request
// changed. Only while a shot is pending (asserted).
void UiScreenCapture();
// Restores what a pending request changed without taking the shot (the
// root's end); nothing when none is pending.
void UiScreenCancel();
// The next free file path "<user data>/Screens/vhNNN.jpg" (the folder is
// made); false when the folder cannot be made or every number is taken.
bool UiScreenMakePath(unsigned chars, char16_t* path);
