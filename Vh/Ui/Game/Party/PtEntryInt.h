// What the party entries' source files share.
#pragma once

#include "Base/Rtl/Assert.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMsg.h"
#include "Vh/Ui/Game/Party/PtUtil.h"

#include <cstdint>

namespace PtEntry {

constexpr uint32_t MOUSE_FLAGS = 17;
constexpr uint32_t CHILD_STYLES = 0x300;

// The object a procedure keeps in its param word.
template <class T>
T* Obj(const FrameMsgHdr* hdr) {
    ASSERT_TEXT(hdr->param && *hdr->param, "ptr");
    return reinterpret_cast<T*>(*hdr->param);
}
template <class T>
T* Make(const FrameMsgHdr* hdr) {
    ASSERT_TEXT(!*hdr->param, "!*hdr.param");
    auto* obj = new T;
    *hdr->param = reinterpret_cast<uintptr_t>(obj);
    return obj;
}
template <class T>
void Free(const FrameMsgHdr* hdr) {
    delete reinterpret_cast<T*>(*hdr->param);
    *hdr->param = 0;
}

// The create parameter of FRAME_MSG_CREATE (p1 points at it).
inline uintptr_t CreateParam(uintptr_t p1) {
    return p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
}

// The bar styles of an entry: the base by the entry's compact and HUD
// styles, dimmed when faded; player and hero bars add theirs.
uint32_t BarStyles(FrameId entry, bool playerOrHero);
// Creates child 0, the bar, bound to an agent (playerId 0) or a player.
FrameId CreateBar(FrameId entry, uint32_t styles, uint32_t agentId, uint32_t playerId);
// FRAME_MSG_ENABLE: mouse flags 17 or none, the bar alike.
void Enable(FrameId entry, bool enable);
// Notifies the parent of a selection.
void NotifySelection(FrameId entry, uint32_t memberType, uint32_t valid, uint32_t id);
// The entry's centre lies right of the screen's horizontal centre.
bool IsRightOfCentre(FrameId entry);
// The frame's rectangle as the layout left it.
void GetFrameRect(FrameId frameId, float rect[4]);
// Placement parameters with a fixed width and height (0: not fixed).
FrameMarginsParams Fixed(float width, float height);

}  // namespace PtEntry
