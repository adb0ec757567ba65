// The credits roll and the credits dialog (see GmCredits.h).
#include "Vh/Ui/Game/Credits/GmCredits.h"

#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstAccount.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/Credits/CreditsCategory.h"

namespace {

// Runs the credits frame in its two forms. Create builds the children, a chapter message or a drop
// list choice fills the list with one item per credit, and Layout places the children. For the
// roll, Layout also works out how far the frame has to travel, and each tick shifts it by a render
// offset until that distance is passed. GmCreditsRollProc handles layout messages itself and calls
// Create only after the instance dispatch, since Create needs the instance.
constexpr uint32_t CREDITS_LIST_STYLES = 256;
constexpr uint32_t CREDITS_VIEW_STYLES = 0x20000;
constexpr uint32_t CREDITS_CHAPTERS_STYLES = 256;
constexpr uint32_t CREDITS_PLACE_CHAPTERS = 0x130;
constexpr uint32_t CREDITS_PLACE_VIEW = 0x60;

bool CreditsIsDialog(FrameId frame) {
    return FrameTestStyles(frame, GM_CREDITS_STYLE_DIALOG) != 0;
}

class CCreditsRoll : public CCtlInstance {
public:
    bool OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) override {
        switch (hdr->msgId) {
            case FRAME_MSG_NOTIFY: {
                const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
                if (notify->childCode != GM_CREDITS_CHILD_CHAPTERS ||
                    notify->notifyId != CTL_DROPLIST_NOTIFY_SELECTION)
                    return false;
                // The notification carries the item's index; the item's data, set in Create, is
                // the chapter number.
                ShowChapter(
                    CtlDropListGetItemData(notify->childFrameId, uint32_t(notify->notifyData)));
                break;
            }
            case FRAME_MSG_TICK:
                if (p1)
                    Tick(reinterpret_cast<const FrameMsgTick*>(p1)->elapsed);
                break;
            case GM_CREDITS_MSG_SHOW_CHAPTER:
                ShowChapter(uint32_t(p1));
                break;
            default:
                return false;
        }
        *result = 0;
        return true;
    }

    void Create() {
        // The dialog branch returns before the tick registration at the end, so only the roll asks
        // for ticks and moves.
        if (CreditsIsDialog(m_frameId)) {
            // The view makes the frame list as its page, so here the child with the list code is
            // the view; GmCreditsGetList goes one level deeper to reach the list.
            const CtlViewChild page{CREDITS_LIST_STYLES, CtlFrameListProc, 0};
            FrameCreate(m_frameId, CREDITS_VIEW_STYLES, GM_CREDITS_CHILD_LIST, UiCtlViewProc,
                        reinterpret_cast<uintptr_t>(&page), nullptr);
            // Items are added in chapter order, so an item's index is its chapter less
            // GM_CREDITS_CHAPTER_FIRST. ShowChapter relies on this when it selects an item.
            if (const FrameId chapters =
                    FrameCreate(m_frameId, CREDITS_CHAPTERS_STYLES, GM_CREDITS_CHILD_CHAPTERS,
                                UiCtlDropListProc, 0, nullptr))
                for (uint32_t chapter = GM_CREDITS_CHAPTER_FIRST;
                     chapter <= GM_CREDITS_CHAPTER_LAST; ++chapter)
                    CtlDropListAddItem(chapters, TextEncodeId(ConstChapterGetNameTextId(chapter)),
                                       chapter);
            return;
        }
        if (const FrameId list = FrameCreate(m_frameId, CREDITS_LIST_STYLES, GM_CREDITS_CHILD_LIST,
                                             CtlFrameListProc, 0, nullptr))
            FrameSetMouseFlags(list, 0, ~0u);
        FrameSetMouseFlags(m_frameId, 0, ~0u);
        FrameRegisterMsg(m_frameId, FRAME_MSG_TICK);
    }

    void Layout(const FrameMsgLayout& layout) {
        const float w = layout.clientWidth;
        const float h = layout.clientHeight;
        if (CreditsIsDialog(m_frameId)) {
            // Both placements work on the same margins array, the drop list first, while params
            // starts from zero for each.
            float margins[4] = {0, 0, w, h};
            FrameMarginsParams params{};
            if (const FrameId chapters = FrameGetChild(m_frameId, GM_CREDITS_CHILD_CHAPTERS))
                FrameMarginsPlace(chapters, CREDITS_PLACE_CHAPTERS, margins, &params);
            params = {};
            if (const FrameId view = FrameGetChild(m_frameId, GM_CREDITS_CHILD_LIST))
                FrameMarginsPlace(view, CREDITS_PLACE_VIEW, margins, &params);
            return;
        }
        const FrameId list = FrameGetChild(m_frameId, GM_CREDITS_CHILD_LIST);
        if (!list)
            return;
        const float available[2] = {w, 0};
        float size[2] = {0, 0};
        FrameCalcSize(list, available, size);
        // Frame y grows upward: the list starts just below the lower edge.
        const float offset[2] = {0, -size[1]};
        FrameSetRect(list, offset, size);
        // The travel is the distance from below the lower edge to above the upper one. A client
        // height of 600 and a list of 1000 give a start at y -1000 and an end at 1600, which takes
        // 100 seconds at 16 units per second.
        m_end = h + size[1];
        m_laidOut = true;
    }

    // Distance travelled so far, used directly as the upward render offset.
    float m_position = 0;
    float m_end = 0;

private:
    // Moves by the frame clock's step, so a paused or replayed game rolls
    // with its own time.
    void Tick(float elapsed) {
        m_position += elapsed * GM_CREDITS_SPEED;
        // The end is known once the list has been measured.
        if (m_laidOut && m_position > m_end) {
            // Must be followed by the return: the frame is gone, so neither it nor this instance
            // may be used afterwards.
            FrameDestroy(m_frameId);
            return;
        }
        // Shifts the whole frame; the list keeps the rectangle Layout gave it, so no new layout is
        // needed per tick.
        const float offset[2] = {0, m_position};
        FrameSetRenderOffset(m_frameId, offset);
    }

    void ShowChapter(uint32_t chapter) {
        // The roll has no drop list and skips this. In the dialog chapter 3 selects index 2; a
        // chapter outside the range leaves the selection as it is.
        if (const FrameId chapters = FrameGetChild(m_frameId, GM_CREDITS_CHILD_CHAPTERS))
            if (chapter >= GM_CREDITS_CHAPTER_FIRST && chapter <= GM_CREDITS_CHAPTER_LAST)
                CtlDropListSelect(chapters, chapter - GM_CREDITS_CHAPTER_FIRST);
        const FrameId list = GmCreditsGetList(m_frameId);
        if (!list)
            return;
        // The old items must go first because the codes below start again from 1.
        CtlFrameListClear(list);
        // ConstCreditsGetNext keeps its place in cursor between calls and ends the loop with null.
        uint32_t cursor = 0;
        uint32_t code = 0;
        while (const ConstCredit* credit = ConstCreditsGetNext(chapter, &cursor))
            CtlFrameListAddItem(list, 0, ++code, CreditsCategoryProc,
                                reinterpret_cast<uintptr_t>(credit));
    }

    // Guards the end test in Tick: m_end is 0 until the first layout, so without this flag the
    // first step forward would already destroy the frame.
    bool m_laidOut = false;
};

}  // namespace

uint32_t GmCreditsRollProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_LAYOUT) {
        // The parameter points at the slot holding the instance; a layout message without a slot
        // or with an empty one is dropped.
        if (hdr->param && *hdr->param)
            CtlInstance::Ptr<CCreditsRoll>(*hdr)->Layout(
                *reinterpret_cast<const FrameMsgLayout*>(p1));
        return 0;
    }
    const uint32_t result = CtlInstanceProc<CCreditsRoll>(hdr, p1, p2);
    // Has to come after CtlInstanceProc, which fills the slot on creation; if it is still empty
    // there is nothing to build on.
    if (hdr->msgId == FRAME_MSG_CREATE && *hdr->param)
        CtlInstance::Ptr<CCreditsRoll>(*hdr)->Create();
    return result;
}

// Callers need not know the form: the roll's child is the list itself, while the dialog's child is
// a view whose page is the list.
FrameId GmCreditsGetList(FrameId frame) {
    const FrameId child = FrameGetChild(frame, GM_CREDITS_CHILD_LIST);
    if (!child || !CreditsIsDialog(frame))
        return child;
    return CtlViewGetPage(child);
}
