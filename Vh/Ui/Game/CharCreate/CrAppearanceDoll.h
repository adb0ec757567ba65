// The creation model's dresser: child 4 "Doll" of the character creation
// root, made with the root and shown in the appearance, body and name
// states. It draws nothing itself; it keeps the pre-game scene's creation
// model in step with the creation context: the appearance word, whether
// the model shows, and the item of each equip slot the server gave the
// creation agent.
//
// - An item goes on the model only once all of its data files are in the
//   archive (a composite item's manifest, else its one model file). Until
//   then its slot is empty, the files are requested, and the download strip
//   (child 0 "Download", CrDownloadProc) shows the slot's icon beside a
//   "downloading" label. The item appears on the first frame after its last
//   file arrived and the icon slides out. A file that never arrives keeps
//   the icon; nothing waits on it.
// - Outside the body state the weapon slots show nothing; the head slot
//   shows its item only in the body state with the show-head option.
// - An item the item client does not know leaves its slot empty (logged
//   once per item id).
// - While the root waits to play the created character nothing changes.
// - The model is kept in step only in the dresser's own states: before the
//   appearance state it is not shown, and its composite would be built for
//   nothing; the first of those states brings it up to date.
// - While the dresser lives the texture modification budget is lifted (the
//   models' dyes are made at once); it is restored when the dresser goes.
//
// Invariants:
// - The create parameter is the creation context (asserted).
// - The file records (one per file asked for: asked once, ready once the
//   archive holds it) are shared by every dresser and freed when the frame
//   procedure's class is torn down.
// - A steady frame allocates nothing.
// - Interface thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t CR_DOLL_CHILD_DOWNLOAD = 0;
// The download strip's children: the label, then the icon of equip slot e
// as child e + 1.
constexpr uint32_t CR_DOWNLOAD_CHILD_LABEL = 0;
constexpr uint32_t CR_DOWNLOAD_LABEL_TEXT = 684;
// The download strip's messages.
constexpr uint32_t CR_DOWNLOAD_MSG_ADD_ICON = FRAME_MSG_EX;         // p1 equip slot
constexpr uint32_t CR_DOWNLOAD_MSG_REMOVE_ICON = FRAME_MSG_EX + 1;  // p1 equip slot
// Our own query: p2 uint32_t* the equip slots with an icon listed (a bit
// each).
constexpr uint32_t CR_DOWNLOAD_MSG_GET_ICONS = FRAME_MSG_EX + 20;
// Our own query to the dresser: p2 uint32_t* the equip slots whose item
// waits for files (a bit each).
constexpr uint32_t CR_DOLL_MSG_GET_PENDING = FRAME_MSG_EX + 20;

// The icon art: eight 32 x 32 cells in a 128 x 64 texture; the cell of each
// equip slot (-1: none).
constexpr uint32_t CR_DOWNLOAD_ICON_ART = 164398;
constexpr int32_t CR_DOWNLOAD_ICON_CELLS[9] = {-1, -1, 2, 3, 4, 5, 6, 2, 2};
constexpr float CR_DOWNLOAD_ICON_SIZE = 24;
constexpr float CR_DOWNLOAD_ICON_PITCH = 28;
constexpr uint32_t CR_DOWNLOAD_REQUEST_FLAGS = 16;

uint32_t CrAppearanceDollProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t CrDownloadProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
