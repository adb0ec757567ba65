// Scripted game state behind the compass layers' sources: markers, the
// explored grid, the map and mission rectangles, agents with positions and
// name colours, the preference flags, the active quest and the sounds
// played. Installed for the fixture's life (the previous sources come back
// at its end).
#pragma once

#include "Engine/Map/MapServices.h"
#include "Engine/Services/GridRect.h"
#include "Vh/Ui/Game/Compass/CompassSources.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

// Answers the compass's source callbacks from plain fields that a test sets directly or through
// AddMarker, Grid and Explore. The callbacks are static and get no instance, so they reach the
// fields through s_fake, and one fake at a time can be live. Construction points s_fake here
// before installing the table and keeps the previous sources; destruction puts those back before
// clearing the pointer, so the installed table does not outlive its data.
struct CompassSourcesFake {
    std::map<uint32_t, CharMarkerView> markers;
    uint32_t dims[2] = {0, 0};
    std::vector<uint32_t> bits;
    bool imageMode = false;
    bool observer = false;
    // 12288 units a side, which gives 96 units for each of the 128 steps of missionRect.
    MapRectF map{0, 0, 96.0f * 128, 96.0f * 128};
    uint32_t missionRect[4] = {0, 0, 128, 128};
    uint32_t followed = 0;
    uint32_t selected = 0;
    uint32_t selectedMarker = 0;
    std::map<uint32_t, std::vector<uint32_t>> agentsByMask;
    std::map<uint32_t, CompassVec> positions;
    std::map<uint32_t, uint32_t> colors;
    bool fixed = false;
    uint32_t quest = 0;
    CompassVec questPos{INFINITY, INFINITY};
    std::vector<uint32_t> sounds;

    void AddMarker(uint32_t id, float x, float y, uint32_t flags, uint32_t icon = 500) {
        CharMarkerView view{};
        view.id = id;
        view.point.x = x;
        view.point.y = y;
        view.values[0] = flags;
        view.values[1] = icon;
        view.name = u"";
        // Keyed by id, so adding the same id again replaces the earlier marker.
        markers[id] = view;
    }
    // An explored grid of columns x rows blocks (columns a multiple of 32),
    // all clear.
    void Grid(uint32_t columns, uint32_t rows) {
        dims[0] = columns;
        dims[1] = rows;
        bits.assign(size_t(columns / 32) * rows, 0);
    }
    // Needs Grid first, with the block inside it, since the bit index uses dims[0] as the row
    // stride. With 64 columns, block (5, 2) is bit 2 * 64 + 5 = 133: word 4, bit 5.
    void Explore(uint32_t bx, uint32_t by) {
        const size_t bit = size_t(by) * dims[0] + bx;
        bits[bit / 32] |= 1u << (bit % 32);
    }

    static inline CompassSourcesFake* s_fake = nullptr;
    static bool MarkerGet(uint32_t id, CharMarkerView* view) {
        auto it = s_fake->markers.find(id);
        if (it == s_fake->markers.end())
            return false;
        *view = it->second;
        return true;
    }
    // The cursor is the lowest id still to visit, not a position, so gaps are skipped. With ids 3
    // and 7, a cursor of 0 yields 3 and becomes 4, then yields 7 and becomes 8, then the call
    // returns false.
    static bool MarkerEnum(uint32_t* index, CharMarkerView* view) {
        auto it = s_fake->markers.lower_bound(*index);
        if (it == s_fake->markers.end())
            return false;
        *view = it->second;
        *index = it->first + 1;
        return true;
    }
    static void Dims(uint32_t d[2]) {
        d[0] = s_fake->dims[0];
        d[1] = s_fake->dims[1];
    }
    static const uint32_t* Bits() {
        // Null until Grid has made a non-empty grid.
        return s_fake->bits.empty() ? nullptr : s_fake->bits.data();
    }
    static bool ImageMode() {
        return s_fake->imageMode;
    }
    static bool Observer() {
        return s_fake->observer;
    }
    static bool Map(MapRectF* rect) {
        *rect = s_fake->map;
        return true;
    }
    static void Mission(uint32_t rect[4]) {
        std::copy(s_fake->missionRect, s_fake->missionRect + 4, rect);
    }
    static bool Icon(uint32_t fileId, uint32_t argb[32 * 32]) {
        // The file id becomes the colour, so a test can tell icons apart by pixel: 500 gives
        // 0xff0001f4.
        std::fill(argb, argb + 32 * 32, 0xff000000u | fileId);
        return true;
    }
    static uint32_t Followed() {
        return s_fake->followed;
    }
    static uint32_t Selected() {
        return s_fake->selected;
    }
    static void Enum(uint32_t mask, TArray<uint32_t>* ids) {
        // Matches the whole mask: agents listed under 1 and 2 are not found by a query for 3.
        auto it = s_fake->agentsByMask.find(mask);
        if (it != s_fake->agentsByMask.end())
            for (uint32_t id : it->second)
                ids->Add(id);
    }
    static bool Position(uint32_t agent, CompassVec* pos) {
        auto it = s_fake->positions.find(agent);
        if (it == s_fake->positions.end())
            return false;
        *pos = it->second;
        return true;
    }
    static uint32_t Color(uint32_t agent) {
        auto it = s_fake->colors.find(agent);
        return it == s_fake->colors.end() ? 0xffffffffu : it->second;
    }
    static bool Pref(uint32_t flag) {
        return flag == COMPASS_PREF_FLAG_FIXED && s_fake->fixed;
    }
    // Both outputs are written even when no quest is active; the return value tells the cases
    // apart.
    static bool Quest(uint32_t* id, CompassVec* pos) {
        *id = s_fake->quest;
        *pos = s_fake->questPos;
        return s_fake->quest != 0;
    }
    static uint32_t SelectedMarker() {
        return s_fake->selectedMarker;
    }
    static void Sound(uint32_t fileId) {
        s_fake->sounds.push_back(fileId);
    }
    // Filled by position, so the order must follow the members of CompassSources. Followed,
    // Selected and SelectedMarker share a signature, and swapping them would still compile.
    static constexpr CompassSources kProcs = {
        MarkerGet, MarkerEnum, Dims, Bits,     ImageMode, Observer, Map,   Mission, Icon,
        Followed,  Selected,   Enum, Position, Color,     Pref,     Quest, Sound,   SelectedMarker};

    CompassSourcesFake() {
        s_fake = this;
        m_old = CompassSetSources(&kProcs);
    }
    ~CompassSourcesFake() {
        CompassSetSources(m_old);
        s_fake = nullptr;
    }
    // A copy's destructor would restore the old sources and clear s_fake while the first fake was
    // still in use.
    CompassSourcesFake(const CompassSourcesFake&) = delete;
    CompassSourcesFake& operator=(const CompassSourcesFake&) = delete;

private:
    const CompassSources* m_old = nullptr;
};
