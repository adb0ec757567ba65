// The connection indicator "DnStat" and the clock "StClock": two small
// widgets that the HUD and the pre-game screen place on screen.
//
// The indicator (DnStatProc) is a 16 x 16 icon that rates the game server's
// ping (good below DNSTAT_PING_MEDIUM ms, medium below DNSTAT_PING_BAD,
// else bad; none without a ping), refreshed by its one-second timer, with a
// download picture (child 0) shown while content downloads and for
// DNSTAT_SHOW_SECONDS after the last change of the remaining bytes, and a
// tooltip that explains both (frame rate, pings, server address, bytes
// left). Only while the shell has enabled it (UiNetIndicatorEnable) does it
// follow downloads; the progress tracking it starts it also stops.
//
// The clock (StClockProc) shows the local or the game server's time as the
// clock preference says, hidden otherwise; a change of the preference is
// shown at once, within the frame that made it.
//
// What they read of the network client, the download API and the system
// goes through StStatusSetHost, a test seam.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Text/Text.h"

#include <cstdint>

struct IoAddress;

constexpr uint32_t DNSTAT_PING_MEDIUM = 250;
constexpr uint32_t DNSTAT_PING_BAD = 750;
constexpr float DNSTAT_SHOW_SECONDS = 3.0f;
constexpr uint32_t DNSTAT_ICON_GOOD = 0;
constexpr uint32_t DNSTAT_ICON_MEDIUM = 1;
constexpr uint32_t DNSTAT_ICON_BAD = 2;
constexpr uint32_t DNSTAT_ICON_NONE = 3;
constexpr uint32_t DNSTAT_SIDE = 16;
constexpr uint32_t DNSTAT_TIMER = 0;
// Tooltip texts: frame rate, pings, server address, kilobytes, megabytes.
constexpr uint32_t DNSTAT_TEXT_FRAME_RATE = 47357;
constexpr uint32_t DNSTAT_TEXT_PING = 47339;
constexpr uint32_t DNSTAT_TEXT_SERVER = 47338;
constexpr uint32_t DNSTAT_TEXT_KB = 47336;
constexpr uint32_t DNSTAT_TEXT_MB = 47337;
constexpr uint32_t DNSTAT_TEXT_BREAK = 2;
// The graphics counter of the frame rate and its period.
constexpr uint32_t DNSTAT_PERF_COUNTER = 4;
constexpr uint32_t DNSTAT_PERF_PERIOD = 3;

// The clock's preference value: 1 local time, 2 the game server's time,
// anything else hidden.
constexpr uint32_t STCLOCK_PREF_VALUE_MODE = 39;
constexpr uint32_t STCLOCK_MODE_LOCAL = 1;
constexpr uint32_t STCLOCK_MODE_SERVER = 2;
constexpr uint32_t STCLOCK_TIMER = 0;

uint32_t DnStatProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t StClockProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The shell enables the indicator's download following as it enters its
// states; clearing it stops the progress tracking the indicator started.
void UiNetIndicatorEnable(bool enable);

// The indicator's state: p2 uint32_t[2] {icon, download picture shown}.
constexpr uint32_t DNSTAT_MSG_GET_STATE = FRAME_MSG_EX;

// The indicator's tooltip (coded, into tip) from the frame rate, the pings,
// the server's address (null: not known) and the bytes left; answers the
// icon the last ping rates.
uint32_t DnStatBuildTip(uint32_t frameRate, uint32_t pingLast, uint32_t pingAverage,
                        const IoAddress* server, uint32_t bytes, TextBuffer* tip);

struct StStatusHost {
    void (*getPing)(uint32_t* last, uint32_t* average);
    void (*getDownloadBytes)(uint32_t* bytes);
    bool (*downloadIsActive)();
    void (*beginProgress)(bool waitForRequest, bool loadingScreen);
    void (*endProgress)();
    bool (*serverAddress)(IoAddress* out);  // false while none is known
    uint64_t (*serverTime)();               // file time
    uint32_t (*clockFormat)();              // CONST_CLOCK_* flags of the locale
    uint32_t (*perfCounter)(uint32_t counter, uint32_t period);
};
// Null restores the network client, the download API, the mission client,
// the locale and the graphics counters.
void StStatusSetHost(const StStatusHost* host);
