// Agent texts: the per-frame object every text over an agent of the 3-D
// view shares (CAtBase), its two registries of labels that must not overlap
// (CAtAvoid for names, bubbles and party labels; CAtBaseEdge for images kept
// at the screen edge), the overlap pass of AtUpdate and AtBaseProc, the
// procedure every agent-text procedure falls back to.
//
// Invariants:
// - An object lives as long as its frame; a registered object is in its
//   registry's table from construction to destruction and in at most one
//   of the registry's two sorted lists (the one in use after a pass holds
//   exactly the shown objects, by ascending box centre y).
// - AtInitialize and AtShutdown pair once per game view; the background
//   materials exist exactly between them.
// - A hidden text (AT_FLAG_HIDDEN) keeps its registration and is laid out
//   every pass, so it returns as soon as its agent is on screen again.
// - Nothing here allocates in a steady frame: the lists are intrusive.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/FrameMsgDefs.h"

#include <cstdint>

// Object flags.
constexpr uint32_t AT_FLAG_BACKGROUND = 0x1;     // a background quad behind the text
constexpr uint32_t AT_FLAG_DARK = 0x2;           // the darker background
constexpr uint32_t AT_FLAG_HIDDEN = 0x4;         // frame hidden, out of the overlap pass
constexpr uint32_t AT_FLAG_SELECTABLE = 0x10;    // clicks select the agent, hover reports it
constexpr uint32_t AT_FLAG_ANCHOR_HEAD = 0x20;   // 12 units above the head
constexpr uint32_t AT_FLAG_ANCHOR_CHEST = 0x40;  // three quarters of the height plus 12
constexpr uint32_t AT_FLAG_ANCHOR_ABOVE = 0x80;  // 28 units above the head (50 when tall)
constexpr uint32_t AT_FLAG_EDGE = 0x100;         // kept at the screen edge when off screen
constexpr uint32_t AT_FLAG_MARKED = 0x200;       // name labels: the marker icon
constexpr uint32_t AT_FLAG_NO_DESC = 0x400;      // name labels: no description line

// The game UI message a click on a selectable text broadcasts.
constexpr uint32_t AT_UI_SELECT_AGENT = 0x100000B3;  // uint32_t[2] {source 2 or 3, agent}

// Sent by AtShutdown to a frame whose object it deletes: the procedure's
// word forgets the object.
constexpr uint32_t AT_MSG_DETACH = FRAME_MSG_EX + 120;

// The background materials' colours and render flags.
constexpr uint32_t AT_BACKGROUND_ARGB[2] = {0x40000000, 0x80000000};
constexpr uint32_t AT_MATERIAL_FLAGS = 0x20003e0;

// The child code of the first text line; a shown child 1 is a second line.
constexpr uint32_t AT_CHILD_FIRST = 0;
constexpr uint32_t AT_CHILD_SECOND = 1;

class CAtBase {
public:
    CAtBase(FrameId frameId, uint32_t agent);
    CAtBase(const CAtBase&) = delete;
    CAtBase& operator=(const CAtBase&) = delete;
    virtual ~CAtBase() = default;

    // Computes the box and the position; false when the text is hidden.
    virtual bool Layout();

    // The anchor of the agent's projected point in the parent's client
    // coordinates; false (text hidden) when the agent is gone or, without
    // AT_FLAG_EDGE, off screen.
    bool UpdateAnchor();
    // The box of a size centred on anchor + offset, clamped to the view.
    void SetSize(const float size[2]);
    void Hide();
    void Show();
    void MoveFrame();
    // After MoveFrame has moved the frame.
    virtual void OnMoved() {}

    uint32_t m_agent;
    float m_position[2] = {};
    float m_box[4] = {};  // x0, y0, x1, y1 in the parent's coordinates
    float m_anchor[2] = {};
    uint32_t m_flags = 0;
    FrameId m_frameId;
    float m_offset[2] = {};
    float m_scale = 1.0f;
    uint32_t m_kind = 2;
    uint32_t m_value = 0;

private:
    void PlaceBox(const float size[2]);
    float m_moved[2] = {};
    bool m_hasMoved = false;
};

// A registered text: its table link, key and sorted-list link.
class CAtListed : public CAtBase {
public:
    CAtListed(FrameId frameId, uint32_t agent) : CAtBase(frameId, agent) {}

    static uint32_t GetHash(const FrameId& key) {
        return THashKeyVal<FrameId>::GetHash(key);
    }
    uint32_t KeyHash() const {
        return GetHash(m_frameId);
    }
    bool KeyEquals(const FrameId& key) const {
        return key == m_frameId;
    }

    THashLink<CAtListed> m_hashLink;
    TLink<CAtListed> m_sortLink;
    float m_centre = 0;  // the box's centre y at the last layout
};

// Names, speech bubbles and party labels.
class CAtAvoid : public CAtListed {
public:
    CAtAvoid(FrameId frameId, uint32_t agent);
    ~CAtAvoid() override;
};

// Images kept at the screen edge.
class CAtBaseEdge : public CAtListed {
public:
    CAtBaseEdge(FrameId frameId, uint32_t agent);
    ~CAtBaseEdge() override;
};

// Registry bookkeeping shared by the two kinds (AtAvoid.cpp,
// AtBaseEdge.cpp) and the pass (AtBase.cpp).
struct AtBox {
    float v[4];
};
// Made on first use (a registry's lists need their link offsets before
// anything, even their destruction at exit, touches them).
struct AtRegistry {
    AtRegistry();
    AtRegistry(const AtRegistry&) = delete;
    AtRegistry& operator=(const AtRegistry&) = delete;

    THash<CAtListed> table;
    TList<CAtListed> lists[2];
    uint32_t current = 0;     // the sorted list in use
    TArray<AtBox> boxes{64};  // the pass's copy of the shown boxes, kept
};
AtRegistry& AtAvoidRegistry();
AtRegistry& AtEdgeRegistry();
uint32_t AtAvoidCount();
uint32_t AtEdgeCount();
void AtAvoidSetUp();
void AtEdgeSetUp();
// The objects of a registry in the sorted list in use, for tests.
const TList<CAtListed>& AtSortedList(const AtRegistry& registry);

// The object a frame of an agent-text procedure keeps.
CAtBase* AtGetObject(const FrameMsgHdr* hdr);

// The party labels' icon list (AtParty.cpp), made and released with the
// background materials.
void AtPartySetUp();
void AtPartyShutdown();

// Whether AtInitialize ran (and AtShutdown has not).
bool AtIsInitialized();

uint32_t AtBaseProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The overlap pass over one registry (AtUpdate runs both).
void AtUpdateRegistry(AtRegistry& registry);
