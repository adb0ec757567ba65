// The touch HUD's controls, which replace the keyboard-and-mouse pieces in
// the game view's touch layout:
// - the action cluster "MobileActionCluster" (93): the eight skill slots,
//   a large weapon-set button and three targeting buttons on a 12 x 10
//   grid of cells;
// - the weapon cluster "MobileWeaponCluster" (94): a weapon bar with its
//   four sets side by side;
// - the menu button group (95): one button that unfolds a row of entry
//   buttons, each standing for a window of the start menu;
// - the touch menu "MobileMenu" (92): a tabbed window that shows one game
//   window at a time.
//
// Invariants:
// - Each control keeps one object from FRAME_MSG_CREATE to
//   FRAME_MSG_DESTROY (CCtlInstance); the action cluster holds one use of
//   the weapon slots' background while it lives.
// - The menu button group's entries are shown exactly while it is
//   expanded; an entry never folds the row.
// - The touch menu shows at most one page window, the child whose code is
//   the current page; showing the current page again keeps its window.
// - Interface thread only.
#pragma once

#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// The action cluster's grid.
constexpr uint32_t GM_MOBILE_CLUSTER_ROWS = 10;
constexpr uint32_t GM_MOBILE_CLUSTER_COLUMNS = 12;
constexpr uint32_t GM_MOBILE_CLUSTER_SLOTS = 8;
// Its children beside the slots 0 to 7.
constexpr uint32_t GM_MOBILE_CODE_WEAPON_BUTTON = 9;
constexpr uint32_t GM_MOBILE_CODE_TARGET_FIRST = 10;  // 10, 11, 12
constexpr uint32_t GM_MOBILE_TARGET_BUTTONS = 3;
// The targeting buttons' key commands, in child order, and their art:
// three 64 x 64 images of a 256 x 64 picture.
constexpr uint32_t GM_MOBILE_TARGET_COMMANDS[GM_MOBILE_TARGET_BUTTONS] = {158, 147, 149};
constexpr uint32_t GM_MOBILE_ART_TARGETING = 382154;
// EX 86 to the cluster: p1 the agent whose skills the slots show.
constexpr uint32_t GM_MOBILE_MSG_AGENT = FRAME_MSG_EX;
// Notifications of the cluster to the game view: 7 act on the target (the
// weapon-set button), 8 a key command (p1 the command).
constexpr uint32_t GM_MOBILE_NOTIFY_ACT = 7;
constexpr uint32_t GM_MOBILE_NOTIFY_KEY = 8;

// Create parameter of the action cluster; null: no agent, no styles.
struct GmMobileClusterCreate {
    uint32_t agent;
    uint32_t styles;  // the slots take those of 0x6000
};

uint32_t GmMobileActionClusterProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmMobileWeaponButtonProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// Pushed over CtlBtnProc buttons: no face; the image fitted (the targeting
// buttons' images also 8 units past each edge).
uint32_t GmMobileTargetButtonProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmMobileMenuButtonFaceProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmMobileWeaponClusterProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmMobileWeaponBarProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The cluster's grid; its natural size is one unit per cell.
void GmMobileActionClusterGetGrid(uint32_t* rows, uint32_t* cols);
void GmMobileActionClusterGetSize(float* width, float* height);

// The menu button group's create record (null: no buttons). Each entry
// needs an image list.
struct GmMobileMenuEntry {
    uint32_t value;
    HFrameImageList imageList;
    uint32_t imageIndex;
};
struct GmMobileMenuCreate {
    HFrameImageList mainImageList;
    uint32_t mainImageIndex;
    const GmMobileMenuEntry* entries;
    uint32_t count;
};
// EX 86 to the group: unfold or fold the row. It notifies 7 with the
// value of a tapped entry.
constexpr uint32_t GM_MOBILE_MENU_MSG_TOGGLE = FRAME_MSG_EX;
constexpr uint32_t GM_MOBILE_MENU_NOTIFY_ENTRY = 7;

uint32_t GmMobileMenuButtonProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
bool GmMobileMenuButtonIsExpanded(FrameId group);

// The touch menu: create parameter the page to show (a page id of the
// game view's tables, below MOBILE_MENU_PAGES).
constexpr uint32_t MOBILE_MENU_PAGES = 17;
constexpr uint32_t GM_MOBILE_MENU_BASE_STYLE = 65;
constexpr uint32_t GM_MOBILE_MENU_PAGE_STYLES = 128;

uint32_t GmMobileMenuProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// The page shown (MOBILE_MENU_PAGES: none) and its window (0: none).
uint32_t GmMobileMenuGetPage(FrameId menu, FrameId* window);
