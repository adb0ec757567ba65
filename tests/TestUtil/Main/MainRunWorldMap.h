// Test helper of the recorded client run: the full-screen world map opened
// by the game view's world map key, and a double click on an outpost the
// game server unlocked, which sends the travel request.
//
// - MainRunWorldMapBindKey: the account's key bindings with O bound to the
//   world map's command (the default bindings leave it unbound); it keeps
//   every other binding as the preferences hold it.
// - MainRunWorldMapScript: the game server's part after the guild's: the
//   outpost's travel bit (153); it reads on until the client's travel
//   request (177) and holds (the connection stays open).
// - MainRunWorldMapTagCentre: the centre of the outpost's tag image, in the
//   window's pixels (y down), from the place the tag logged for it.
#pragma once

#include "Vh/Const/ConstKey.h"
#include "Vh/Pref/Pref.h"
#include "tests/TestUtil/NetPeer/NetPeer.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr uint32_t kMainRunWorldMapCommand = 140;  // the game view's world map toggle
constexpr uint32_t kMainRunWorldMapOsKey = 'O';    // unbound by default
// An outpost of the run's world (world 3) a few hundred units from where
// the character stands: the world map's detail view shows it at opening.
constexpr uint32_t kMainRunWorldMapOutpost = 353;
constexpr uint32_t kMainRunWorldMapTravel = 177;  // the client's travel request

// Called while the run's preferences are set up (before their flush).
inline void MainRunWorldMapBindKey() {
    std::vector<uint32_t> keys(PrefGetKeys(), PrefGetKeys() + PREF_KEYS);
    keys[kMainRunWorldMapOsKey] = kMainRunWorldMapCommand;
    PrefSetKeys(keys.data(), PREF_KEYS);
}

inline void MainRunWorldMapScript(CNetPeerScript& game) {
    game.Send(153, {kMainRunWorldMapOutpost, 0u}).SkipUntil(kMainRunWorldMapTravel).Hold();
}

// The logged rectangle is in the frames' units with y up, over a root of
// the logged size that fills the window of width x height pixels.
inline bool MainRunWorldMapTagCentre(const std::string& log, int width, int height, int* x,
                                     int* y) {
    const std::string mark =
        "World map: tag image of mission " + std::to_string(kMainRunWorldMapOutpost) + " at ";
    const size_t at = log.rfind(mark);
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0, w = 0, h = 0;
    if (at == std::string::npos ||
        std::sscanf(log.c_str() + at + mark.size(), "%f,%f-%f,%f of the root (%f x %f)", &x0, &y0,
                    &x1, &y1, &w, &h) != 6 ||
        !(x1 > x0 && y1 > y0 && w > 0 && h > 0))
        return false;
    *x = int((x0 + x1) / 2 * float(width) / w);
    *y = int((h - (y0 + y1) / 2) * float(height) / h);
    return true;
}
