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
#include <cstring>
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
    double x = 0, y = 0;     // their centre on the screen (top-down)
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
    seen.x = sx / seen.pixels;
    seen.y = sy / seen.pixels;
    const double ex = x0 + double(fx) * double(w) * scale, ey = y0 + double(fy) * (y1 + 1 - y0);
    seen.distance = std::hypot(sx / seen.pixels - ex, sy / seen.pixels - ey);
    return seen;
}

// The explored world around the character: the game server's explored map
// (its size and run-length image, then the image's words) marks the blocks
// within kMainRunMapExploredReach of the character's block explored, and the
// archive holds the world's detail chunk pictures (flat blue, a colour
// nothing else of the run has) and their coverage ramp. The replay finds
// the chunks' blue around the arrow and none around the marker, which
// stands in an unexplored part.
constexpr uint32_t kMainRunMapChunk = 0xFF2850DC;
constexpr int kMainRunMapExploredReach = 3;  // blocks from the character's

// The explored map's run-length image of a width x height grid (width a
// multiple of 32, height of 16) with the blocks x0..x1, y0..y1 set: one
// band of 16 rows each, runs of clear and set cells in turn, every run after
// a band's first one cell shorter than it is written.
inline std::vector<uint8_t> MainRunMapExploredImage(uint32_t width, uint32_t height, uint32_t x0,
                                                    uint32_t y0, uint32_t x1, uint32_t y1) {
    std::vector<uint8_t> image;
    for (uint32_t band = 0; band < height / 16; ++band) {
        std::vector<uint32_t> runs;  // clear, set, clear, ...
        bool set = false;
        uint32_t run = 0;
        for (uint32_t row = band * 16; row < band * 16 + 16; ++row)
            for (uint32_t x = 0; x < width; ++x) {
                const bool cell = x >= x0 && x <= x1 && row >= y0 && row <= y1;
                if (cell != set) {
                    runs.push_back(run);
                    set = cell;
                    run = 0;
                }
                ++run;
            }
        runs.push_back(run);
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < runs.size(); ++i) {
            uint32_t n = runs[i] - (i ? 1 : 0);
            for (; n >= 255; n -= 255)
                bytes.push_back(255);
            bytes.push_back(uint8_t(n));
        }
        image.push_back(uint8_t(bytes.size()));
        image.push_back(uint8_t(bytes.size() >> 8));
        image.insert(image.end(), bytes.begin(), bytes.end());
    }
    return image;
}

// Called once the run's archive holds the map window's other files.
template <class Archive>
void MainRunMapExploredFiles(Archive* archive) {
    const uint32_t world = ConstMissionGetClientData(kMainRunMapMission)->world;
    if (world >= WORLDS)
        return;
    const ConstWorld* row = ConstWorldGetData(world);
    for (uint32_t y = 0; y < row->chunkCY; ++y)
        for (uint32_t x = 0; x < row->chunkCX; ++x)
            if (uint32_t id = ConstArchiveNameFileId(ConstWorldMapGetChunkFile(world, {x, y})))
                archive->Put(id, 0, GmMapTestFlatPicture(16, 16, kMainRunMapChunk));
    std::vector<uint32_t> ramp(16 * 16);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            ramp[y * 16 + x] = (x < 8 ? uint32_t(x * 32) << 24 : 0xFF000000u) | 0xFFFFFF;
    archive->Put(GM_MAP_FILE_OVERLAY, 0, GmMapTestPicture(16, 16, ramp));
}

// The character stands at game (gameX, gameY) of the run's built map (64 x
// 64 world-map units from kMainRunMapGameX0 west and as far north).
inline void MainRunMapExploredScript(CNetPeerScript& game, float gameX, float gameY) {
    const ConstMission* mission = ConstMissionGetClientData(kMainRunMapMission);
    if (mission->world >= WORLDS)
        return;
    const ConstWorld* row = ConstWorldGetData(mission->world);
    const uint32_t* rect =
        (mission->rects[1][0] | mission->rects[1][1] | mission->rects[1][2] | mission->rects[1][3])
            ? mission->rects[1]
            : mission->rects[0];
    const uint32_t width = (row->chunkCX * GM_MAP_CHUNK_BLOCKS + 31) / 32 * 32;
    const uint32_t height = (row->chunkCY * GM_MAP_CHUNK_BLOCKS + 15) / 16 * 16;
    const float wx = (gameX - kMainRunMapGameX0) / GM_MAP_GAME_UNITS + float(rect[0]);
    const float wy = (-kMainRunMapGameX0 - gameY) / GM_MAP_GAME_UNITS + float(rect[1]);
    const int bx = int(wx) / int(GM_MAP_BLOCK_UNITS), by = int(wy) / int(GM_MAP_BLOCK_UNITS);
    auto clamp = [](int v, uint32_t n) { return uint32_t(std::clamp(v, 0, int(n) - 1)); };
    std::vector<uint8_t> image = MainRunMapExploredImage(
        width, height, clamp(bx - kMainRunMapExploredReach, width),
        clamp(by - kMainRunMapExploredReach, height), clamp(bx + kMainRunMapExploredReach, width),
        clamp(by + kMainRunMapExploredReach, height));
    const uint32_t bytes = uint32_t(image.size());
    image.resize((image.size() + 3) / 4 * 4);
    std::vector<uint32_t> words(image.size() / 4);
    std::memcpy(words.data(), image.data(), image.size());
    game.Send(139, {width, height, bytes}).Send(138, {NetPeerWordArray(words)});
}

// The chunks' blue in a captured frame (640 x 480, bottom-up rows of blue,
// green, red) within `reach` pixels of (x, y) (top-down).
inline uint32_t MainRunMapChunkPixels(const std::vector<uint8_t>& frame, double x, double y,
                                      int reach) {
    if (frame.size() != 640 * 480 * 3)
        return 0;
    uint32_t count = 0;
    for (int py = std::max(0, int(y) - reach); py <= std::min(479, int(y) + reach); ++py)
        for (int px = std::max(0, int(x) - reach); px <= std::min(639, int(x) + reach); ++px) {
            const uint8_t* p = &frame[(size_t(479 - py) * 640 + size_t(px)) * 3];
            count += p[0] > p[2] + 40 && p[0] > p[1] + 30 && p[0] > 40;
        }
    return count;
}

// The centre (top-down) of the marker's magenta; false when there is none.
inline bool MainRunMapMarkerCentre(const std::vector<uint8_t>& frame, double* x, double* y) {
    if (frame.size() != 640 * 480 * 3)
        return false;
    double sx = 0, sy = 0;
    uint32_t n = 0;
    for (int py = 0; py < 480; ++py)
        for (int px = 0; px < 640; ++px) {
            const uint8_t* p = &frame[(size_t(479 - py) * 640 + size_t(px)) * 3];
            if (p[2] > 200 && p[0] > 200 && p[1] < 60) {
                sx += px;
                sy += py;
                ++n;
            }
        }
    if (!n)
        return false;
    *x = sx / n;
    *y = sy / n;
    return true;
}
