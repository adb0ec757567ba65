// Test helper of the recorded client run: the map window opened by its key
// command once the player has walked, showing a map marker the scripted
// game server sent, and the check of the window in the replay's captured
// frames.
//
// - MainRunMapBindKey: the account's key bindings (the preferences' blob of
//   the stored account data) with Z bound to the map window's command (the
//   default bindings leave it unbound).
// - MainRunMapFiles: the archive's files the window needs: its place in the
//   game view's dialog form (added to the run's forms file, at the top
//   right), the parchment of the run's world (flat tan) and the marker's
//   icon (flat magenta, a colour nothing else of the run has); the player
//   arrow's art (flat green).
// - MainRunMapScript: the game server's marker message (141): marker 1,
//   always shown, inside the window's part of the map.
// - MainRunMapPixels: how many pixels of a captured frame carry the
//   marker's magenta.
// - MainRunMapArrowSeen: the arrow's green pixels in the window's parchment
//   and their centre against the place the window logged for the arrow.
#pragma once

#include "Vh/Const/ConstKey.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/Map/GmMapLayers.h"
#include "Vh/Ui/Game/Map/GmMapWindow.h"
#include "tests/TestUtil/NetPeer/NetPeer.h"
#include "tests/TestUtil/Ui/GmMapPictures.h"
#include "tests/Vh/AgentMsg/AgentMsgTestUtil.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

constexpr uint32_t kMainRunMapCommand = 182;  // the game view's "MapWindow" toggle
constexpr uint32_t kMainRunMapOsKey = 'Z';    // unbound by default
constexpr uint32_t kMainRunMapMission = 20;   // the mission the game server names
constexpr uint32_t kMainRunMapMarker = 1;
constexpr uint32_t kMainRunMapIconFile = 0x51515;
constexpr uint32_t kMainRunMapIcon = 0xFFFF00FF;
constexpr uint32_t kMainRunMapArrow = 0xFF00FF00;  // the player's arrow, flat green

// Called while the run's preferences are set up (before their flush).
inline void MainRunMapBindKey() {
    std::vector<uint32_t> keys(ConstKeyGetDefaultMap(), ConstKeyGetDefaultMap() + PREF_KEYS);
    keys[kMainRunMapOsKey] = kMainRunMapCommand;
    PrefSetKeys(keys.data(), PREF_KEYS);
}

constexpr char kMainRunMapForms[] =
    "[GmView-Dialog]\n"
    "DefSize=1024,768\n"
    "MapWindow=600,60,400,300,RT\n";

// Called once the run's forms file holds every other form.
template <class Archive>
void MainRunMapFiles(Archive* archive, uint32_t formsFile) {
    std::vector<uint8_t> forms = archive->Get(formsFile, 0);
    forms.insert(forms.end(), kMainRunMapForms, kMainRunMapForms + sizeof(kMainRunMapForms) - 1);
    archive->Put(formsFile, 0, forms);
    const uint32_t world = ConstMissionGetClientData(kMainRunMapMission)->world;
    if (world < WORLDS) {
        const ConstWorld* row = ConstWorldGetData(world);
        for (uint32_t y = 0; y < row->parchmentCY; ++y)
            for (uint32_t x = 0; x < row->parchmentCX; ++x)
                if (uint32_t id =
                        ConstArchiveNameFileId(ConstWorldMapGetParchmentFile(world, {x, y})))
                    archive->Put(id, 0, GmMapTestFlatPicture(16, 16, 0xFFC8A870));
    }
    archive->Put(kMainRunMapIconFile, 0, GmMapTestFlatPicture(32, 32, kMainRunMapIcon));
    archive->Put(GM_MAP_FILE_ARROW, 0, GmMapTestFlatPicture(64, 64, kMainRunMapArrow));
}

// The marker stands 60 world-map units inside its world's west edge, level
// with the character (game y 4). The mission table's rectangle of the run's
// map lies partly west of the world, where the character stands: the
// window's camera reaches that far west, so the character's arrow shows at
// the window's west side and the marker further east.
constexpr float kMainRunMapGameX0 = -3072.0f;  // the run's built map
inline void MainRunMapScript(CNetPeerScript& game) {
    const ConstMission* row = ConstMissionGetClientData(kMainRunMapMission);
    const uint32_t* rect =
        (row->rects[1][0] | row->rects[1][1] | row->rects[1][2] | row->rects[1][3]) ? row->rects[1]
                                                                                    : row->rects[0];
    const float west = row->world < WORLDS ? float(ConstWorldGetData(row->world)->left) : 0.0f;
    const float x = kMainRunMapGameX0 + (west + 60.0f - float(rect[0])) * 96.0f;
    game.Send(141, {kMainRunMapMarker, AgentMsgVec(x, 4.0f), 0u, 0u, GM_MAP_MARKER_FLAG_ALWAYS,
                    kMainRunMapIconFile, std::u16string(u"Ford")});
}

// A captured frame (640 x 480, bottom-up rows of blue, green, red).
inline uint32_t MainRunMapPixels(const std::vector<uint8_t>& frame) {
    if (frame.size() != 640 * 480 * 3)
        return 0;
    uint32_t count = 0;
    for (size_t i = 0; i + 2 < frame.size(); i += 3) {
        const int32_t b = frame[i], g = frame[i + 1], r = frame[i + 2];
        count += r > 200 && b > 200 && g < 60;
    }
    return count;
}

// The player's arrow in a captured frame (640 x 480, bottom-up rows of
// blue, green, red) of the open window, against the log's "Map window:
// arrow at fx,fy of the frame (w x h)". The window's parchment (flat tan)
// reaches its frame's top, right and bottom edges (its west side lies in
// the world's shaded edge): they and the frame's logged size place the
// frame on the screen.
struct MainRunMapArrowSeen {
    uint32_t pixels = 0;     // green ones inside the frame
    double distance = 1e9;   // of their centre from the logged place, in pixels
    uint32_t parchment = 0;  // tan pixels
};

inline MainRunMapArrowSeen MainRunMapFindArrow(const std::vector<uint8_t>& frame,
                                               const std::string& log) {
    MainRunMapArrowSeen seen;
    const size_t mark = log.find("Map window: arrow at ");
    float fx = 0, fy = 0, w = 0, h = 0;
    if (frame.size() != 640 * 480 * 3 || mark == std::string::npos ||
        std::sscanf(log.c_str() + mark, "Map window: arrow at %f,%f of the frame (%f x %f)", &fx,
                    &fy, &w, &h) != 4 ||
        !(w > 0 && h > 0))
        return seen;
    auto at = [&](int x, int y) { return &frame[(size_t(479 - y) * 640 + size_t(x)) * 3]; };
    // The window stands at the top right of the view.
    int y0 = 480, x1 = 0, y1 = 0;
    for (int y = 0; y < 320; ++y)
        for (int x = 280; x < 640; ++x) {
            const uint8_t* p = at(x, y);
            if (std::abs(p[2] - 0xC8) < 24 && std::abs(p[1] - 0xA8) < 24 &&
                std::abs(p[0] - 0x70) < 24) {
                ++seen.parchment;
                y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
        }
    if (seen.parchment < 100)
        return seen;
    const double scale = double(y1 + 1 - y0) / double(h);
    const int x0 = std::max(0, int(std::lround(x1 + 1 - double(w) * scale)));
    double sx = 0, sy = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const uint8_t* p = at(x, y);
            if (p[1] > 200 && p[2] < 60 && p[0] < 60) {
                ++seen.pixels;
                sx += x;
                sy += y;
            }
        }
    if (!seen.pixels)
        return seen;
    const double ex = x0 + double(fx) * double(w) * scale, ey = y0 + double(fy) * (y1 + 1 - y0);
    seen.distance = std::hypot(sx / seen.pixels - ex, sy / seen.pixels - ey);
    return seen;
}
