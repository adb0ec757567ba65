// The game as the map window and its layers read it, scripted: the map
// view's sources (explored grid, map kind, map rectangle) and the window's
// (observing, mission, markers, followed agent and marker, agents by
// category mask, heroes and flags, camera, icons) with what the window sends
// (marker clicks, move requests). Installed while it lives; one at a time.
// Mission rows come from GmMapStateFake.
#pragma once

#include "Engine/Map/MapServices.h"
#include "Vh/Ui/Game/Map/GmMapWindow.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

// Answers the map window's two callback tables from plain public fields, which a test may change
// at any time. The callbacks get no object argument, so those that read a field go through s_fake,
// and a new value shows at the next call. What the window sends goes the other way, into vectors
// the test reads back. The constructor puts both tables in place and keeps the earlier ones, which
// the destructor puts back.
struct GmMapWindowFake {
    // View sources.
    std::vector<uint32_t> bits;
    // Columns, then rows. Grid sets them together with bits, and the two must agree.
    uint32_t dims[2] = {0, 0};
    uint32_t missionMap = 1;
    uint32_t missionWorld = 5;
    MapRectF mapRect{0, 0, 9600, 9600};
    // Window sources.
    bool observer = false;
    uint32_t missionId = 10;
    uint32_t missionFlags = 0;
    std::map<uint32_t, CharMarkerView> markers;
    std::map<uint32_t, std::u16string> names;
    uint32_t focusAgent = 0;
    uint32_t focusMarker = 0;
    std::map<uint32_t, GmMapPos> agents;  // valid agents and their game positions
    std::map<uint32_t, std::vector<uint32_t>> agentsByMask;
    std::vector<std::pair<uint32_t, GmMapPos>> heroes;  // agent, flag
    GmMapPos partyFlag{INFINITY, INFINITY};
    bool henchmen = false;
    GmMapPos viewDir{0, 1};
    std::vector<uint32_t> clicks;
    std::vector<GmMapPos> moves;
    bool mayMove = false;
    std::map<uint32_t, uint32_t> iconColors;  // by file id; else 0xff000000 | file id

    // Adding an id again replaces both its marker and its name. The name is copied into names and
    // must not be null.
    void AddMarker(uint32_t id, float gameX, float gameY, uint32_t flags = 0,
                   const char16_t* name = u"") {
        CharMarkerView view{};
        view.id = id;
        view.point.x = gameX;
        view.point.y = gameY;
        view.values[0] = flags;
        // Differs from marker to marker: id 3 gets 503.
        view.values[1] = 500 + id;
        names[id] = name;
        markers[id] = view;
    }
    // An explored grid of columns x rows blocks (columns a multiple of 32).
    void Grid(uint32_t columns, uint32_t rows) {
        dims[0] = columns;
        dims[1] = rows;
        // One bit per block, all cleared, so an earlier grid's explored blocks are lost. 64
        // columns by 2 rows take 4 words.
        bits.assign(size_t(columns / 32) * rows, 0);
    }
    // Needs Grid first and a block inside it, as nothing is checked here. In a grid of 64 columns,
    // block (5, 1) is bit 69, which is bit 5 of word 2. A bx past the last column would mark a
    // block in the next row.
    void Explore(uint32_t bx, uint32_t by) {
        const size_t bit = size_t(by) * dims[0] + bx;
        bits[bit / 32] |= 1u << (bit % 32);
    }

    GmMapWindowFake() {
        // Set before the tables go in and cleared after they come out, so no callback finds it
        // null while they are installed.
        s_fake = this;
        m_oldView = GmMapViewSetSources(&kView);
        m_oldWindow = GmMapWindowSetSources(&kWindow);
    }
    ~GmMapWindowFake() {
        GmMapWindowSetSources(m_oldWindow);
        GmMapViewSetSources(m_oldView);
        s_fake = nullptr;
    }
    GmMapWindowFake(const GmMapWindowFake&) = delete;
    GmMapWindowFake& operator=(const GmMapWindowFake&) = delete;

private:
    static inline GmMapWindowFake* s_fake = nullptr;
    static const uint32_t* Bits() {
        // Null until Grid has been called, when the dimensions are zero too.
        return s_fake->bits.empty() ? nullptr : s_fake->bits.data();
    }
    static void Dims(uint32_t d[2]) {
        d[0] = s_fake->dims[0];
        d[1] = s_fake->dims[1];
    }
    static bool Trail(const uint16_t** cells, uint32_t* columns, uint32_t* rows) {
        *cells = nullptr;
        *columns = *rows = 0;
        return false;
    }
    static uint32_t Map() {
        return s_fake->missionMap;
    }
    static uint32_t World() {
        return s_fake->missionWorld;
    }
    static bool Rect(MapRectF* rect) {
        *rect = s_fake->mapRect;
        return true;
    }
    static bool Observer() {
        return s_fake->observer;
    }
    static uint32_t MissionId() {
        return s_fake->missionId;
    }
    static uint32_t MissionFlags() {
        return s_fake->missionFlags;
    }
    static bool MarkerGet(uint32_t id, CharMarkerView* view) {
        auto it = s_fake->markers.find(id);
        if (it == s_fake->markers.end())
            return false;
        *view = it->second;
        // The text belongs to names, so the pointer holds only until that id's name is changed or
        // the fake goes away.
        view->name = s_fake->names[id].c_str();
        return true;
    }
    // The index is a cursor over ids, not a position. With markers 3 and 7, starting at 0 gives 3
    // and leaves 4, then gives 7 and leaves 8, then answers false with the index unchanged.
    static bool MarkerEnum(uint32_t* index, CharMarkerView* view) {
        auto it = s_fake->markers.lower_bound(*index);
        if (it == s_fake->markers.end())
            return false;
        MarkerGet(it->first, view);
        *index = it->first + 1;
        return true;
    }
    static uint32_t FocusAgent() {
        return s_fake->focusAgent;
    }
    static uint32_t FocusMarker() {
        return s_fake->focusMarker;
    }
    static bool Valid(uint32_t agent) {
        return s_fake->agents.count(agent) != 0;
    }
    static bool Position(uint32_t agent, GmMapPos* position) {
        auto it = s_fake->agents.find(agent);
        if (it == s_fake->agents.end())
            return false;
        *position = it->second;
        return true;
    }
    // Matches the whole mask: lists under 1 and 2 are not joined for 3. Ids are added after what
    // the array already holds, and they need not be in agents.
    static void Enum(uint32_t mask, TArray<uint32_t>* ids) {
        auto it = s_fake->agentsByMask.find(mask);
        if (it != s_fake->agentsByMask.end())
            for (uint32_t id : it->second)
                ids->Add(id);
    }
    static uint32_t Color(uint32_t /*agent*/) {
        return 0xff80c0ffu;
    }
    static const char16_t* Name(uint32_t /*agent*/) {
        return u"Agent";
    }
    // Counts from 0; the first number past the list answers false and leaves the outputs alone.
    static bool Hero(unsigned nth, uint32_t* agent, GmMapPos* flag) {
        if (nth >= s_fake->heroes.size())
            return false;
        *agent = s_fake->heroes[nth].first;
        *flag = s_fake->heroes[nth].second;
        return true;
    }
    static GmMapPos PartyFlag() {
        return s_fake->partyFlag;
    }
    static bool Henchmen() {
        return s_fake->henchmen;
    }
    static bool Camera(GmMapPos* position) {
        *position = GmMapPos{0, 0};
        return true;
    }
    static GmMapPos ViewDir() {
        return s_fake->viewDir;
    }
    static bool Icon(uint32_t fileId, uint32_t argb[32 * 32]) {
        auto it = s_fake->iconColors.find(fileId);
        // One flat colour fills the icon, so drawn pixels tell which file was used: file 0x1234
        // gives 0xff001234.
        std::fill(argb, argb + 32 * 32,
                  it != s_fake->iconColors.end() ? it->second : 0xff000000u | fileId);
        return true;
    }
    static void Click(uint32_t marker) {
        s_fake->clicks.push_back(marker);
    }
    // Recorded whatever mayMove says; holding back a move is left to the caller.
    static void Move(const GmMapPos& position) {
        s_fake->moves.push_back(position);
    }
    static bool MayMove() {
        return s_fake->mayMove;
    }
    static bool Quest(uint32_t* /*quest*/, GmMapPos* /*position*/) {
        return false;
    }
    // Filled by position, so the order must follow the struct's members. Map and World have the
    // same signature, and swapping them would still compile.
    static constexpr GmMapViewSources kView = {Bits, Dims, Trail, Map, World, Rect};
    // The same holds here, for instance for FocusAgent and FocusMarker or for Observer and
    // Henchmen.
    static constexpr GmMapWindowSources kWindow = {
        Observer, MissionId, MissionFlags, MarkerGet, MarkerEnum, FocusAgent, FocusMarker, Valid,
        Position, Enum,      Color,        Name,      Hero,       PartyFlag,  Henchmen,    Camera,
        ViewDir,  Icon,      Click,        Move,      MayMove,    Quest};
    const GmMapViewSources* m_oldView = nullptr;
    const GmMapWindowSources* m_oldWindow = nullptr;
};
