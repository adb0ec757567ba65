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
//   icon (flat magenta, a colour nothing else of the run has).
// - MainRunMapScript: the game server's marker message (141): marker 1,
//   always shown, inside the window's part of the map.
// - MainRunMapPixels: how many pixels of a captured frame carry the
//   marker's magenta.
#pragma once

#include "Vh/Const/ConstKey.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/Map/GmMapLayers.h"
#include "tests/TestUtil/NetPeer/NetPeer.h"
#include "tests/TestUtil/Ui/GmMapPictures.h"
#include "tests/Vh/AgentMsg/AgentMsgTestUtil.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kMainRunMapCommand = 182;  // the game view's "MapWindow" toggle
constexpr uint32_t kMainRunMapOsKey = 'Z';    // unbound by default
constexpr uint32_t kMainRunMapMission = 20;   // the mission the game server names
constexpr uint32_t kMainRunMapMarker = 1;
constexpr uint32_t kMainRunMapIconFile = 0x51515;
constexpr uint32_t kMainRunMapIcon = 0xFFFF00FF;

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
}

// The marker stands 60 world-map units inside its world's west edge, level
// with the character (game y 4). The mission table's rectangle of the run's
// map lies partly west of the world, where the character stands: the
// window's camera keeps to the world, so a marker beside the character
// would be outside the window.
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
