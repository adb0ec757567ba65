// IAgentView::CAgentView: the base of every view of one agent in the 3-D
// world. It owns the agent's model handle and its placement (position,
// facing and heading, ground altitude and normal, velocity estimate,
// opacity fade, scale and bounds), the view flags behind selection,
// hovering, labels and hiding, and the floating-label and floating-text
// broadcasts that the game view's label windows receive.
//
// Invariants:
// - m_facing is a unit vector and m_heading its angle; a zero agent
//   direction counts as (1, 0).
// - The ground is queried only when the query point (x, y, plane) changes,
//   or while a query on a plane other than 0 keeps failing; the model is
//   placed only when the view moved or turned.
// - A label add is followed by updates and one remove, which the destructor
//   sends when the view is still labelled.
// - m_selectLink is unlinked before the view is destroyed (our contract).
#pragma once

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Math.h"
#include "Engine/Model/ModelServices.h"
#include "Engine/Services/Partition.h"
#include "Vh/AgentView/View/AvView.h"

#include <cstdint>

// View types; they double as filter-mask values.
constexpr uint32_t AV_TYPE_CHAR = 0xDB;
constexpr uint32_t AV_TYPE_GADGET = 0x200;
constexpr uint32_t AV_TYPE_ITEM = 0x400;

// View flags; higher bits belong to the derived views.
constexpr uint32_t AV_FLAG_NO_ALTITUDE = 0x1;
constexpr uint32_t AV_FLAG_MODEL_DRAWN = 0x2;
constexpr uint32_t AV_FLAG_KEEP_OPACITY = 0x4;
constexpr uint32_t AV_FLAG_HOVER = 0x8;
constexpr uint32_t AV_FLAG_MOUSE_OVER = 0x10;
constexpr uint32_t AV_FLAG_NEAR_FOCUS = 0x20;
constexpr uint32_t AV_FLAG_GROUND_ALIGN = 0x40;
constexpr uint32_t AV_FLAG_TARGET = 0x80;
constexpr uint32_t AV_FLAG_AUTO_TARGET = 0x100;
constexpr uint32_t AV_FLAG_HIDDEN = 0x200;
constexpr uint32_t AV_FLAG_FILTER_A = 0x400;
constexpr uint32_t AV_FLAG_NO_LABEL = 0x800;
constexpr uint32_t AV_FLAG_FILTER_B = 0x1000;
constexpr uint32_t AV_FLAG_TURN_POS = 0x2000;
constexpr uint32_t AV_FLAG_TURN_NEG = 0x4000;

// Game UI messages of the views (FRAME_MSG_GAME + n).
constexpr uint32_t AV_EVENT_FLOAT_TEXT = 0x1000000d;
constexpr uint32_t AV_EVENT_FLOAT_NUMBER = 0x1000000f;
constexpr uint32_t AV_EVENT_FLOAT_MESSAGE = 0x10000011;
constexpr uint32_t AV_EVENT_LABEL_ADD = 0x10000019;
constexpr uint32_t AV_EVENT_LABEL_REMOVE = 0x1000001a;
constexpr uint32_t AV_EVENT_LABEL_UPDATE = 0x1000001b;

constexpr float AV_FADE_START = 4750;
constexpr float AV_FADE_END = 5000;
constexpr float AV_NEAR_FOCUS_SQ = 2250000;  // 1500 units
constexpr float AV_HOVER_ENTER_SLOPE = 0.025f;
constexpr float AV_HOVER_STAY_SLOPE = 0.125f;

// What GetLabelInfo answers: the label and its detail line.
struct AvLabelInfo {
    const char16_t* text;  // coded; null: no label
    uint32_t shown;
    uint32_t color;
    uint32_t colorFull;  // when labelled in full
    uint32_t extra;
};
struct AvLabelDetail {
    const char16_t* text;  // coded
    uint32_t word1;
    uint32_t color;
    uint32_t word3;
    uint32_t extra;
};
// The payload of AV_EVENT_LABEL_ADD and AV_EVENT_LABEL_UPDATE.
struct AvLabelMsg {
    uint32_t agentId;
    uint32_t shown;
    uint32_t shown2;  // the same flag again
    const char16_t* text;
    uint32_t markKind;  // 2 mouse-over, 1 target, 0 none
    uint32_t color;
    uint32_t extra;
    uint32_t mouseOver;  // 0x100 while the mouse-over mark is on
    const char16_t* detailText;
    uint32_t detailColor;
    uint32_t detailExtra;
};
// The payloads of the floating texts: AV_EVENT_FLOAT_TEXT, the skill form
// of AV_EVENT_FLOAT_NUMBER (kind 7; the number form is eight words {agent
// id, number, a, b, zeros}) and AV_EVENT_FLOAT_MESSAGE.
struct AvFloatTextMsg {
    uint32_t agentId;
    uint32_t kind;
    const char16_t* text;
    uint32_t value;
    uint32_t a;
    uint32_t b;
};
struct AvFloatSkillMsg {
    uint32_t agentId;
    uint32_t kind;  // 7
    const char16_t* text;
    uint32_t skillId;
    uint32_t mode;  // 1, or 2 in the manager's skill-text mode
    uint32_t a;
    uint32_t b;
    uint32_t c;
};
struct AvFloatMessageMsg {
    uint32_t agentId;
    const char16_t* text;
    uint32_t a;
    uint32_t b;
    uint32_t c;
    uint32_t zero[3];
};

struct AvRingStyle {
    uint32_t color;
    uint32_t artKind;
};

namespace IAgentView {

struct LinkObject;

class CAgentView {
public:
    CAgentView(uint32_t agentId, uint32_t type);
    CAgentView(const CAgentView&) = delete;
    CAgentView& operator=(const CAgentView&) = delete;

    // The operations of the derived views. CollectModels answers whether
    // the models it appended are the view's own (the manager records them
    // for the model pick).
    virtual uint32_t GetRingStyle(uint32_t markKind, AvRingStyle* style);
    virtual void GetLabelInfo(AvLabelInfo* label, AvLabelDetail* detail);
    virtual ~CAgentView();
    virtual void Update(float seconds);
    virtual void FlushPending() {}
    virtual uint32_t IntersectRay(const Coord3f& origin, const Coord3f& unitDir,
                                  float* inOutDistance);
    virtual bool CollectModels(bool culled, float seconds, TArray<HGrModel>* drawArray) = 0;
    virtual uint32_t Matches(uint32_t filterMask, float* bias);
    virtual void OnTrigger(CTrigger* /*trigger*/) {}

    void SetModel(HModel model);
    void SetScale(float scale, bool applyToModel);
    // The ground under point, re-queried only when needed (see the
    // header); *normal gets the stored normal.
    float QueryGround(const MapPoint& point, Coord3f* normal);
    void GetVelocity(Coord3f* out);
    void GetAttachPoint(uint32_t pointId, Coord3f* point);
    uint32_t SetFlags(uint32_t mask, bool on);
    void UpdateLabel(uint32_t oldFlags, uint32_t newFlags, bool force);
    void RefreshLabel();  // a labelled view's label sent again
    void SetGroundAlign(bool on);
    void SetKeepOpacity(bool on);
    void SetOpacityTarget(uint8_t value);
    void SetMouseOverMark(bool on);
    void SetTargetMark(bool on);
    void SetAutoTargetMark(bool on);
    void CreateRingArt(uint32_t markKind);
    void ReleaseModel();
    void UpdateOpacity();
    void ShowText(uint32_t kind, const char16_t* text, uint32_t value, uint32_t a, uint32_t b);
    void ShowNumber(uint32_t number, uint32_t a, uint32_t b);
    void ShowSkillText(uint32_t skillId, uint32_t a, uint32_t b, uint32_t c);
    void ShowMessage(const char16_t* text, uint32_t a, uint32_t b, uint32_t c);
    // The pick's cone about the cursor ray: 1 when the view lies within
    // slope x t + radius of the ray at its closest approach t <= length.
    uint32_t HitCursorCone(const Coord3f& origin, const Coord3f& dir, float length,
                           float slope) const;

    float CollisionRadius() const {
        return m_bounds[1].radius;
    }
    float CollisionHeight() const {
        return m_bounds[1].height;
    }

    struct Bounds {
        float radius;
        float height;
    };
    struct QueryPoint {
        float x;
        float y;
        uint32_t plane;
        uint32_t extra;
    };

    TList<LinkObject> m_linkedObjects{8};
    IPartition::Entry m_partitionEntry;  // the manager's partition
    int32_t m_hint = 0;
    int32_t m_visibleStamp[2] = {-1, -1};
    TLink<CAgentView> m_link;
    TLink<CAgentView> m_selectLink;
    uint32_t m_agentId;
    float m_groundZ = 0;
    Bounds m_bounds[3] = {};
    float m_heading = 0;
    Coord2f m_facing{1, 0};
    uint32_t m_flags = 0;
    uint32_t m_plane = 0;
    HModel m_model = nullptr;
    Coord3f m_groundNormal{0, 0, -1};
    uint8_t m_opacity = 255;
    uint8_t m_opacityTarget = 255;
    QueryPoint m_queryPoint;
    Coord3f m_pos{};
    uint16_t m_drawCount = 0;
    uint16_t m_drawFirst = 0;
    float m_scale = 1;
    HHandle m_ring = nullptr;
    uint32_t m_type;
    Coord3f m_velocity{};
    Coord3f m_forward{1, 0, 0};
    Coord3f m_up{0, 0, -1};

private:
    // The basis from the facing and the ground normal, and the model placed with it.
    void ComputeBasis();
    void PlaceModel();
    void PlaceRing();
    void CloseRing();
    bool FloatingTextAllowed() const;
};

}  // namespace IAgentView

// The ring art of the selection (null until the selection module draws
// rings): created for a size and an art kind, placed and coloured.
HHandle AvSelectCreateArt(float size, uint32_t kind);
void AvSelectPlaceArt(HHandle art, const Coord3f& position, uint32_t plane, const Coord2f& facing);
void AvSelectSetArtColor(HHandle art, uint32_t color);
