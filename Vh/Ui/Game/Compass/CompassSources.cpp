/*
 * Routes what the compass asks of the game through one table of function pointers. The small
 * adapters bend the client, agent view, mission and preference calls to the table's signatures,
 * and the default table lists them. A single pointer names the table in use: CompassSetSources
 * swaps it and CompassGetSources reads it at each call, so a swap takes effect with the next
 * query. The art check and the texture flip stand apart from the table.
 */
#include "Vh/Ui/Game/Compass/CompassSources.h"
#include "Vh/Ui/Game/GmApi.h"

#include "Base/Rtl/Exe/File.h"
#include "Engine/Agent/AgentApi.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgLoad.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Map/MapServices.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/GmCam.h"
#include "Vh/Ui/Game/Map/GmMapView.h"
#include "Vh/Ui/UiApi.h"

#include <cmath>

bool CompassGameMapRect(MapRectF* rect) {
    return MapGetRect(rect);
}

void CompassGameMissionRect(uint32_t rect[4]) {
    const GmMapRectU r = GmMapGetMissionRect(MissionCliGetMissionId());
    rect[0] = r.x0;
    rect[1] = r.y0;
    rect[2] = r.x1;
    rect[3] = r.y1;
}

namespace {

void CsrcExploredDims(uint32_t dims[2]) {
    CharCliGetMapDims(dims);
}
const uint32_t* CsrcExploredBits() {
    return CharCliGetMapBits();
}
// The world map window's picture mode is not kept by this client: the
// explored grid always decides.
bool CsrcMissionImageMode() {
    return false;
}
bool CsrcObserver() {
    return MissionCliIsObserver();
}
uint32_t CsrcFollowedAgent() {
    return CharCliAgentGetControlled();
}
uint32_t CsrcSelectedTarget() {
    return AvSelectGetTarget();
}
void CsrcEnumAgents(uint32_t mask, TArray<uint32_t>* ids) {
    AvEnumAgents(mask, ids);
}
// A zero or stale agent id is refused before its position is asked for. The position is written
// even when the finite test then fails, so callers must use it only on true.
bool CsrcAgentPosition(uint32_t agent, CompassVec* position) {
    if (!agent || !AgentIsValid(agent))
        return false;
    AgentGetPositionXY(&position->x, &position->y, agent);
    return std::isfinite(position->x) && std::isfinite(position->y);
}
uint32_t CsrcNameColor(uint32_t agent) {
    uint32_t color = 0xffffffff;
    IAgentView::AvCharGetNameColor(&color, agent, false);
    return color;
}
bool CsrcPrefFlag(uint32_t flag) {
    return PrefGetFlag(flag) != 0;
}
bool CsrcActiveQuest(uint32_t* quest, CompassVec* position) {
    AgentPoint point{};
    if (!CharCliQuestGetActive(quest, &point, nullptr))
        return false;
    position->x = point.x;
    position->y = point.y;
    return std::isfinite(point.x) && std::isfinite(point.y);
}
void CsrcPlaySound(uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    UiPlaySound(path, 0);
}

// The entries are positional and must follow the field order of CompassSources. Several neighbours
// share a signature, such as the followed agent and the selected target, so two swapped entries
// would still compile.
const CompassSources kCsrcModule = {CharCliMarkerGet,   CharCliMarkerEnum,      CsrcExploredDims,
                                    CsrcExploredBits,   CsrcMissionImageMode,   CsrcObserver,
                                    CompassGameMapRect, CompassGameMissionRect, GmLoadIcon32,
                                    CsrcFollowedAgent,  CsrcSelectedTarget,     CsrcEnumAgents,
                                    CsrcAgentPosition,  CsrcNameColor,          CsrcPrefFlag,
                                    CsrcActiveQuest,    CsrcPlaySound,          GmCamGetMarker};
// Never null: it starts at the default table and CompassSetSources turns null into that table,
// which lets CompassGetSources dereference it unchecked.
const CompassSources* s_csrc = &kCsrcModule;

}  // namespace

bool CompassArtPresent(uint32_t fileId) {
    return fileId && FileArchiveHasDefault() && FileExists(nullptr, fileId, 0);
}

// The calls apply to a coordinate in reverse order: halve, negate y, then shift by 0.5. So (1, 1)
// becomes (1, 0) and (-1, -1) becomes (0, 1).
void CompassFlipTextureUpright(HGrModel model, uint32_t layer) {
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, Coord3f{0.5f, 0.5f, 0});
    const float row0[4] = {1, 0, 0, 0}, row1[4] = {0, -1, 0, 0}, row2[4] = {0, 0, 1, 0};
    GrTransformApplyAxes(GR_TRANSFORM_TEXTURE, row0, row1, row2);
    GrTransformScaleUniform(GR_TRANSFORM_TEXTURE, 0.5f);
    GrTransformCommit(GR_TRANSFORM_TEXTURE);
    GrModelSetTextureTransform(model, layer);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

// Keeps the pointer, not a copy, so the record must outlive its use. The default table is reported
// as null, so passing the result back restores what was there before.
const CompassSources* CompassSetSources(const CompassSources* sources) {
    const CompassSources* old = s_csrc == &kCsrcModule ? nullptr : s_csrc;
    s_csrc = sources ? sources : &kCsrcModule;
    return old;
}

const CompassSources& CompassGetSources() {
    return *s_csrc;
}
