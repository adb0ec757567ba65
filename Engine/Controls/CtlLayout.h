// Layout nodes: Ui::CLayout arranges the children of one frame by a tree of
// size nodes that a window builds in code (rows and columns of child frames
// and fixed spaces, each with a placement per axis, optional size limits and
// padding) and answers the framework's two layout questions with it: the
// size the frame needs (CalcSize) and where each child goes (Arrange),
// placing children with the margins helpers (FrameMarginsPlace and
// FrameMarginsInset) and their flags.
//
// The tree is kept in pre-order in one array: a group (row or column) is
// followed by its members and closed by a null entry; children and spaces
// have no terminator. A complete layout is one root group and its closing
// null, the last entry.
//
// Invariants: nodes come from one shared block allocator, not the general
// heap, and running a layout (Arrange, CalcSize) allocates nothing; a
// measure is reused only within the run that made it (an Arrange offered
// what the CalcSize just before it was, with no frame message or change in
// between, continues that CalcSize's run), and placing a child
// reuses its measured answer when offered the same room or less room that
// still holds that answer (a child's size answer is taken not to change
// with room it does not need); the
// layout owns its nodes, and the pointers the builders return stay valid
// until Clear or destruction. Building a malformed tree is a programming
// error and asserts; a child code that names no child counts as hidden.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

namespace Ui {

// The layouts' one overridable step.
class CLayoutBase {
public:
    virtual ~CLayoutBase() = default;
    virtual uint32_t FilterSpaceFlags(uint32_t flags) const {
        return flags;
    }
};

class CLayout : public CLayoutBase {
public:
    // Margins flags (those of FrameMarginsPlace).
    static constexpr uint32_t BOTTOM = 0x1, CENTER = 0x2, LEFT = 0x4, RIGHT = 0x8, TOP = 0x10,
                              FILL_H = 0x20, FILL_V = 0x40, TAKE_WIDTH = 0x80, TAKE_HEIGHT = 0x100;
    static constexpr uint32_t HORIZONTAL_MASK = 0x2e, VERTICAL_MASK = 0x53;
    enum EPlace : uint32_t { PLACE_START = 0, PLACE_CENTER = 1, PLACE_END = 2, PLACE_FILL = 3 };
    enum EDims : uint32_t { DIMS_MAX = 0, DIMS_MIN = 1, DIMS_EXACT = 2, DIMS_RELATIVE = 3 };
    enum ECode : uint32_t { CODE_COLUMN = 0, CODE_CHILD = 1, CODE_SPACE = 2, CODE_ROW = 3 };
    // m_dimsFlags.
    static constexpr uint8_t DIMS_FLAG_MAX = 0x1, DIMS_FLAG_MIN = 0x2, DIMS_FLAG_EXACT = 0x4,
                             DIMS_FLAG_RELATIVE = 0x8, DIMS_FLAG_KEEP_HIDDEN = 0x10;

    class SizeNode {
    public:
        SizeNode(uint32_t nodeType, uint32_t marginFlags)
            : m_marginFlags(marginFlags), m_nodeType(nodeType) {}
        virtual ~SizeNode() = default;
        // dimsType: EDims. A 0 component of a maximum means no limit.
        virtual void SetDims(const float dims[2], uint32_t dimsType);
        // {left, bottom, right, top}
        virtual void SetPadding(const float padding[4]);
        virtual void SetKeepWhenHidden(bool keep);

        static void* operator new(size_t bytes);
        static void operator delete(void* block);

        uint32_t m_childCode = 0;  // child nodes
        float m_amount = 0;        // space nodes
        float m_dims[2] = {kUnlimited, kUnlimited};
        uint8_t m_dimsFlags = 0;
        float m_padding[4] = {0, 0, 0, 0};
        uint32_t m_marginFlags;
        uint32_t m_nodeType;

        // The node's last measure within one run of its layout: arranging a
        // group measures its subtree again, with the same sizes.
        uint32_t m_measureRun = 0;
        uint32_t m_measureMask = 0;
        unsigned m_measureEnd = 0;
        float m_measureAvailable[2] = {0, 0};
        float m_measureSize[2] = {0, 0};
        // A child's own answer in that measure (FrameCalcSize) and what it was
        // asked with; placing the child reuses it when asked the same.
        bool m_childMeasured = false;
        float m_childAvailable[2] = {0, 0};
        float m_childSize[2] = {0, 0};
        // The child frame of m_childCode as found in run m_childRun.
        mutable FrameId m_childId = 0;
        mutable uint32_t m_childRun = 0;

        static constexpr float kUnlimited = __builtin_huge_valf();
    };

    CLayout();
    ~CLayout() override;
    CLayout(const CLayout&) = delete;
    CLayout& operator=(const CLayout&) = delete;

    void SetFrame(FrameId frameId) {
        m_frameId = frameId;
    }
    FrameId Frame() const {
        return m_frameId;
    }
    SizeNode* BeginColumn(uint32_t hPlace, uint32_t vPlace, bool take);
    SizeNode* BeginRow(uint32_t hPlace, uint32_t vPlace, bool take);
    SizeNode* AddChild(uint32_t childCode, uint32_t hPlace, uint32_t vPlace, bool take);
    void AddSpace(float amount, uint32_t hPlace, uint32_t vPlace);
    void End();
    void Clear();
    unsigned NodeCount() const {
        return m_nodes.Count();
    }

    // rect: the frame's client rectangle in local coordinates, left reduced
    // by what the root consumed (callers pass a copy).
    void Arrange(float rect[4]);
    // An available component of 0 means 100000.
    void CalcSize(float size[2], const float available[2]);

    // Without TAKE_WIDTH the horizontal bits go, without TAKE_HEIGHT the vertical.
    uint32_t FilterSpaceFlags(uint32_t flags) const override;

    // The flags of a placement pair.
    static uint32_t PlaceFlags(uint32_t hPlace, uint32_t vPlace, bool take);

private:
    SizeNode* Append(SizeNode* node, bool validate);
    void MeasureNode(unsigned* index, const float available[2], uint32_t parentMask,
                     float size[2]) const;
    void ArrangeNode(unsigned* index, float margins[4], const float available[2],
                     uint32_t parentMask) const;
    bool IsShown(const SizeNode* node) const;
    FrameId ChildOf(const SizeNode* node) const;

    FrameId m_frameId = 0;
    TArray<SizeNode*> m_nodes;
    uint32_t m_run = 0;  // Arrange and CalcSize calls, for the measure cache
    // The last CalcSize: its run, what it was offered and the framework's
    // change count when it began. Arrange right after it, offered the same
    // with nothing changed since, continues that run instead of measuring
    // again.
    uint32_t m_sizeRun = 0;
    uint32_t m_sizeChanges = 0;
    float m_sizeAvailable[2] = {0, 0};
};

}  // namespace Ui
