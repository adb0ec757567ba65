// The map view of the "mapview" switch: a map loaded at start-up (an archive
// file id in hex or a path) seen from a fixed orbit around its centre, each
// frame through the map's rendering passes and the graphics core, without
// the network, the download or the interface.
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapRender.h"
#include "Engine/Map/Sound/MapSound.h"
#include "Engine/Model/MdlAnimate.h"
#include "Vh/Main/MainInt.h"

#include <cmath>

namespace {

constexpr float ORBIT_RADIANS_PER_SECOND = 0.25f;
constexpr float ORBIT_HEIGHT = 2500.0f;  // above the ground at the centre (z grows down)
constexpr float FIELD_OF_VIEW = 1.2f;
constexpr float FAR_DEPTH = 60000.0f;
constexpr float ASPECT = 4.0f / 3.0f;
constexpr uint32_t SKY_COLOUR = 0xFF6080A0;

struct MapView {
    bool running = false;
    HGrDevice device = nullptr;
    float angle = 0.0f;
    TArray<HGrModel> models{64};
    uint32_t drawn = 0;
};
MapView s_view;

// A hex file id ("1a2b" or "0x1a2b") as its archive path; anything else
// is a path.
bool HexFileId(const char16_t* arg, uint32_t* id) {
    if (arg[0] == u'0' && (arg[1] == u'x' || arg[1] == u'X'))
        arg += 2;
    uint64_t value = 0;
    uint32_t digits = 0;
    for (; *arg; ++arg, ++digits) {
        const char16_t c = *arg;
        uint32_t d;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        else
            return false;
        value = value << 4 | d;
        if (value > 0xFFFFFFFFu)
            return false;
    }
    *id = uint32_t(value);
    return digits > 0 && value != 0;
}

}  // namespace

bool MainMapViewStart(const char16_t* map, HGrDevice device) {
    ASSERT_TEXT(map && !s_view.running, "a map name and no view running");
    uint32_t id;
    char16_t path[FILE_ID_PATH_CHARS];
    const char16_t* name = map;
    if (HexFileId(map, &id)) {
        if (FileArchiveHasDefault()) {
            FileIdToPath(id, path);
            name = path;
        } else {
            LogMsg(LOG_ERROR, u"Map view: no data archive is open for file id %08x", id);
            name = MAP_NULL_FILE_NAME;
        }
    }
    MapSoundStartup();
    MapCreate(name, nullptr, nullptr, 0);  // the default map when it does not load
    s_view.running = true;
    s_view.device = device;
    s_view.angle = 0.0f;
    s_view.drawn = 0;
    return true;
}

bool MainMapViewRunning() {
    return s_view.running;
}

void MainMapViewFrame(float seconds) {
    if (!s_view.running)
        return;
    MapData* map = MapGetCurrentData();
    ASSERT_TEXT(map, "the view's map");
    if (std::isfinite(seconds) && seconds > 0.0f) {
        s_view.angle = std::fmod(s_view.angle + seconds * ORBIT_RADIANS_PER_SECOND, 6.2831853f);
        // The model clock: colour and constant animation, the unused
        // records' expiry, preloads and the material sets' ageing.
        ModelAdvanceTime(seconds);
    }
    const MapParams& r = map->params;
    const float cx = 0.5f * (r.x0 + r.x1), cy = 0.5f * (r.y0 + r.y1);
    const float radius = 0.35f * std::fmin(r.x1 - r.x0, r.y1 - r.y0);
    const float ground = MapGetTerrainAltitude(MapPoint{cx, cy, 0, 0}, MAP_ALTITUDE_SEARCH_TOP);
    const Coord3f target{cx, cy, ground};
    const Coord3f eye{cx + radius * std::cos(s_view.angle), cy + radius * std::sin(s_view.angle),
                      ground - ORBIT_HEIGHT};
    const Coord3f up{0.0f, 0.0f, -1.0f};

    GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, FIELD_OF_VIEW, FAR_DEPTH, ASPECT,
                           GR_PERSPECTIVE_DIAGONAL);
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
    Coord3f direction;
    MapUpdateView(seconds, eye, target, up, &direction);
    s_view.models.SetCount(s_view.models.Count(), 0);
    bool clear = false;
    uint32_t colour = SKY_COLOUR;
    MapRenderPasses(seconds, nullptr, 0, &s_view.models, &clear, &colour);
    if (!clear)
        colour = SKY_COLOUR;
    GrDeviceBeginSubFrame(s_view.device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, colour);
    GrDeviceRenderModels(s_view.device, s_view.models.Count(), s_view.models.Ptr(), 0);
    GrDeviceEndFrame(s_view.device);
    s_view.drawn = s_view.models.Count();
}

uint32_t MainMapViewDrawnModels() {
    return s_view.drawn;
}

void MainMapViewStop() {
    if (!s_view.running)
        return;
    s_view.models.SetCount(s_view.models.Count(), 0);
    s_view.running = false;
    s_view.device = nullptr;
    s_view.drawn = 0;
    MapDestroy();
    MapSoundShutdown();  // after the map: it gives back the names it shared
}
