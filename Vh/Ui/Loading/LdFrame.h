// The loading screen (child 0 of the game frame, LdFrameProc): while a map
// and its content load or download, a full-screen frame shows a background
// picture (a snapshot of the map being left, or the picture of the
// mission's region), the mission's name, a progress bar, a status line with
// the download's sizes and speed, a count of files still to process and,
// once the mission client knows it, the game server's address. The state
// machine's finish message (LD_MSG_FINISH) fades the screen out over 1.5 s;
// the frame destroys itself after the fade, or the state machine destroys
// it with its siblings.
//
// Its create parameter points at three words: the mission id, the snapshot
// flag (non-zero: the background may be a snapshot of the current map) and
// the download options (non-zero: progress waits for a request that begins
// it). Everything in it comes from a server message: a mission id outside
// the table gets the table's empty row and the first region's picture, a
// region index outside 0..26 the first region's picture, and the snapshot
// needs a current map, a device that can read its frame back (capability
// LD_CAPS_SNAPSHOT) and a screen size; otherwise the region picture is used.
// A device that refuses the background's material leaves the background
// empty with one Error line.
//
// Children by code (LD_CHILD_*): 0 the banner picture, 1 "ServerIp", 2 the
// progress bar, 3 "Mission", 4 the status line, 5 the files line, 6 the
// background picture, 8 the bottom bar. LdContentsCreate makes 3, 2, 4, 5,
// 8 and 0 and applies the form "Loading"; the screen makes 1 and 6 itself.
//
// Invariants:
// - At most one loading screen exists (asserted at creation and
//   destruction: the state machine destroys every child before it makes a
//   new one).
// - While it exists the device's metric LD_METRIC_PACE of the full-screen
//   and windowed modes is LD_METRIC_PACE_LOADING; its destruction restores
//   the windowed mode's value saved at creation to both, and ends the
//   download's progress tracking it began.
// - The on-screen progress changes at most every LD_PROGRESS_INTERVAL_MS
//   (on the process clock, TimeGetRealMs, which the download's progress
//   tracker reads too) and only when the download's progress key changed
//   (the first poll after creation is shown at once, whatever its key); a tick
//   with an unchanged key allocates nothing.
// - Once finishing, ticks change nothing.
// - Event thread only.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// The finish message the state machine sends once the game view exists.
constexpr uint32_t LD_MSG_FINISH = 86;

enum ELdChild : uint32_t {
    LD_CHILD_BANNER = 0,
    LD_CHILD_SERVER = 1,
    LD_CHILD_PROGRESS = 2,
    LD_CHILD_MISSION = 3,
    LD_CHILD_STATUS = 4,
    LD_CHILD_FILES = 5,
    LD_CHILD_BACKGROUND = 6,
    LD_CHILD_BOTTOM_BAR = 8,
};

// s_flags.
constexpr uint32_t LD_FLAG_SHOWN = 0x1;      // content shown (set at creation)
constexpr uint32_t LD_FLAG_FINISHING = 0x2;  // the fade began; ticks do nothing more

// Art and texts.
constexpr uint32_t LD_ART_BANNER = 205453;
constexpr uint32_t LD_REGIONS = 27;
constexpr uint32_t LD_REGION_PICTURE_DEFAULT = 134761;  // region 0, and any unknown one
constexpr uint32_t LD_TEXT_SERVER = 8;                  // parameter: the address
constexpr uint32_t LD_TEXT_CONNECTING = 680;
constexpr uint32_t LD_TEXT_DOWNLOADING_KB = 681;  // KB remaining, KB/s
constexpr uint32_t LD_TEXT_DOWNLOADING_MB = 682;  // MB, tenths, KB/s
constexpr uint32_t LD_TEXT_DECOMPRESSING = 683;
constexpr uint32_t LD_TEXT_DONE = 684;
constexpr uint32_t LD_TEXT_FAILED = 685;
constexpr uint32_t LD_TEXT_FILES = 686;  // files remaining
constexpr uint32_t LD_TEXT_EMPTY = 1;

// The mission whose map is never shown as a snapshot.
constexpr uint32_t LD_MISSION_NO_SNAPSHOT = 855;
// Device metric 19's bit that allows a snapshot of the map.
constexpr uint32_t LD_CAPS_SNAPSHOT = 0x100000;
// The device metric the screen holds at 60 while it exists.
constexpr uint32_t LD_METRIC_PACE = 3;
constexpr uint32_t LD_METRIC_PACE_LOADING = 60;
constexpr uint32_t LD_SNAPSHOT_MAX_DIM = 1024;
constexpr uint32_t LD_PROGRESS_INTERVAL_MS = 100;
constexpr float LD_FADE_SECONDS = 1.5f;

// The create record's words.
struct LdCreateParam {
    uintptr_t mission;
    uintptr_t snapshot;
    uintptr_t downloadOptions;
};

uint32_t LdFrameProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The loading screen's frame (0 while none exists) and the mission it loads.
FrameId LdFrameGet();
uint32_t LdFrameGetMission();
uint32_t LdFrameGetFlags();
// What the background shows: the archive file of the region picture,
// LD_BACKGROUND_SNAPSHOT for a snapshot of the map, or 0 for nothing (the
// device refused its material).
constexpr uint32_t LD_BACKGROUND_SNAPSHOT = 0xffffffff;
uint32_t LdFrameGetBackground();

// The archive file of a region's picture (LD_REGION_PICTURE_DEFAULT for an
// index outside 0..26).
uint32_t LdRegionPicture(uint32_t region);
// The side a snapshot of `screen` pixels is scaled to: the next power of
// two (a power of two stays), at most LD_SNAPSHOT_MAX_DIM; 0 stays 0.
uint32_t LdSnapshotDim(uint32_t screen);

// The fixed children 3, 2, 4, 5, 8 and 0 of the loading frame, in that
// order, then the form "Loading"; the mission's name comes from
// LdFrameGetMission().
void LdContentsCreate(FrameId frame);
uint32_t LdBottomBarProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The download layer as the loading screen uses it (a test seam; null
// members keep the real ones of Vh/Download/Download.h).
struct LdDownload {
    void (*cancelAll)();
    void (*requestManifestFirst)();
    void (*beginProgress)(bool waitForRequest, bool loadingScreen);
    void (*endProgress)();
    void (*pollProgress)(uint32_t* key, uint32_t* percent, uint32_t* state, uint32_t* bytes,
                         uint32_t* rate, int32_t* filesRemaining);
};
void LdFrameSetDownload(const LdDownload* download);

// Where the game server's address comes from (a test seam; null: the
// mission client's game connection block). False while it is not known.
struct IoAddress;
using LdServerAddressProc = bool (*)(IoAddress* out);
void LdFrameSetServerAddressProc(LdServerAddressProc proc);
