// Mannequins: up to 64 stand-alone player composites that the character
// client sets up, each with its own appearance and items, posed and drawn
// near the camera. See Vh/AgentView/View/AvModules.h.
//
// Invariants:
// - Creating a mannequin asks for its pieces' files (high priority).
// - A record exists from the first use of its index until AvShutdown;
//   destroying a mannequin closes its composite and model, the record
//   (facing and position) stays.
// - Indices are 64 at most: the entries refuse larger ones from the server
//   with one line each; inside, "index < 64" is our contract.
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Model/ModelServices.h"
#include "Vh/AgentView/View/AvModules.h"
#include "Vh/AgentView/View/AvView.h"
#include "Vh/Composite/Composite.h"
#include "Vh/Download/Download.h"

namespace IAgentView {

namespace {

constexpr uint32_t MANNEQUIN_SEQUENCE = 0x8985fc38;
constexpr float MANNEQUIN_SCALE = 2.5f;
constexpr float MANNEQUIN_DRAW_DISTANCE_SQ = 5000.0f * 5000.0f;

struct Mannequin {
    float facingX = 1;
    float facingY = 0;
    Coord3f position{};
    HCompositePlayer composite = nullptr;
    HModel model = nullptr;
};

TArray<Mannequin*> s_mannequins;

bool IndexAccepted(const char* entry, uint32_t index) {
    if (index < AV_MANNEQUINS)
        return true;
    AvLog(LOG_ERROR, "Warning: %s: mannequin index %u refused", entry, index);
    return false;
}

Mannequin* Record(uint32_t index) {
    ASSERT_TEXT(index < AV_MANNEQUINS, "index < 64");
    while (s_mannequins.Count() <= index)
        s_mannequins.Add(nullptr);
    if (!s_mannequins[index])
        s_mannequins[index] = new Mannequin;
    return s_mannequins[index];
}

void Close(Mannequin* record) {
    HandleCloseSafe(HandleFrom(record->composite));
    record->composite = nullptr;
    HandleCloseSafe(HandleFrom(record->model));
    record->model = nullptr;
}

// Upright on flat ground, looking along the record's facing.
void Orient(const Mannequin& record) {
    Coord3f forward{record.facingX, record.facingY, 0};
    if (forward.x == 0 && forward.y == 0)
        forward = {1, 0, 0};
    MathNormalize(&forward, forward);
    const Coord3f up{0, 0, -1};
    const Coord3f side{forward.y * up.z, -forward.x * up.z, 0};
    ModelSetPosition(record.model, record.position, Coord3f{side.y, forward.y, up.y},
                     Coord3f{side.z, forward.z, up.z});
}

}  // namespace

void AvMannequinCreate(uint32_t index, uint32_t appearance, uint32_t count,
                       const uint32_t* compositeIds, const uint32_t* dyes,
                       const uint32_t* materials) {
    if (!IndexAccepted("AvMannequinCreate", index))
        return;
    if (count > AV_MANNEQUIN_ITEMS) {
        AvLog(LOG_ERROR, "Warning: AvMannequinCreate: mannequin %u with %u items refused", index,
              count);
        return;
    }
    Mannequin* record = Record(index);
    Close(record);
    HModel model = nullptr;
    record->composite = CompositeCreatePlayer(COMPOSITE_CREATE_MODEL_10, 0, appearance,
                                              record->position, &model, nullptr);
    record->model = model;
    for (uint32_t i = 0; i < count && record->composite; ++i) {
        // Id 0 is no piece; the composite layer holds callers to that.
        if (!compositeIds[i]) {
            AvLog(LOG_ERROR, "Warning: AvMannequinCreate: mannequin %u piece %u has no id", index,
                  i);
            continue;
        }
        CompositeSetComponentItem(record->composite, compositeIds[i], dyes[i], materials[i]);
    }
    // The pieces' files come first among the downloads; the composite
    // rebuilds as they arrive. Unknown ids name no files (logged there).
    TArray<uint32_t> files;
    CompositeManifestOf(count, compositeIds, &files);
    if (files.Count())
        DownloadRequest(files.Count(), files.Ptr(), DOWNLOAD_FLAG_HIGH_PRIORITY);
    if (!record->model)
        return;
    Orient(*record);
    ModelPlaySequence(record->model, MANNEQUIN_SEQUENCE, 0);
    ModelSetScale(record->model, MANNEQUIN_SCALE);
}

void AvMannequinDestroy(uint32_t index) {
    if (!IndexAccepted("AvMannequinDestroy", index))
        return;
    if (index < s_mannequins.Count() && s_mannequins[index])
        Close(s_mannequins[index]);
}

void AvMannequinUpdate(uint32_t index, float facingX, float facingY, const Coord3f& position) {
    if (!IndexAccepted("AvMannequinUpdate", index))
        return;
    Mannequin* record = Record(index);
    record->facingX = facingX;
    record->facingY = facingY;
    record->position = position;
}

bool AvMannequinShown(uint32_t index) {
    return index < s_mannequins.Count() && s_mannequins[index] && s_mannequins[index]->model;
}

void AvMannequinCollect(TArray<HGrModel>* drawArray) {
    const Coord3f& eye = AvGetCameraEye();
    for (Mannequin* record : s_mannequins) {
        if (!record || !record->model)
            continue;
        const float dx = record->position.x - eye.x, dy = record->position.y - eye.y,
                    dz = record->position.z - eye.z;
        if (!(dx * dx + dy * dy + dz * dz < MANNEQUIN_DRAW_DISTANCE_SQ))
            continue;
        // The draw array holds references of its own (closed by the
        // manager at the next collection).
        const unsigned first = drawArray->Count();
        ModelAnimate(record->model, 0, drawArray, 0);
        for (unsigned i = first; i < drawArray->Count(); ++i)
            (*drawArray)[i] = HandleAs<HGrModel>(HandleDuplicate(HandleFrom((*drawArray)[i])));
    }
}

void AvMannequinShutdown() {
    for (Mannequin*& record : s_mannequins) {
        if (!record)
            continue;
        Close(record);
        ASSERT_TEXT(!record->composite, "!m_composite");
        ASSERT_TEXT(!record->model, "!m_model");
        delete record;
        record = nullptr;
    }
    s_mannequins.Destroy();
}

}  // namespace IAgentView
